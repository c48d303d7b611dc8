// Tests of the error function, the polynomial routine and the reversible term.
#include <gtest/gtest.h>

#include <cmath>

#include "hym_scalar.h"

TEST(HymErf, CloseToErfAndOdd)
{
    for (double x = -6.0; x <= 6.0; x += 0.125) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(Hym_Erf(x), std::erf(x), 1.5e-7);
        if (x != 0.0) {
            EXPECT_EQ(Hym_Erf(-x), -Hym_Erf(x));
        }
    }
}

TEST(HymErf, ZeroTakesNegativeBranch)
{
    double e0 = Hym_Erf(0.0);
    EXPECT_LT(e0, 0.0);
    EXPECT_GT(e0, -1e-8);
    EXPECT_NEAR(Hym_Erf(5.0), 1.0, 1.5e-7);
}

TEST(HymPolynomial, HornerOrder)
{
    const double c[] = {2.0, -3.0, 0.5};
    EXPECT_EQ(Hym_Polynomial(7.0, c, 0), 2.0);
    EXPECT_EQ(Hym_Polynomial(4.0, c, 2), 2.0 * 16 - 3.0 * 4 + 0.5);
}

TEST(HymRevTerm, ShapeAtZeroIsItsLimit)
{
    const hym_RevTerm rev(0.5, 1.0, 0.5);
    double limit = -std::tanh(0.5) * std::tanh(0.5);
    EXPECT_EQ(rev.Shape(0.0), limit);
    EXPECT_EQ(rev.Shape(-0.0), limit);
    EXPECT_NEAR(rev.Shape(1e-6), limit, 1e-6);
    EXPECT_NEAR(rev.Shape(-1e-6), limit, 1e-6);

    const hym_RevTerm flat(0.5, 0.0, 0.5);
    EXPECT_EQ(flat.Shape(3.0), limit);
    EXPECT_EQ(flat.Shape(HUGE_VAL), limit);
}

TEST(HymRevTerm, Parts)
{
    const hym_RevTerm rev(0.75, 1.0, 50.0);
    EXPECT_EQ(rev.IrrPart(0.5), 0.375);
    // At hkb 50 the tanh terms saturate and Shape is -1 on both sides.
    EXPECT_EQ(rev.Shape(10.0), -1.0);
    EXPECT_EQ(rev.Value(0.3, 0.7, 10.0), -0.25);
}
