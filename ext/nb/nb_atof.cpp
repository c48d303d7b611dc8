// nb_atof.cpp -- Nb_Atof, on the path of every real-valued script argument.
#include "nb_atof.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
constexpr std::size_t workSize = 256;
char workBuffer[workSize];

// atof is strtod without the end pointer; strtod itself, because some C
// libraries' atof reads neither "inf" nor "nan" and rounds less carefully.
double Read(const char* text) { return std::strtod(text, nullptr); }
}

double Nb_Atof(const char* text)
{
    const char* letter = std::strchr(text, 'd');
    if (letter == nullptr) {
        letter = std::strchr(text, 'D');
    }
    if (letter == nullptr) {
        return Read(text);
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
    return Read(copy);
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
