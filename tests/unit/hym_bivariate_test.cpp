// The fixed-correlation rules of the bivariate normal against Owen's T
// (Boost) where that is accurate, and against a long double quadrature of
// the integral over arcsin rho everywhere, |rho| -> 1 included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <boost/math/quadrature/gauss_kronrod.hpp>

#include "hym_cpm.h"
#include "hym_exact.h"

namespace {

using Real = long double;

Real Phi(Real x) { return 0.5L * std::erfc(-x / std::sqrt(2.0L)); }

// P(X <= h, Y <= k) = Phi(h) Phi(k) + 1/(2 pi) times the integral over
// theta from 0 to arcsin rho of exp(-(h^2 - 2 h k sin + k^2) / (2 cos^2)),
// the exponent written as (h -+ k)^2 / (2 cos^2) +- h k / (1 +- sin), which
// keeps its digits as cos theta -> 0 at either end.
double Reference(double h, double k, double rho)
{
    const Real H = h, K = k;
    auto f = [H, K](Real theta) {
        const Real s = std::sin(theta);
        const Real c = std::cos(theta);
        if (c == 0) {
            return 0.0L;
        }
        const Real e = s >= 0 ? (H - K) * (H - K) / (2 * c * c) + H * K / (1 + s)
                              : (H + K) * (H + K) / (2 * c * c) - H * K / (1 - s);
        return std::exp(-e);
    };
    const Real end = std::asin(static_cast<Real>(rho));
    // The integrand is steep only near the end, where cos theta comes down
    // to r: cuts at geometric distances from it, down to a small part of r.
    const Real r = std::cos(end);
    std::vector<Real> cuts = {0};
    for (Real gap = std::fabs(end) / 2; gap > r / 64 && gap < std::fabs(end); gap /= 4) {
        cuts.push_back(end - std::copysign(gap, end));
    }
    cuts.push_back(end);
    Real sum = 0;
    for (std::size_t n = 0; n + 1 < cuts.size(); ++n) {
        sum += boost::math::quadrature::gauss_kronrod<Real, 31>::integrate(f, cuts[n], cuts[n + 1],
                                                                           6, 1e-18L);
    }
    const Real pi = 3.14159265358979323846264338327950288L;
    return static_cast<double>(Phi(H) * Phi(K) + sum / (2 * pi));
}

// rho as 1 less a power of 2 where it nears 1, so that rho and
// r = sqrt(1 - rho^2) describe the same distribution to the last bit.
struct Correlation {
    double rho, r;
};
Correlation Make(double rho)
{
    return {rho, std::sqrt((1 - rho) * (1 + rho))};
}

const double kGrid[] = {-39, -9, -5.5, -3, -1.7, -0.8, -0.27, -0.07, 0, 0.07, 0.31, 0.75, 1.2,
                        2.5, 4, 7.5, 12};

}  // namespace

TEST(HymBivariateRule, AgreesWithOwensT)
{
    // Each range of node counts, its bounds, and the form near |rho| = 1.
    const double rhos[] = {0,    0.05, 0.2799, 0.28, 0.3, 0.389, 0.45, 0.479, 0.5, 0.559,
                           0.6,  0.62, 0.65,   0.69, 0.7, 0.749, 0.78, 0.8,   0.84, 0.86,
                           0.88, 0.9,  0.91,   0.92, 0.9249, 0.925, 0.95, 0.99, 0.999};
    for (double magnitude : rhos) {
        for (double sign : {1.0, -1.0}) {
            const Correlation c = Make(sign * magnitude);
            const hym_BivariateRule rule(c.rho, c.r);
            for (double h : kGrid) {
                for (double k : kGrid) {
                    const double expected = Hym_BivariateNormal(h, k, c.rho, c.r);
                    ASSERT_NEAR(rule(Hym_MakeBound(h), Hym_MakeBound(k)), expected, 1e-15)
                        << "h " << h << " k " << k << " rho " << c.rho;
                }
            }
        }
    }
}

TEST(HymBivariateRule, AgreesWithQuadratureNearOne)
{
    // Owen's T loses digits here where h is near +-k (about 1e-16 / r);
    // the quadrature does not.
#ifdef KORVA_SANITIZED
    GTEST_SKIP() << "the quadrature runs in the optimised build";
#endif
    for (int bits : {4, 8, 16, 24, 32, 40, 48, 52}) {
        for (double sign : {1.0, -1.0}) {
            const Correlation c = Make(sign * (1 - std::ldexp(1.0, -bits)));
            const hym_BivariateRule rule(c.rho, c.r);
            for (double h : {-5.5, -1.7, -0.27, 0.07, 0.75, 2.5}) {
                for (double k : {h, -h, h + 1e-7, -h - 3e-9, h + c.r, -h + 2 * c.r, 0.31, -3.0}) {
                    ASSERT_NEAR(rule(Hym_MakeBound(h), Hym_MakeBound(k)), Reference(h, k, c.rho),
                                1e-15)
                        << "h " << h << " k " << k << " rho 1 - 2^-" << bits << " sign " << sign;
                }
            }
        }
    }
}

TEST(HymBivariateRule, AgreesWithQuadratureInTheMiddle)
{
    for (double rho : {-0.91, -0.6, -0.447, -0.1, 0.3, 0.7, 0.93}) {
        const Correlation c = Make(rho);
        const hym_BivariateRule rule(c.rho, c.r);
        for (double h : {-3.0, -0.8, 0.0, 1.2, 4.0}) {
            for (double k : {-2.5, -0.27, 0.75, 5.5}) {
                ASSERT_NEAR(rule(Hym_MakeBound(h), Hym_MakeBound(k)), Reference(h, k, rho), 1e-15)
                    << "h " << h << " k " << k << " rho " << rho;
            }
        }
    }
}

TEST(HymBivariateRule, LimitsAndFarBounds)
{
    // r below the range where the rule integrates: X = +-Y. Far and
    // infinite bounds leave the other variable's distribution.
    struct Case {
        double rho, r, h, k, expected;
    } const cases[] = {
        {1, 0, 0.5, -0.3, Hym_NormalCdf(-0.3)},
        {1, 1e-200, -0.3, 0.5, Hym_NormalCdf(-0.3)},
        {-1, 0, 0.5, -0.3, Hym_NormalCdf(0.5) - Hym_NormalCdf(0.3)},
        {-1, 1e-200, 0.5, -0.7, 0},
        {-1, 1e-200, 2, 3, 1 - Hym_NormalCdf(-2) - Hym_NormalCdf(-3)},
        {0.6, 0.8, HUGE_VAL, 1.5, Hym_NormalCdf(1.5)},
        {0.6, 0.8, 1.5, 1e300, Hym_NormalCdf(1.5)},
        {-0.6, 0.8, 45, -2, Hym_NormalCdf(-2)},
        {0.6, 0.8, -HUGE_VAL, 1.5, 0},
        {-0.99, std::sqrt(0.01 * 1.99), -1e300, 1.5, 0},
        {0.99, std::sqrt(0.01 * 1.99), 3, -45, 0},
    };
    for (const Case& c : cases) {
        const hym_BivariateRule rule(c.rho, c.r);
        EXPECT_NEAR(rule(Hym_MakeBound(c.h), Hym_MakeBound(c.k)), c.expected, 1e-16)
            << "h " << c.h << " k " << c.k << " rho " << c.rho << " r " << c.r;
        EXPECT_NEAR(rule(Hym_MakeBound(c.k), Hym_MakeBound(c.h)), c.expected, 1e-16)
            << "exchanged, h " << c.h << " k " << c.k << " rho " << c.rho;
    }
}

TEST(HymBivariateRule, FewerNodesForSmallerCorrelations)
{
    int last = 0;
    for (double rho : {0.2, 0.35, 0.45, 0.5, 0.6, 0.65, 0.72, 0.8, 0.85, 0.88, 0.91}) {
        const int nodes = hym_BivariateRule(rho, std::sqrt(1 - rho * rho)).Nodes();
        EXPECT_GT(nodes, last) << "rho " << rho;
        last = nodes;
    }
}

TEST(HymExactPlane, EqualParametersShareTheRules)
{
    Hym_SetTraces(false);
    hym_cpm a(20, 10, 50, 200, 0.01, hym_Integration::Exact);
    hym_cpm b(20, 10, -3, 150, 0.01, hym_Integration::Exact);
    hym_cpm other(20, 10.5, 50, 200, 0.01, hym_Integration::Exact);
    hym_cpm* clone = static_cast<hym_cpm*>(a.Clone());
    EXPECT_EQ(a.Plane().SharedRules(), b.Plane().SharedRules());
    EXPECT_EQ(a.Plane().SharedRules(), clone->Plane().SharedRules());
    EXPECT_NE(a.Plane().SharedRules(), other.Plane().SharedRules());
    // A clone's own state moves alone.
    a.ApplyH(30);
    clone->ApplyH(-30);
    EXPECT_NE(a.GetIrrM(), clone->GetIrrM());
    clone->ApplyH(30);
    EXPECT_EQ(a.GetIrrM(), clone->GetIrrM());
    delete clone;
    Hym_SetTraces(true);
}
