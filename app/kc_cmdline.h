// kc_cmdline.h -- the desktop entry's command line: slashes, list
// splitting and the fixed argument vector, with their limits.
#ifndef KC_CMDLINE_H
#define KC_CMDLINE_H

// The vector lives for the whole run: the interpreter keeps pointers into it.
struct Kc_ArgVector {
    static constexpr int maxSlots = 256;
    static constexpr int storeSize = 4096;
    int argc = 0;
    char* argv[maxSlots + 1] = {};
    char store[storeSize] = {};
};

// Replaces every backslash by a forward slash, in place.
void Kc_ForwardSlashes(char* text);

// Splits commandLine (already slash-converted) by the interpreter's list
// syntax into vector, slot 0 being programPath. Panics on a malformed
// list, on more than 255 words and on words needing more than the store.
void Kc_SplitCommandLine(const char* commandLine, char* programPath, Kc_ArgVector& vector);

#endif
