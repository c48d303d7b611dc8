// nb_atof.cpp -- Nb_Atof, on the path of every real-valued script argument.
#include "nb_atof.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
constexpr std::size_t workSize = 256;
char workBuffer[workSize];
}

namespace {

// strtod (not atof: some C libraries' atof reads neither "inf" nor "nan")
// on text with its exponent letter d or D read as e; *used is the
// number of characters the number took (0 when none could be read).
double ReadDouble(const char* text, std::size_t* used)
{
    const char* letter = std::strchr(text, 'd');
    if (letter == nullptr) {
        letter = std::strchr(text, 'D');
    }
    char* end = nullptr;
    if (letter == nullptr) {
        double value = std::strtod(text, &end);
        *used = static_cast<std::size_t>(end - text);
        return value;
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
    double value = std::strtod(copy, &end);
    *used = static_cast<std::size_t>(end - copy);
    return value;
}

}  // namespace

double Nb_Atof(const char* text)
{
    std::size_t used;
    return ReadDouble(text, &used);
}

bool Nb_AtofStrict(const char* text, double* value)
{
    std::size_t used;
    *value = ReadDouble(text, &used);
    if (used == 0) {
        return false;
    }
    for (const char* rest = text + used; *rest != '\0'; ++rest) {
        if (!std::isspace(static_cast<unsigned char>(*rest))) {
            return false;
        }
    }
    return true;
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
