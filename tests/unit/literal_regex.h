// literal_regex.h -- death tests match the whole of a child's stderr
// against an exact text; this turns that text into an anchored regex.
#ifndef LITERAL_REGEX_H
#define LITERAL_REGEX_H

#include <cstring>
#include <string>

// With whole false, the text need only end the output.
inline std::string LiteralRegex(const std::string& text, bool whole = true)
{
    std::string regex = whole ? "^" : "";
    for (char c : text) {
        if (c != '\0' && std::strchr(".[]{}()\\*+?^$|", c) != nullptr) {
            regex += '\\';
        }
        regex += c;
    }
    return regex + "$";
}

#endif
