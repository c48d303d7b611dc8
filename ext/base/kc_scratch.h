// kc_scratch.h -- scratch text buffers and bounded formatting.
//
// Kc_AutoBuf gives interpreter calls that take a plain char* a writable
// copy of a literal; Kc_Snprintf formats into a fixed buffer and panics
// rather than hand back a cut text.
#ifndef KC_SCRATCH_H
#define KC_SCRATCH_H

#include <cstdarg>
#include <cstdint>

class Kc_AutoBuf {
public:
    Kc_AutoBuf();
    explicit Kc_AutoBuf(const char* source);
    ~Kc_AutoBuf();
    Kc_AutoBuf(const Kc_AutoBuf&) = delete;
    Kc_AutoBuf& operator=(const Kc_AutoBuf&) = delete;

    // Copies source in; the storage is replaced only when it is too small.
    void Dup(const char* source);
    char* operator()(const char* source) { Dup(source); return text; }
    operator char*() const { return text; }

    std::uint32_t Capacity() const { return capacity; }

private:
    std::uint32_t capacity;
    char* text;
};

// Like vsnprintf, but a result that does not fit in size bytes with its
// NUL ends the process with a panic instead of being cut.
int Kc_Vsnprintf(char* buffer, int size, const char* format, std::va_list arguments);
int Kc_Snprintf(char* buffer, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif
