// The model commands' number text must be printf's "%.17g", digit for digit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "hym_commands.h"

TEST(HymFormatNumber, SameAsPrintf)
{
    std::mt19937_64 bits(20261221);
    std::uniform_real_distribution<double> moderate(-1e3, 1e3);
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 0.1, 1e-7, 1e17, 1e21, 123456789012345678.0,
                               DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_MAX, HUGE_VAL, -HUGE_VAL,
                               std::nan(""), 0.99825430574010299, -0.75};
    auto check = [](double v) {
        char expected[64];
        char actual[Hym_NumberSize];
        std::snprintf(expected, sizeof expected, "%.17g", v);
        ASSERT_STREQ(Hym_FormatNumber(actual, v), expected);
    };
    for (double v : specials) {
        check(v);
    }
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t pattern = bits();
        double v;
        std::memcpy(&v, &pattern, sizeof v);
        if (!std::isnan(v)) {
            check(v);
        }
        check(moderate(bits));
    }
}
