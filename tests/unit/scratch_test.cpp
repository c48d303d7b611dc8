// Tests of Kc_AutoBuf and the bounded formatting routines.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "kc_scratch.h"

// Pins down how Kc_AutoBuf stores and reuses its text and how Kc_Snprintf treats its size limit.
// The buffer tests watch both the capacity and the storage address, since a text that fits must be
// copied into the storage already there.
TEST(AutoBuf, DefaultHoldsEmptyText)
{
    Kc_AutoBuf buf;
    ASSERT_NE(static_cast<char*>(buf), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(buf.Capacity(), 1u);
    buf.Dup("");
    EXPECT_EQ(buf.Capacity(), 1u);
}

TEST(AutoBuf, GrowsOnlyForLongerTexts)
{
    Kc_AutoBuf buf("abcd");
    // Capacity counts the terminating null: four characters need 5, and the ten below need 11.
    EXPECT_EQ(buf.Capacity(), 5u);
    buf.Dup("0123456789");
    EXPECT_EQ(buf.Capacity(), 11u);
    char* storage = buf;
    buf.Dup("xyz");
    EXPECT_EQ(buf.Capacity(), 11u);
    EXPECT_EQ(static_cast<char*>(buf), storage);
    EXPECT_STREQ(buf, "xyz");
}

TEST(AutoBuf, CallGivesWritableCopy)
{
    static const char literal[] = "Kc_Log";
    Kc_AutoBuf buf;
    char* copy = buf(literal);
    EXPECT_NE(copy, literal);
    // Writing through the returned pointer changes the buffer's own text, as the last check shows,
    // and leaves the source alone.
    copy[0] = 'X';
    EXPECT_STREQ(literal, "Kc_Log");
    EXPECT_STREQ(buf, "Xc_Log");
}

// A text taken from the buffer's own storage overlaps the copy's
// destination (AddressSanitizer reports such a memcpy).
TEST(AutoBuf, DupOfItsOwnText)
{
    Kc_AutoBuf buf("abcdefgh");
    char* storage = buf;
    // Seven bytes, the null included, move from offset 2 to offset 0, so source and destination
    // share offsets 2 to 6.
    buf.Dup(storage + 2);
    EXPECT_STREQ(buf, "cdefgh");
    EXPECT_EQ(static_cast<char*>(buf), storage);
    buf.Dup(buf);
    EXPECT_STREQ(buf, "cdefgh");
}

TEST(Snprintf, ExactFitSucceeds)
{
    char out[10];
    EXPECT_EQ(Kc_Snprintf(out, sizeof out, "%s", "123456789"), 9);
    EXPECT_STREQ(out, "123456789");
}

TEST(SnprintfDeathTest, OverflowPanics)
{
    char out[10];
    // Ten characters and the null need 11 bytes, one too many.
    EXPECT_DEATH(Kc_Snprintf(out, sizeof out, "%s", "1234567890"),
                 "Buffer overflow in Kc_Vsnprintf");
}

TEST(Snprintf, AnyDoubleFitsIn200)
{
    const double values[] = {0.0, -0.0, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_TRUE_MIN,
                             1.0 / 3.0, -2.2250738585072009e-308,
                             std::numeric_limits<double>::infinity(), std::nan("")};
    for (double v : values) {
        char out[200];
        int n = Kc_Snprintf(out, sizeof out, "%.17g", v);
        EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
        // The longest text here, -2.2250738585072009e-308, has 24 characters.
        EXPECT_LT(n, 30);
    }
}
