// literal_regex.h -- death tests match the whole of a child's stderr
// against an exact text; this turns that text into an anchored regex.
#ifndef LITERAL_REGEX_H
#define LITERAL_REGEX_H

#include <cstring>
#include <string>

inline std::string LiteralRegex(const std::string& text)
{
    std::string regex = "^";
    for (char c : text) {
        if (c != '\0' && std::strchr(".[]{}()\\*+?^$|", c) != nullptr) {
            regex += '\\';
        }
        regex += c;
    }
    return regex + "$";
}

#endif
