// Tests of the FORC distribution: exact on quadratics, the density of a
// known population recovered, the grid found from the data, and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "hym_forc.h"

namespace {

using Surface = std::function<double(double hr, double h)>;

// Curves at hr = hr0 + i*step, each from its reversal field up to hMax.
std::vector<hym_ForcCurve> Curves(double hr0, double hrMax, double hMax, double step,
                                  const Surface& m)
{
    std::vector<hym_ForcCurve> curves;
    const int nhr = static_cast<int>(std::lround((hrMax - hr0) / step));
    for (int i = 0; i <= nhr; ++i) {
        hym_ForcCurve c;
        c.hr = hr0 + i * step;
        for (int j = i; hr0 + j * step <= hMax + 1e-9; ++j) {
            c.h.push_back(hr0 + j * step);
            c.m.push_back(m(c.hr, c.h.back()));
        }
        curves.push_back(c);
    }
    return curves;
}

double Q(double x, double mean, double sigma)
{
    return 0.5 * std::erfc((x - mean) / (sigma * std::sqrt(2.0)));
}

double Phi(double x, double mean, double sigma)
{
    const double u = (x - mean) / sigma;
    return std::exp(-0.5 * u * u) / (sigma * std::sqrt(2 * M_PI));
}

hym_ForcDiagram Diagram(const std::vector<hym_ForcCurve>& curves, int sf)
{
    hym_ForcGrid grid;
    std::string problem;
    EXPECT_TRUE(Hym_ForcGridOf(curves, grid, problem)) << problem;
    hym_ForcDiagram diagram;
    EXPECT_TRUE(Hym_ForcDistribution(curves, grid, sf, diagram, problem)) << problem;
    return diagram;
}

}  // namespace

TEST(HymForc, QuadraticSurfaceIsExactEverywhereOnAndAboveTheDiagonal)
{
    // rho = -c/2 for every node with points enough, edges and corners included.
    for (int sf : {1, 2, 3, 5}) {
        SCOPED_TRACE(sf);
        const double c = 0.37;
        auto m = [c](double hr, double h) {
            return 0.2 - 0.01 * hr + 0.03 * h + 2e-4 * hr * hr - 3e-4 * h * h + c * hr * h;
        };
        hym_ForcDiagram d = Diagram(Curves(-20, 10, 30, 0.5, m), sf);
        EXPECT_EQ(d.grid.nhr, 61);
        EXPECT_EQ(d.grid.nh, 101);
        int defined = 0, diagonal = 0;
        for (int i = 0; i < d.grid.nhr; ++i) {
            for (int j = 0; j < d.grid.nh; ++j) {
                const double rho = d.Rho(i, j);
                if (d.grid.H(j) < d.grid.Hr(i)) {
                    EXPECT_TRUE(std::isnan(rho)) << i << " " << j;
                } else if (!std::isnan(rho)) {
                    EXPECT_NEAR(rho, -c / 2, 1e-9) << i << " " << j;
                    ++defined;
                    diagonal += d.grid.H(j) == d.grid.Hr(i);
                }
            }
        }
        // Every node on the diagonal is defined, though its square holds only
        // half the points; with sf 1 the squares of the first and last
        // curves, and of the last field, reach two fields only, too few for
        // a quadratic.
        EXPECT_EQ(diagonal, sf == 1 ? 59 : 61);
        const int domain = 61 * 101 - 60 * 61 / 2;
        EXPECT_GE(defined, domain - (sf == 1 ? 2 * 101 + 61 : 4 * sf * sf));
        EXPECT_LE(defined, domain);
    }
}

TEST(HymForc, RecoversTheDensityOfAKnownPopulation)
{
    // Up and down switching fields independent and normal: along a reversal
    // curve M = 1 - 2 P(alpha > H) P(beta >= Hr), whose distribution is
    // the density of (alpha, beta) at (H, Hr).
    const double ma = 6, sa = 3, mb = -6, sb = 2.5;
    auto m = [=](double hr, double h) { return 1 - 2 * Q(h, ma, sa) * Q(hr, mb, sb); };
    const double step = 0.25;
    hym_ForcDiagram d = Diagram(Curves(-25, 10, 25, step, m), 2);
    double mass = 0, worst = 0;
    for (int i = 0; i < d.grid.nhr; ++i) {
        for (int j = 0; j < d.grid.nh; ++j) {
            const double rho = d.Rho(i, j);
            if (std::isnan(rho)) {
                continue;
            }
            const double expected = Phi(d.grid.H(j), ma, sa) * Phi(d.grid.Hr(i), mb, sb);
            worst = std::max(worst, std::fabs(rho - expected));
            mass += rho * step * step;
        }
    }
    const double peak = Phi(ma, ma, sa) * Phi(mb, mb, sb);
    // The square smooths with a variance of about step^2: a relative bias
    // of order (step/sigma)^2.
    EXPECT_LT(worst, 0.01 * peak);
    EXPECT_NEAR(mass, 1.0, 2e-3);
}

TEST(HymForc, PointsOffTheGridAreFittedAsTheyAre)
{
    // Fields jittered by a tenth of a step: the square takes each point
    // where it is, so a quadratic is still recovered exactly.
    auto m = [](double hr, double h) { return 0.1 * hr * h - 0.05 * h * h + 1; };
    std::vector<hym_ForcCurve> curves = Curves(-10, 5, 10, 0.5, m);
    unsigned seed = 1;
    for (hym_ForcCurve& c : curves) {
        for (std::size_t k = 1; k < c.h.size(); ++k) {
            seed = seed * 1103515245u + 12345u;
            c.h[k] += 0.05 * (static_cast<double>(seed >> 16 & 0x7fff) / 0x7fff - 0.5);
            c.m[k] = m(c.hr, c.h[k]);
        }
    }
    hym_ForcDiagram d = Diagram(curves, 2);
    int defined = 0;
    for (double rho : d.rho) {
        if (!std::isnan(rho)) {
            EXPECT_NEAR(rho, -0.05, 1e-9);
            ++defined;
        }
    }
    EXPECT_GT(defined, 400);
}

TEST(HymForc, GridFromTheData)
{
    auto m = [](double, double h) { return h; };
    std::vector<hym_ForcCurve> curves = Curves(-3, 1, 4, 0.5, m);
    hym_ForcGrid grid;
    std::string problem;
    ASSERT_TRUE(Hym_ForcGridOf(curves, grid, problem));
    EXPECT_EQ(grid.hr0, -3);
    EXPECT_EQ(grid.dhr, 0.5);
    EXPECT_EQ(grid.nhr, 9);
    EXPECT_EQ(grid.h0, -3);
    EXPECT_EQ(grid.dh, 0.5);
    EXPECT_EQ(grid.nh, 15);

    std::vector<hym_ForcCurve> two(curves.begin(), curves.begin() + 2);
    EXPECT_FALSE(Hym_ForcGridOf(two, grid, problem));
    EXPECT_EQ(problem, "expected reversal curves at three or more reversal fields");
    std::vector<hym_ForcCurve> points(3);
    points[0].hr = 0, points[0].h = {0, 1}, points[0].m = {1, 1};
    points[1].hr = 1, points[1].h = {1}, points[1].m = {1};
    points[2].hr = 0.5, points[2].h = {1}, points[2].m = {1};
    EXPECT_FALSE(Hym_ForcGridOf(points, grid, problem));
    EXPECT_EQ(problem, "expected reversal curves of three or more applied fields");
}

TEST(HymForc, Refusals)
{
    std::vector<hym_ForcCurve> curves = Curves(-3, 1, 4, 0.5, [](double, double h) { return h; });
    hym_ForcGrid good;
    std::string problem;
    ASSERT_TRUE(Hym_ForcGridOf(curves, good, problem));
    struct Case {
        int sf;
        hym_ForcGrid grid;
        const char* problem;
    };
    hym_ForcGrid zeroStep = good, nanField = good, huge = good, empty = good;
    zeroStep.dh = 0;
    nanField.hr0 = std::nan("");
    huge.nhr = 100000, huge.nh = 100000;
    empty.nh = 0;
    const char* badGrid =
        "expected a grid of finite fields with steps greater than 0 and at least one node";
    const Case cases[] = {
        {-1, good, "expected a smoothing factor of at least 1 but got -1"},
        {0, good, "expected a smoothing factor of at least 1 but got 0"},
        {2, zeroStep, badGrid},
        {2, nanField, badGrid},
        {2, empty, badGrid},
        {2, huge,
         "expected at most 4e+07 grid nodes and a smoothing factor below 5000 but got 100000 x "
         "100000 nodes and 2"},
        {100000, good,
         "expected at most 4e+07 grid nodes and a smoothing factor below 5000 but got 9 x 15 "
         "nodes and 100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        hym_ForcDiagram diagram;
        diagram.sf = 77;
        EXPECT_FALSE(Hym_ForcDistribution(curves, c.grid, c.sf, diagram, problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(diagram.sf, 77);
    }
}

TEST(HymForc, GridRefusesCurvesWithoutAStepAlongH)
{
    struct Case {
        const char* what;
        std::vector<hym_ForcCurve> curves;
        const char* problem;
    };
    auto curve = [](double hr, std::vector<double> h) {
        hym_ForcCurve c;
        c.hr = hr;
        c.h = h;
        c.m.assign(h.size(), 1.0);
        return c;
    };
    const char* oneField = "expected reversal curves of two or more applied fields each but every "
                           "curve holds one (are the columns Hr H M?)";
    const char* overflow = "expected fields whose ranges and steps are finite numbers, but the "
                           "differences of the fields overflow";
    const Case cases[] = {
        {"one field per curve", {curve(0, {0}), curve(1, {1}), curve(2, {2})}, oneField},
        {"one repeated field per curve", {curve(0, {0, 0}), curve(1, {1}), curve(2, {2, 2})},
         oneField},
        {"H near the largest double",
         {curve(0, {-1e308, 1e308}), curve(1, {1, 3}), curve(2, {2, 4})}, overflow},
        {"Hr near the largest double",
         {curve(-1e308, {-1e308, 0}), curve(0, {0, 1}), curve(1e308, {1e308, 1e308})}, overflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hym_ForcGrid grid;
        std::string problem;
        EXPECT_FALSE(Hym_ForcGridOf(c.curves, grid, problem));
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(HymForc, LargeSmoothingOrGridTakesMemoryOfTheDataOnly)
{
    // A bucket table of the widened grid would need tens of gigabytes here;
    // the diagram is still exact on a quadratic where it is defined.
    auto m = [](double hr, double h) { return 0.2 * hr * h - 0.1 * h * h; };
    const std::vector<hym_ForcCurve> curves = Curves(-20, 20, 20, 1, m);
    hym_ForcGrid wide;
    wide.hr0 = -200, wide.dhr = 1, wide.nhr = 1;
    wide.h0 = -200, wide.dh = 1, wide.nh = 4000000;
    hym_ForcGrid own;
    std::string problem;
    ASSERT_TRUE(Hym_ForcGridOf(curves, own, problem));
    struct Case {
        hym_ForcGrid grid;
        int sf;
        int defined;  // nodes with a value, -1: some
    };
    const Case cases[] = {{wide, 1000, -1}, {own, 4999, 41 * 42 / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sf);
        hym_ForcDiagram d;
        ASSERT_TRUE(Hym_ForcDistribution(curves, c.grid, c.sf, d, problem)) << problem;
        int defined = 0;
        for (double rho : d.rho) {
            if (!std::isnan(rho)) {
                EXPECT_NEAR(rho, -0.1, 1e-6);
                ++defined;
            }
        }
        if (c.defined >= 0) {
            EXPECT_EQ(defined, c.defined);
        } else {
            EXPECT_GT(defined, 0);
        }
    }
}
