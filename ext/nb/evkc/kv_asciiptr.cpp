// kv_asciiptr.cpp -- Kv_AsciiPtr.
#include "kv_asciiptr.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kc_scratch.h"

// The text is "%lx" of the address where unsigned long holds a pointer; on
// 64-bit Windows it does not, and the pointer-sized type keeps every digit.
static_assert(sizeof(std::uintptr_t) <= sizeof(unsigned long long), "a pointer must fit");

const ClassDoc Kv_AsciiPtr::classdoc("Kv_AsciiPtr", kc_class_maintainer, "1.0.0", "19-Sep-1997");

namespace {

const char report_file[] = "ext/nb/evkc";
const char method_ptr_to_ascii[] = "PtrToAscii(const void* ptr,char* buf)";
// Report lines stay fixed so that reports read the same across releases.
const int line_overflow = 60;
const int line_round_trip = 66;
const char overflow_message[] = "Buffer overflow; Kv_AsciiPtr::ascii_string_width too small";
const char round_trip_format[] = "Ptr -> %%lx -> ptr conversion error";

}  // namespace

void Kv_AsciiPtr::PtrToAscii(const void* ptr, char* buf)
{
    // Formatted aside first: a text too long for the caller's buffer is
    // reported without ever being written there.
    char text[2 * sizeof(std::uintptr_t) + 1];
    int length =
        Kc_Snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<std::uintptr_t>(ptr));
    if (static_cast<std::size_t>(length) + 1 > ascii_string_width) {
        FatalError(-1, method_ptr_to_ascii, classdoc, report_file, line_overflow, "%s",
                   overflow_message);
    }
    std::memcpy(buf, text, static_cast<std::size_t>(length) + 1);
    if (AsciiToPtr(buf) != ptr) {
        FatalError(-1, method_ptr_to_ascii, classdoc, report_file, line_round_trip,
                   round_trip_format);
    }
}

void* Kv_AsciiPtr::AsciiToPtr(const char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    const char* start = text;
    while (std::isspace(static_cast<unsigned char>(*start))) {
        ++start;
    }
    // strtoull would wrap a negative text round to a huge value.
    if (*start == '-') {
        return nullptr;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(start, &end, 16);
    if (end == start || errno == ERANGE) {
        return nullptr;
    }
    if constexpr (sizeof(std::uintptr_t) < sizeof value) {
        if (value > UINTPTR_MAX) {
            return nullptr;
        }
    }
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}
