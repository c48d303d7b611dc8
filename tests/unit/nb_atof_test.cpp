// Tests of Nb_Atof and its d/D exponent letters.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "nb_atof.h"

// Runs tables of texts through Nb_Atof, Nb_Atoi and Nb_AtofStrict and compares the numbers
// exactly. Nb_Atof comes first, with d, D and e exponents, leading blanks, trailing text and then
// long inputs. The strict reader is checked against Nb_Atof itself, so both must agree on the
// value even where the strict one rejects the text.
TEST(NbAtof, Table)
{
    struct Case {
        const char* text;
        double value;
    } const cases[] = {
        {"1.5d3", 1500.0}, {"2D-2", 0.02},     {"7", 7.0},        {"1d2d3", 100.0},
        {"1D2d1", 1.0},    {"abc", 0.0},       {"  -4.25e1", -42.5}, {"3.5x", 3.5},
        {"", 0.0},         {"1e2", 100.0},     {"-1d-1", -0.1},   {"d5", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Nb_Atof(c.text), c.value);
    }
}

TEST(NbAtof, LongStringsMatchShortForm)
{
    // 255 characters fit the static buffer with the NUL; 256 and more do not.
    for (std::size_t length : {255u, 256u, 5000u}) {
        std::string text = "12.5d2";
        // Blanks go in front, so the number lies at the very end: for length 256 that is 250
        // blanks and 6 characters. A reader that cut the text short would lose the exponent or
        // more.
        text.insert(0, length - text.size(), ' ');
        ASSERT_EQ(text.size(), length);
        SCOPED_TRACE(length);
        EXPECT_EQ(Nb_Atof(text.c_str()), 1250.0);
    }
}

TEST(NbAtoi, ReadsLikeAtoiAndSaturates)
{
    struct Case {
        const char* text;
        int value;
    } const cases[] = {
        {"42", 42},          {"  -7x", -7},       {"abc", 0},         {"", 0},
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-99999999999", INT_MIN},
        {"99999999999999999999999", INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Nb_Atoi(c.text), c.value);
    }
}

TEST(NbAtofStrict, WholeTextOrNothing)
{
    struct Case {
        const char* text;
        bool number;
        double value;  // what Nb_Atof reads, number or not
    } const cases[] = {
        {"1.5", true, 1.5},       {" -2d3 ", true, -2000.0}, {"1D-2", true, 0.01},
        {"\t4e1\n", true, 40.0},  {"abc", false, 0.0},       {"", false, 0.0},
        {"  ", false, 0.0},       {"3x", false, 3.0},        {"1d2d", false, 100.0},
        {"2 3", false, 2.0},      {"-", false, 0.0},         {"inf", true, HUGE_VAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -99, so a call that returned false without storing a value would show.
        double value = -99;
        EXPECT_EQ(Nb_AtofStrict(c.text, &value), c.number);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(value, Nb_Atof(c.text));
    }
}
