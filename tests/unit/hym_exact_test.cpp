// Exact integration of the classical model, against an independent
// quadrature in long double: the up set straight from the field history,
// integrated over hc with the hu part in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <boost/math/quadrature/gauss_kronrod.hpp>

#include "hym_cmh.h"
#include "hym_cpm.h"
#include "hym_dok.h"
#include "hym_exact.h"

namespace {

using Real = long double;

Real Phi(Real x) { return 0.5L * std::erfc(-x / std::sqrt(2.0L)); }

// P(up) after the fields, from the definition: a hysteron is up when some
// field reached its alpha and every later field stayed above its beta. The
// history starts with a fall from +maxfield to -maxfield. For a given hc the
// up set is hu <= U(hc) = max over t of min(h_t - hc, g_t + hc), g_t the
// lowest field after t; within the plane hu lies in (hc - maxfield, maxfield - hc].
Real ReferenceUp(const std::vector<double>& fields, double sigmai, double sigmak, double hkb,
                 double maxfield)
{
    std::vector<Real> h = {maxfield, -maxfield};
    for (double H : fields) {
        if (!std::isnan(H)) {
            h.push_back(H);
        }
    }
    std::vector<Real> g(h.size());
    Real lowest = HUGE_VALL;
    for (std::size_t t = h.size(); t-- > 0;) {
        g[t] = lowest;
        lowest = std::min(lowest, h[t]);
    }
    // A time whose field and later lowest field are both no higher than
    // another's adds nothing to U.
    std::vector<Real> keptH, keptG;
    for (std::size_t t = 0; t < h.size(); ++t) {
        bool dominated = false;
        for (std::size_t s = 0; s < h.size() && !dominated; ++s) {
            dominated = s != t && h[s] >= h[t] && g[s] >= g[t] && (h[s] > h[t] || g[s] > g[t] || s < t);
        }
        if (!dominated) {
            keptH.push_back(h[t]);
            keptG.push_back(g[t]);
        }
    }
    h = keptH;
    g = keptG;
    const Real mf = maxfield;
    auto integrand = [&](Real hc) {
        Real U = -HUGE_VALL;
        for (std::size_t t = 0; t < h.size(); ++t) {
            U = std::max(U, std::min(h[t] - hc, g[t] + hc));
        }
        Real upper = std::min(U, mf - hc);
        Real lower = hc - mf;
        if (!(upper > lower)) {
            return 0.0L;
        }
        Real density = std::exp(-(hc - hkb) * (hc - hkb) / (2.0L * sigmak * sigmak)) /
                       (sigmak * std::sqrt(2.0L * 3.14159265358979323846264338327950288L));
        return density * (Phi(upper / sigmai) - Phi(lower / sigmai));
    };

    // Beyond 40 deviations of hc the density is below 1e-340.
    const Real from = std::max(0.0L, hkb - 40.0L * sigmak);
    const Real to = std::min(mf, hkb + 40.0L * sigmak);
    // Breakpoints: the kinks of U and of the plane's edges, and a grid
    // where the normals change fast.
    std::vector<Real> cuts = {from, to};
    std::vector<Real> ups = h, downs = g;
    ups.push_back(mf);
    downs.push_back(-mf);
    for (Real x : ups) {
        for (Real y : downs) {
            if (std::isfinite(x) && std::isfinite(y)) {
                cuts.push_back((x - y) / 2);
            }
        }
    }
    for (int j = -10; j <= 10; ++j) {
        cuts.push_back(hkb + j * sigmak);
    }
    // Where the hu part steps over a few sigmai: U(hc) = 0, at the fields
    // of h and g alike, and the plane's edge hc = maxfield.
    const std::vector<Real> edge = {mf};
    for (const std::vector<Real>* list : std::initializer_list<const std::vector<Real>*>{&h, &g, &edge}) {
        for (Real x : *list) {
            for (int j = -4; j <= 4; ++j) {
                if (std::isfinite(x)) {
                    cuts.push_back(std::fabs(x) + 2 * j * sigmai);
                }
            }
        }
    }
    std::sort(cuts.begin(), cuts.end());
    Real sum = 0;
    for (std::size_t n = 0; n + 1 < cuts.size(); ++n) {
        Real a = std::max(cuts[n], from);
        Real b = std::min(cuts[n + 1], to);
        if (b > a) {
            // Smooth between the cuts: a few bisections reach long double's digits.
            sum += boost::math::quadrature::gauss_kronrod<Real, 31>::integrate(integrand, a, b, 8,
                                                                               1e-16L);
        }
    }
    return sum;
}

// The model's P(up) after a run of fields against ReferenceUp; gives the
// largest difference.
double CompareWithQuadrature(double sigmai, double sigmak, double hkb, double maxfield)
{
    // Fields as hkb + sigma * u: rises, falls, turning points, wiped-out
    // pairs, a repeat, the plane's edges and beyond.
    const double us[] = {-1.0, 2.0, -0.5, 1.0, 0.3, 0.3, 0.31, -3.0, 5.0, 0.75, 0.0, -0.2, 0.1,
                         -8.0, 1.5};
    const double sigma = std::hypot(sigmai, sigmak);
    SCOPED_TRACE(testing::Message() << "sigmai " << sigmai << " sigmak " << sigmak << " hkb "
                                    << hkb << " maxfield " << maxfield);
    hym_cpm model(sigmai, sigmak, hkb, maxfield, 0.01, hym_Integration::Exact);
    std::vector<double> fields;
    double worst = 0;
    auto check = [&](double H) {
        fields.push_back(H);
        model.ApplyH(H);
        double p = (model.GetIrrM() + 1) / 2;
        double expected =
            static_cast<double>(ReferenceUp(fields, sigmai, sigmak, hkb, maxfield));
        worst = std::max(worst, std::fabs(p - expected));
        EXPECT_NEAR(p, expected, 1e-12) << "after field " << H;
    };
    for (double u : us) {
        check(hkb + sigma * u);
    }
    for (double H : {maxfield, -maxfield * 1.5, maxfield * 0.5, 1e300, -1.0}) {
        check(H);
    }
    return worst;
}

}  // namespace

TEST(HymExact, AgreesWithQuadrature)
{
    Hym_SetTraces(false);
    const double values[] = {0.1, 3, 50};
    const double hkbs[] = {0, 2.5, 100};
    double worst = 0;
    for (double sigmai : values) {
        for (double sigmak : values) {
            for (double hkb : hkbs) {
                const double sigma = std::hypot(sigmai, sigmak);
                for (double maxfield : {200.0, hkb + sigma}) {
                    worst = std::max(worst, CompareWithQuadrature(sigmai, sigmak, hkb, maxfield));
                }
            }
        }
    }
    std::printf("largest difference %.3g\n", worst);
    Hym_SetTraces(true);
}

TEST(HymExact, AgreesWithQuadratureAtExtremeRatios)
{
    // One deviation far below the other: the correlations of the plane's
    // lines come within 1e-12 of +-1.
    Hym_SetTraces(false);
#ifdef KORVA_SANITIZED
    GTEST_SKIP() << "the quadrature runs in the optimised build";
#endif
    const double cases[][3] = {{1e-6, 1, 0}, {1, 1e-6, 2.5}, {1e-3, 40, 0}, {40, 1e-3, 2.5}};
    double worst = 0;
    for (const auto& c : cases) {
        worst = std::max(worst, CompareWithQuadrature(c[0], c[1], c[2], 200));
    }
    std::printf("largest difference %.3g\n", worst);
    Hym_SetTraces(true);
}

TEST(HymExact, MagnetisationStaysInRange)
{
    Hym_SetTraces(false);
    hym_cpm model(0.1, 0.1, 0, 1, 0.01, hym_Integration::Exact);
    for (double H : {-0.5, 1.0, 1e300, -1e300, 0.999999999, -0.999999999, 1e-300, 0.0}) {
        model.ApplyH(H);
        double m = model.GetIrrM();
        EXPECT_GE(m, -1.0);
        EXPECT_LE(m, 1.0);
    }
    Hym_SetTraces(true);
}

TEST(HymExact, ReturnPointMemoryIsExact)
{
    // The shares are restored, not recomputed: the minor loop leaves no
    // trace at all once its upper end is passed.
    Hym_SetTraces(false);
    hym_cpm loop(20, 10, 50, 200, 0.01, hym_Integration::Exact);
    hym_cpm direct(20, 10, 50, 200, 0.01, hym_Integration::Exact);
    for (double H : {100.0, -50.0, 50.0, 70.0, -20.0, 60.0, 100.0, 120.0}) {
        loop.ApplyH(H);
    }
    direct.ApplyH(100);
    direct.ApplyH(120);
    EXPECT_EQ(loop.GetIrrM(), direct.GetIrrM());
    Hym_SetTraces(true);
}

TEST(HymExact, BivariateNormalKnownValues)
{
    const double pi = 3.14159265358979323846;
    struct Case {
        double h, k, rho;
        double expected;
    } const cases[] = {
        {0, 0, 0.5, 0.25 + std::asin(0.5) / (2 * pi)},
        {0, 0, -0.9, 0.25 + std::asin(-0.9) / (2 * pi)},
        {1.5, -0.7, 0, Hym_NormalCdf(1.5) * Hym_NormalCdf(-0.7)},
        {-2, 3, 0, Hym_NormalCdf(-2) * Hym_NormalCdf(3)},
        {HUGE_VAL, 0.3, 0.7, Hym_NormalCdf(0.3)},
        {-HUGE_VAL, 0.3, 0.7, 0},
        {2, 2, 1, Hym_NormalCdf(2)},
        {-1, -1.5, 1, Hym_NormalCdf(-1.5)},
        {1, 0.5, -1, Hym_NormalCdf(1) - Hym_NormalCdf(-0.5)},
        {-1, 0.5, -1, 0},
        // Far tails keep their relative size: P(X <= -30, Y <= -30; 0) = Phi(-30)^2.
        {-30, -30, 0, Hym_NormalCdf(-30) * Hym_NormalCdf(-30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.k << " " << c.rho);
        double r = std::sqrt((1 - c.rho) * (1 + c.rho));
        double value = Hym_BivariateNormal(c.h, c.k, c.rho, r);
        EXPECT_NEAR(value, c.expected, 1e-15 + 1e-12 * c.expected);
        // Exchanging the variables changes nothing.
        EXPECT_NEAR(Hym_BivariateNormal(c.k, c.h, c.rho, r), value, 1e-16);
    }
}
