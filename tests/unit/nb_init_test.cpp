// Tests of the integer routines behind Nb_Gcd and Nb_RatApprox.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "nb_init.h"

namespace {

// Checks the integer gcd and the continued-fraction approximation, first against fixed tables,
// then against computed references and general rules. The tables cover signs, zero and the ends of
// the 32-bit range. After them come the reduced fractions from -1 to 1 with denominators up to
// 400, random values compared with Literal, and random values whose results must be reduced
// fractions that do not get worse with more steps. That last check relies on Nb_ComputeGcd, so a
// gcd failure can show there too. The random engines have fixed seeds, which makes a failure
// repeatable.
struct GcdCase {
    std::int32_t a, b, gcd;
};

TEST(NbComputeGcd, Table)
{
    const GcdCase cases[] = {
        {12, 18, 6},
        {18, 12, 6},
        {-12, 18, 6},
        {12, -18, 6},
        {-12, -18, 6},
        {1071, 462, 21},
        {7, 1, 1},
        {1, 7, 1},
        {17, 17, 17},
        {0, 5, 5},
        {5, 0, 5},
        {-5, 0, 5},
        {0, 0, 0},
        // Consecutive Fibonacci numbers: the longest run of Euclid in range.
        {1836311903, 1134903170, 1},
        {INT_MAX, INT_MAX, INT_MAX},
        {INT_MAX, 1, 1},
        {2147483646, 1073741823, 1073741823},
        {INT_MIN, 2, 2},
        {INT_MIN, 3, 1},
        {INT_MIN, -1, 1},
        {INT_MIN, INT_MAX, 1},
        {INT_MIN, 1 << 30, 1 << 30},
        {-(1 << 30), INT_MIN, 1 << 30},
        // 2^31 does not fit; it comes back as its two's-complement pattern.
        {INT_MIN, INT_MIN, INT_MIN},
        {INT_MIN, 0, INT_MIN},
        {0, INT_MIN, INT_MIN},
    };
    for (const GcdCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "gcd(" << c.a << ", " << c.b << ")");
        EXPECT_EQ(Nb_ComputeGcd(c.a, c.b), c.gcd);
    }
}

// The fraction expected for x when at most steps terms are used; the sign sits in the numerator.
struct RatCase {
    double x;
    std::int32_t steps, numerator, denominator;
};

// Expected values from an independent reference of the expansion and its
// back-substitution, in exact integers, wherever that result fits 32 bits.
TEST(NbComputeRatApprox, Table)
{
    // One half shows the rounding: it goes up to 1, so one step gives 1/1. The remainder -0.5 then
    // gives the term -2, and back-substitution makes -2 * 1 + 1 = -1 over -2, which is 1/2.
    const RatCase cases[] = {
        {0.5, 1, 1, 1},
        {0.5, 3, 1, 2},
        {3.14159, 1, 3, 1},
        {3.14159, 2, 22, 7},
        {3.14159, 3, 355, 113},
        {3.14159, 4, 9563, 3044},  // terms 3, 7, 16, -27
        {0, 5, 0, 1},
        {-0.0, 5, 0, 1},
        {7, 3, 7, 1},
        {-7, 3, -7, 1},
        {1.5, 5, 3, 2},
        {2, 5, 2, 1},
        {-0.3, 1, 0, 1},
        {-0.3, 3, -3, 10},
        {-2.5, 2, -5, 2},
        {0.333333333333, 0, 0, 1},
        {0.333333333333, 2, 1, 3},
        {0.333333333333, 1000, 1, 3},
        {0.1, 2, 1, 10},
        {0.25, 2, 1, 4},
        {0.4, 5, 2, 5},
        {-0.49, 1, 0, 1},
        {-0.49, 3, -24, 49},
        {-0.49, 10, -49, 100},
        // Steps below 1 count as one.
        {0.5, 0, 1, 1},
        {0.5, -5, 1, 1},
        {3.7, INT_MIN, 4, 1},
        // Remainders at or below 1/2147483647 end the expansion.
        {4e-10, 3, 0, 1},
        {1e-12, 5, 0, 1},
        {2147483647, 7, 2147483647, 1},
        {-2147483647, 7, -2147483647, 1},
    };
    for (const RatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " steps " << c.steps);
        // No row expects 12345, so an output left unset would show.
        std::int32_t p = 12345, q = 12345;
        Nb_ComputeRatApprox(c.x, c.steps, p, q);
        EXPECT_EQ(p, c.numerator);
        EXPECT_EQ(q, c.denominator);
    }
}

// Where the plain back-substitution in 32 bits would overflow, the result
// is the last convergent that fits.
TEST(NbComputeRatApprox, StopsAtTheLastConvergentThatFits)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pi gives the same fraction for 10, 100 and INT_MAX steps: the 32-bit limit ends the work,
    // not the step count. Saturation is symmetric, so -2^31 comes back as -2147483647, and NaN
    // gives 0/1.
    const RatCase cases[] = {
        {3.14159, 50, 314159, 100000},
        {3.141592653589793, 10, 817696623, 260280919},
        {3.141592653589793, 100, 817696623, 260280919},
        {3.141592653589793, INT_MAX, 817696623, 260280919},
        {-3.141592653589793, INT_MAX, -817696623, 260280919},
        {2.718281828459045, 100, 353613854, 130087267},
        {1.4142135623730951, 100, 759029082, 536714611},
        {0.6180339887498949, 100, 515195353, 833603592},
        {1e-9, 5, 1, 1000000000},
        {5e-10, 3, 1, 2000000000},
        {2147483647.4, 5, 2147483647, 1},
        // From 2^31 - 0.5 on the magnitude saturates.
        {2147483647.5, 5, 2147483647, 1},
        {-2147483648.0, 5, -2147483647, 1},
        {1e300, 10, 2147483647, 1},
        {-1e300, 10, -2147483647, 1},
        {inf, 10, 2147483647, 1},
        {-inf, 10, -2147483647, 1},
        {nan, 10, 0, 1},
    };
    for (const RatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " steps " << c.steps);
        std::int32_t p = 12345, q = 12345;
        Nb_ComputeRatApprox(c.x, c.steps, p, q);
        EXPECT_EQ(p, c.numerator);
        EXPECT_EQ(q, c.denominator);
    }
}

TEST(NbComputeRatApprox, RecoversShortFractions)
{
    for (int b = 1; b <= 400; ++b) {
        for (int a = -b; a <= b; ++a) {
            // Results come in lowest terms, so 2/4 would return as 1/2 and is skipped. gcd(0, b)
            // is b, so zero is tried just once, as 0/1.
            if (std::gcd(a, b) != 1) {
                continue;
            }
            std::int32_t p, q;
            // The limit of 1000 steps is far above what these fractions need. The expansion has to
            // end on its remainder instead of running on into rounding noise.
            Nb_ComputeRatApprox(static_cast<double>(a) / b, 1000, p, q);
            ASSERT_EQ(p, a) << a << "/" << b;
            ASSERT_EQ(q, b) << a << "/" << b;
        }
    }
}

// The expansion and back-substitution as first described, in 128-bit
// integers; false when that would leave 32 bits (where results may differ).
bool Literal(double x, std::int32_t steps, std::int32_t& numerator, std::int32_t& denominator)
{
    // Halves go away from zero: 0.5 gives 1 and -2.5 gives -3.
    auto round = [](double v) { return v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5); };
    const int count = steps < 1 ? 1 : steps;
    // The expansion works on the magnitude; the sign of x is put back on the numerator at the end.
    const double y = std::fabs(x);
    std::vector<__int128> t{static_cast<__int128>(round(y))};
    double e = y - round(y);
    // The bound is 1/2147483647, so the next term 1 / e stays below 2^31 and is never a division
    // by zero.
    for (int k = 1; k < count && std::fabs(e) > 4.656612875245797e-10; ++k) {
        double r = 1 / e;
        t.push_back(static_cast<__int128>(round(r)));
        // The remainder is taken between magnitudes, so the sign stays in the term: -26.8 rounds
        // to -27 and leaves -0.2.
        e = std::fabs(r) - std::fabs(round(r));
    }
    const __int128 limit = INT32_MAX;
    __int128 p = t.back(), q = 1;
    // Works from the last term back. With p/q the value of the later terms, the next value is s *
    // (m + q/p), or p*m + q over s*p. Terms 3, 7, 16 give 16/1, then 113/16, then 355/113.
    for (std::size_t i = t.size() - 1; i-- > 0;) {
        __int128 s = t[i] < 0 ? -1 : 1;
        __int128 m = t[i] < 0 ? -t[i] : t[i];
        // np holds the new numerator because the new denominator still needs the old p.
        __int128 np = p * m + q;
        q = s * p;
        p = np;
        // Tested on each turn, so p and q are within 32 bits again before they enter the next
        // product.
        if (p > limit || p < -limit || q > limit || q < -limit) {
            return false;
        }
    }
    // Negative terms can leave a minus sign below: four steps of 3.14159 end in -9563 over -3044,
    // so both signs flip.
    if (q < 0) {
        p = -p;
        q = -q;
    }
    if (p != 0) {
        __int128 a = p < 0 ? -p : p, b = q;
        while (b != 0) {
            __int128 r = a % b;
            a = b;
            b = r;
        }
        p /= a;
        q /= a;
    }
    numerator = static_cast<std::int32_t>(x < 0 ? -p : p);
    denominator = static_cast<std::int32_t>(q);
    return true;
}

TEST(NbComputeRatApprox, MatchesBackSubstitutionWhereItFits)
{
    std::mt19937_64 random(20261221);
    std::uniform_int_distribution<int> stepsOf(-2, 60);
    // Values of tiny have a first term of 0 and a second of 1000 or more, while those of large
    // have first terms of up to a million.
    std::uniform_real_distribution<double> small(-10, 10), large(-1e6, 1e6), tiny(-1e-3, 1e-3);
    int compared = 0;
    for (int i = 0; i < 60000; ++i) {
        double x = i % 3 == 0 ? small(random) : i % 3 == 1 ? large(random) : tiny(random);
        std::int32_t steps = stepsOf(random);
        std::int32_t p, q, lp, lq;
        // Where the reference leaves 32 bits the routine gives an earlier convergent, so there is
        // nothing to compare.
        if (!Literal(x, steps, lp, lq)) {
            continue;
        }
        ++compared;
        Nb_ComputeRatApprox(x, steps, p, q);
        ASSERT_EQ(p, lp) << "x " << x << " steps " << steps;
        ASSERT_EQ(q, lq) << "x " << x << " steps " << steps;
    }
    // Keeps the test from passing when nearly all inputs were skipped.
    EXPECT_GT(compared, 5000);
}

// For any input: denominator positive, lowest terms, the sign of x, and
// each further step no worse an approximation than the one before, down
// to the precision of x.
TEST(NbComputeRatApprox, ResultsAreSoundFractions)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 3000; ++i) {
        // Magnitudes spread from below 1e-10 to 5e9, so some values become 0 and others pass the
        // 32-bit range.
        double x = (unit(random) - 0.5) * std::pow(10.0, 20 * unit(random) - 10);
        // Infinity lets the first step pass the comparison whatever its error.
        long double before = std::numeric_limits<long double>::infinity();
        for (std::int32_t steps = 1; steps <= 40; ++steps) {
            std::int32_t p, q;
            Nb_ComputeRatApprox(x, steps, p, q);
            SCOPED_TRACE(testing::Message() << "x " << x << " steps " << steps);
            ASSERT_GT(q, 0);
            // A small negative x can come out as 0, which has no sign to compare.
            if (p == 0) {
                ASSERT_EQ(q, 1);
            } else {
                ASSERT_EQ(Nb_ComputeGcd(q, p), 1);
                ASSERT_EQ(p < 0, x < 0);
            }
            // Past the precision of x the terms are rounding noise.
            long double error = std::fabs(static_cast<long double>(p) / q - x);
            // The first bound allows an unchanged error when a further step adds nothing, with
            // slack for rounding.
            ASSERT_TRUE(error <= before * (1 + 1e-9L) || error <= std::fabs(x) * 1e-15L)
                << error << " after " << before;
            before = error;
        }
    }
}

}  // namespace
