// kv_asciiptr.h -- a pointer as hexadecimal text and back, for passing an
// object's address through a script word and finding the object again.
#ifndef KV_ASCIIPTR_H
#define KV_ASCIIPTR_H

#include <cstddef>

#include "kc_messages.h"

class Kv_AsciiPtr {
public:
    // Bytes a caller reserves for the text of one pointer, NUL included.
    static constexpr std::size_t ascii_string_width = 16;

    // Named by every report of the class.
    static const ClassDoc classdoc;

    // Writes ptr as lower-case hex without prefix or leading zeros ("%lx"
    // where unsigned long holds a pointer, and every digit of it where it
    // does not) into buf, which holds ascii_string_width bytes.  A text that
    // does not fit, or that does not read back as ptr, is a fatal report.
    static void PtrToAscii(const void* ptr, char* buf);

    // The pointer named by a hex text as sscanf's "%lx" reads it (leading
    // white space, optional "0x", trailing characters ignored), with all of
    // a pointer's digits where unsigned long is narrower.  A text that does
    // not begin with a hex number, is negative, or names a value beyond a
    // pointer's range gives the null pointer.
    static void* AsciiToPtr(const char* text);
};

#endif
