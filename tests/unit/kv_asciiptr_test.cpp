// Tests of Kv_AsciiPtr: pointer texts, round trips and the texts that name
// no pointer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kv_asciiptr.h"
#include "exit_status.h"
#include "literal_regex.h"

namespace {

const void* Ptr(std::uintptr_t value) { return reinterpret_cast<const void*>(value); }

}  // namespace

TEST(AsciiPtr, PointerTexts)
{
    struct Case {
        std::uintptr_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {255, "ff"},
        {0xdeadbeef, "deadbeef"},
        {0x7ffd12345678, "7ffd12345678"},
        // Fifteen digits fill the sixteen bytes exactly.
        {0x0fffffffffffffff, "fffffffffffffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buf[Kv_AsciiPtr::ascii_string_width];
        std::memset(buf, 'X', sizeof buf);
        Kv_AsciiPtr::PtrToAscii(Ptr(c.value), buf);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(Kv_AsciiPtr::AsciiToPtr(buf), Ptr(c.value));
    }
}

TEST(AsciiPtr, RealObjectsRoundTrip)
{
    int on_stack = 0;
    static double in_data = 0.0;
    std::string on_heap("x");
    const void* pointers[] = {&on_stack, &in_data, on_heap.data(), &pointers};
    for (const void* p : pointers) {
        char buf[Kv_AsciiPtr::ascii_string_width];
        Kv_AsciiPtr::PtrToAscii(p, buf);
        SCOPED_TRACE(buf);
        EXPECT_EQ(Kv_AsciiPtr::AsciiToPtr(buf), p);
    }
}

TEST(AsciiPtr, TextsReadAsSscanfReadsThem)
{
    struct Case {
        const char* text;
        std::uintptr_t value;
    };
    const Case cases[] = {
        {"FF", 255},
        {"ff", 255},
        {"0xff", 255},
        {"  1a", 0x1a},
        {"12zz", 0x12},
        {"+10", 0x10},
        {"ffffffffffffffff", UINTPTR_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Kv_AsciiPtr::AsciiToPtr(c.text), Ptr(c.value));
    }
}

TEST(AsciiPtr, TextsThatNameNoPointerGiveNull)
{
    const char* const texts[] = {
        "", "   ", "zz", "g1", "-1", " -ff", "0x", "x10", "10000000000000000", nullptr,
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text != nullptr ? text : "(null)");
        EXPECT_EQ(Kv_AsciiPtr::AsciiToPtr(text), nullptr);
    }
}

TEST(AsciiPtrDeathTest, PointerTooLongForTheTextIsAFatalReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The caller's buffer is exactly as wide as promised: a write past it
    // would be caught by the sanitizers, not by this test alone.
    char buf[Kv_AsciiPtr::ascii_string_width];
    const std::string expected = LiteralRegex(
        "Kc_Log Log {Fatal error occurred in Kv_AsciiPtr::PtrToAscii(const void* ptr,char* buf) "
        "(File ext/nb/evkc, line 60)\nClass revision/date: 1.0.0/19-Sep-1997\n"
        "Class maintainer: KORVA maintainers\n"
        "ERROR: Buffer overflow; Kv_AsciiPtr::ascii_string_width too small} panic\n"
        "\nFATAL ERROR\n");
    EXPECT_EXIT(Kv_AsciiPtr::PtrToAscii(Ptr(std::uintptr_t{1} << 60), buf),
                ExitedWith(-1), expected);
    EXPECT_EXIT(Kv_AsciiPtr::PtrToAscii(Ptr(UINTPTR_MAX), buf), ExitedWith(-1),
                expected);
}
