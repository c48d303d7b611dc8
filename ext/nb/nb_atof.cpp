// nb_atof.cpp -- Nb_Atof, on the path of every real-valued script argument.
#include "nb_atof.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
constexpr std::size_t workSize = 256;
char workBuffer[workSize];
}

double Nb_Atof(const char* text)
{
    const char* letter = std::strchr(text, 'd');
    if (letter == nullptr) {
        letter = std::strchr(text, 'D');
    }
    if (letter == nullptr) {
        return std::atof(text);
    }
    std::size_t needed = std::strlen(text) + 1;
    std::unique_ptr<char[]> heap;
    char* copy = workBuffer;
    if (needed > workSize) {
        heap.reset(new char[needed]);
        copy = heap.get();
    }
    std::memcpy(copy, text, needed);
    copy[letter - text] = 'e';
    return std::atof(copy);
}

int Nb_Atoi(const char* text)
{
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}
