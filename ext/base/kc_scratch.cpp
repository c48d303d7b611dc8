// kc_scratch.cpp -- Kc_AutoBuf and the bounded formatting routines.
#include "kc_scratch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tcl.h>

Kc_AutoBuf::Kc_AutoBuf() : capacity(0), text(nullptr) { Dup(""); }

Kc_AutoBuf::Kc_AutoBuf(const char* source) : capacity(0), text(nullptr) { Dup(source); }

Kc_AutoBuf::~Kc_AutoBuf() { std::free(text); }

void Kc_AutoBuf::Dup(const char* source)
{
    std::size_t length = std::strlen(source);
    // Texts beyond 4 GiB cannot be counted in the 32-bit capacity.
    if (length >= UINT32_MAX) {
        Tcl_Panic("%s", "No memory in Kc_AutoBuf::Dup");
    }
    std::uint32_t needed = static_cast<std::uint32_t>(length) + 1;
    if (needed > capacity) {
        // The source may lie in the old storage: copy before freeing it.
        char* grown = static_cast<char*>(std::malloc(needed));
        if (grown == nullptr) {
            Tcl_Panic("%s", "No memory in Kc_AutoBuf::Dup");
        }
        std::memcpy(grown, source, needed);
        std::free(text);
        text = grown;
        capacity = needed;
        return;
    }
    // A text taken from the buffer itself overlaps its destination.
    std::memmove(text, source, needed);
}

int Kc_Vsnprintf(char* buffer, int size, const char* format, std::va_list arguments)
{
    int written = std::vsnprintf(buffer, size > 0 ? static_cast<std::size_t>(size) : 0,
                                 format, arguments);
    // A formatting failure (negative) leaves no text to hand on either.
    if (written < 0 || written >= size) {
        Kc_AutoBuf message("Buffer overflow in Kc_Vsnprintf");
        Tcl_Panic(message);
    }
    return written;
}

int Kc_Snprintf(char* buffer, int size, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    int written = Kc_Vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return written;
}
