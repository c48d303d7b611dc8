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
    EXPECT_NEAR(rev.Shape(0.0), limit, 1e-16);
    EXPECT_EQ(rev.Shape(-0.0), rev.Shape(0.0));
    EXPECT_NEAR(rev.Shape(1e-6), limit, 1e-6);
    EXPECT_NEAR(rev.Shape(-1e-6), limit, 1e-6);

    const hym_RevTerm flat(0.5, 0.0, 0.5);
    EXPECT_EQ(flat.Shape(3.0), rev.Shape(0.0));
    EXPECT_EQ(flat.Shape(HUGE_VAL), rev.Shape(0.0));
}

// The quotient as first written, for comparison where it is well conditioned.
double QuotientShape(double zeta, double hkb, double h)
{
    return (std::tanh(hkb - zeta * h) - std::tanh(hkb)) / std::tanh(-zeta * h) - 1;
}

TEST(HymRevTerm, ShapeAgreesWithTheQuotient)
{
    // Below |zeta h| = 1, where the other form is used, down to where the
    // quotient's own cancellation stays below 1e-14; and across the seam.
    for (double hkb : {-3.0, -0.4, 0.0, 0.5, 2.0, 6.0, 19.0}) {
        for (double zh : {-0.999, -0.7, -0.3, -0.1, 0.05, 0.1, 0.35, 0.6, 0.9999999}) {
            SCOPED_TRACE(testing::Message() << "hkb " << hkb << " zeta*h " << zh);
            const hym_RevTerm rev(0.5, 2.0, hkb);
            double expected = QuotientShape(2.0, hkb, zh / 2);
            EXPECT_NEAR(rev.Shape(zh / 2), expected, 1e-15 / std::fabs(zh));
        }
        const hym_RevTerm rev(0.5, 1.0, hkb);
        EXPECT_NEAR(rev.Shape(std::nextafter(1.0, 0.0)), rev.Shape(1.0), 4e-16);
        EXPECT_NEAR(rev.Shape(-std::nextafter(1.0, 0.0)), rev.Shape(-1.0), 4e-16);
    }
}

TEST(HymRevTerm, ShapeIsSmoothAndFinite)
{
    // Near 0 the quotient cancels (the review's -1.496 at 1e-17); the form
    // used stays at the limit. Far out it stays within (-1, 1).
    for (double hkb : {-50.0, -0.5, 0.0, 0.5, 50.0, 400.0}) {
        const hym_RevTerm rev(0.5, 1.0, hkb);
        const double limit = -std::tanh(hkb) * std::tanh(hkb);
        for (double h : {1e-300, 1e-17, -1.3877787807814457e-16, 1e-12}) {
            SCOPED_TRACE(testing::Message() << "hkb " << hkb << " h " << h);
            EXPECT_NEAR(rev.Shape(h), limit, 1e-11);
        }
        for (double h : {30.0, -30.0, 60.0, 500.0, -800.0, 1e300, HUGE_VAL, -HUGE_VAL}) {
            SCOPED_TRACE(testing::Message() << "hkb " << hkb << " h " << h);
            double shape = rev.Shape(h);
            EXPECT_TRUE(std::isfinite(shape));
            EXPECT_GE(shape, -1.0);
            EXPECT_LE(shape, 1.0);
        }
    }
    // Where tanh(hkb) rounds to 1 the quotient is still well conditioned
    // away from 0: about -1 inside hkb, about +1 beyond it.
    const hym_RevTerm rev(0.75, 1.0, 50.0);
    for (double h : {10.0, 45.0, 60.0, -60.0, -3.0}) {
        SCOPED_TRACE(h);
        EXPECT_NEAR(rev.Shape(h), QuotientShape(1.0, 50.0, h), 1e-15);
    }
}

TEST(HymRevTerm, Parts)
{
    const hym_RevTerm rev(0.75, 1.0, 50.0);
    EXPECT_EQ(rev.IrrPart(0.5), 0.375);
    // At hkb 50 the tanh terms saturate and Shape is -1 on both sides.
    EXPECT_EQ(rev.Shape(10.0), -1.0);
    EXPECT_EQ(rev.Value(0.3, 0.7, 10.0), -0.25);
}
