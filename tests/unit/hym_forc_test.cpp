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

hym_ForcOptions Extrapolating(double sf)
{
    hym_ForcOptions o;
    o.sf = sf;
    o.extrapolate = true;
    return o;
}

hym_ForcDiagram Diagram(const std::vector<hym_ForcCurve>& curves, const hym_ForcOptions& options)
{
    hym_ForcGrid grid;
    std::string problem;
    EXPECT_TRUE(Hym_ForcGridOf(curves, grid, problem)) << problem;
    hym_ForcDiagram diagram;
    EXPECT_TRUE(Hym_ForcDistribution(curves, grid, options, diagram, problem)) << problem;
    return diagram;
}

// Today's edges: wherever a quadratic fits.
// The largest |rho| of the defined nodes.
double LargestMagnitude(const std::vector<double>& rho)
{
    double top = 0;
    for (double value : rho) {
        top = std::isnan(value) ? top : std::max(top, std::fabs(value));
    }
    return top;
}

hym_ForcDiagram Diagram(const std::vector<hym_ForcCurve>& curves, int sf)
{
    return Diagram(curves, Extrapolating(sf));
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
        double sf;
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
        {-1, good, "expected a smoothing factor of at least 1 and below 5000 but got -1"},
        {0, good, "expected a smoothing factor of at least 1 and below 5000 but got 0"},
        {0.5, good, "expected a smoothing factor of at least 1 and below 5000 but got 0.5"},
        {std::nan(""), good, "expected a smoothing factor of at least 1 and below 5000 but got nan"},
        {2, zeroStep, badGrid},
        {2, nanField, badGrid},
        {2, empty, badGrid},
        {2, huge, "expected at most 4e+07 grid nodes but got 100000 x 100000 nodes"},
        {100000, good, "expected a smoothing factor of at least 1 and below 5000 but got 100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        hym_ForcDiagram diagram;
        diagram.options.sf = 77;
        EXPECT_FALSE(Hym_ForcDistribution(curves, c.grid, Extrapolating(c.sf), diagram, problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(diagram.options.sf, 77);
    }
    hym_ForcOptions variable;
    variable.sc0 = 3, variable.sc1 = 0.5, variable.sb0 = 3, variable.sb1 = 3;
    hym_ForcDiagram diagram;
    EXPECT_FALSE(Hym_ForcDistribution(curves, good, variable, diagram, problem));
    EXPECT_EQ(problem, "expected smoothing factors sc0, sc1, sb0, sb1 of at least 1 and below "
                       "5000 and lambda of at least 0 but got 3 0.5 3 3 0");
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
    const std::vector<hym_ForcCurve> curves = Curves(-10, 10, 10, 1, m);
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
    const Case cases[] = {{wide, 1000, -1}, {own, 4999, 21 * 22 / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sf);
        hym_ForcDiagram d;
        ASSERT_TRUE(Hym_ForcDistribution(curves, c.grid, Extrapolating(c.sf), d, problem))
            << problem;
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

namespace {

// Uniform noise of the given size, the same for a given seed.
double Noise(unsigned& seed, double size)
{
    seed = seed * 1103515245u + 12345u;
    return size * (2.0 * static_cast<double>(seed >> 16 & 0x7fff) / 0x7fff - 1.0);
}

// The fixtures: a simulated population with holes cut into its region, a
// regular grid with a ragged top edge, and fields off the grid.
struct Fixture {
    const char* name;
    std::vector<hym_ForcCurve> curves;
};

std::vector<Fixture> Fixtures()
{
    auto population = [](double hr, double h) {
        return 1 - 2 * Q(h, 6, 3) * Q(hr, -6, 2.5);
    };
    std::vector<Fixture> all;
    std::vector<hym_ForcCurve> holes = Curves(-20, 15, 20, 1, population);
    for (hym_ForcCurve& c : holes) {
        for (std::size_t k = c.h.size(); k-- > 0;) {
            const bool hole = (c.hr > -8 && c.hr < -5 && c.h[k] > 1.5 && c.h[k] < 4.5) ||
                              (c.hr > 1.5 && c.hr < 3.5 && c.h[k] > 10);
            if (hole) {
                c.h.erase(c.h.begin() + static_cast<long>(k));
                c.m.erase(c.m.begin() + static_cast<long>(k));
            }
        }
    }
    all.push_back({"population with holes", holes});
    unsigned seed = 3;
    std::vector<hym_ForcCurve> ragged = Curves(-10, 8, 12, 0.5, [&seed](double hr, double h) {
        return std::tanh(h / 4) + 0.1 * std::tanh(hr / 3) * h + Noise(seed, 1e-3);
    });
    for (hym_ForcCurve& c : ragged) {
        const std::size_t keep = c.h.size() - static_cast<std::size_t>(std::abs(Noise(seed, 4)));
        c.h.resize(std::max<std::size_t>(1, keep));
        c.m.resize(c.h.size());
    }
    all.push_back({"regular grid, ragged top", ragged});
    std::vector<hym_ForcCurve> off = Curves(-10, 5, 10, 0.5, population);
    for (hym_ForcCurve& c : off) {
        for (std::size_t k = 1; k < c.h.size(); ++k) {
            c.h[k] += Noise(seed, 0.05);
            c.m[k] = population(c.hr, c.h[k]);
        }
    }
    all.push_back({"fields off the grid", off});
    return all;
}

}  // namespace

TEST(HymForc, FiltersAgreeWithTheGeneralFitWhereBothAreDefined)
{
    for (const Fixture& f : Fixtures()) {
        for (bool extrapolate : {false, true}) {
            // Edges extrapolated once: each node there is a fit of its own.
            for (double sf : extrapolate ? std::vector<double>{2.5} : std::vector<double>{1, 2.5, 3}) {
                SCOPED_TRACE(std::string(f.name) + (extrapolate ? " extrapolating" : " masked") +
                             " sf " + std::to_string(sf));
                hym_ForcOptions options;
                options.sf = sf;
                options.extrapolate = extrapolate;
                const hym_ForcDiagram fast = Diagram(f.curves, options);
                options.generalOnly = true;
                const hym_ForcDiagram general = Diagram(f.curves, options);
                const double top = LargestMagnitude(general.rho);
                int defined = 0;
                for (std::size_t k = 0; k < fast.rho.size(); ++k) {
                    ASSERT_EQ(std::isnan(fast.rho[k]), std::isnan(general.rho[k])) << k;
                    if (std::isnan(fast.rho[k])) {
                        continue;
                    }
                    ++defined;
                    EXPECT_NEAR(fast.rho[k], general.rho[k], 1e-13 * top) << k;
                    ASSERT_EQ(std::isnan(fast.rhoErr[k]), std::isnan(general.rhoErr[k])) << k;
                    // The filters sum squares whose rounding floors rho_err near
                    // 1e-7 of the largest rho; noise-free data sit on the floor.
                    if (!std::isnan(general.rhoErr[k])) {
                        EXPECT_NEAR(fast.rhoErr[k], general.rhoErr[k],
                                    1e-6 * general.rhoErr[k] + 1e-7 * top)
                            << k;
                    }
                }
                EXPECT_GT(defined, 50);
            }
        }
    }
}

TEST(HymForc, FiltersKeepTheDigitsOfTheStandardErrorOnNoiseFreeData)
{
    // On smooth data the residuals are tiny beside M: a residual sum of
    // squares found as a difference of sums of squares keeps few digits.
    // Where the general fit's error stands well above its rounding floor
    // the filters must give its digits.
    const Fixture f = Fixtures().front();
    ASSERT_EQ(std::string(f.name), "population with holes");
    for (double sf : {1.0, 2.0, 2.5, 3.0}) {
        SCOPED_TRACE(sf);
        hym_ForcOptions options;
        options.sf = sf;
        const hym_ForcDiagram fast = Diagram(f.curves, options);
        options.generalOnly = true;
        const hym_ForcDiagram general = Diagram(f.curves, options);
        const double top = LargestMagnitude(general.rho);
        int compared = 0;
        for (std::size_t k = 0; k < fast.rho.size(); ++k) {
            if (general.rhoErr[k] > 1e-6 * top) {
                EXPECT_NEAR(fast.rhoErr[k], general.rhoErr[k], 1e-8 * general.rhoErr[k]) << k;
                ++compared;
            }
        }
        EXPECT_GT(compared, 200);
    }
}

TEST(HymForc, NoDefinedNodeHasAPartialWindow)
{
    for (const Fixture& f : Fixtures()) {
        for (double sf : {1.0, 3.0}) {
            SCOPED_TRACE(std::string(f.name) + " sf " + std::to_string(sf));
            hym_ForcOptions options;
            options.sf = sf;
            const hym_ForcDiagram d = Diagram(f.curves, options);
            const hym_ForcGrid& g = d.grid;
            // The measured cells: those holding a point.
            std::vector<char> measured(static_cast<std::size_t>(g.nhr) * g.nh, 0);
            for (const hym_ForcCurve& c : f.curves) {
                for (double h : c.h) {
                    const long i = std::lround((c.hr - g.hr0) / g.dhr);
                    const long j = std::lround((h - g.h0) / g.dh);
                    measured[static_cast<std::size_t>(i) * g.nh + j] = 1;
                }
            }
            const int s = static_cast<int>(sf);
            int defined = 0, partial = 0;
            for (int i = 0; i < g.nhr; ++i) {
                for (int j = 0; j < g.nh; ++j) {
                    if (std::isnan(d.Rho(i, j))) {
                        continue;
                    }
                    ++defined;
                    bool whole = i - s >= 0 && i + s < g.nhr && j - s >= 0 && j + s < g.nh;
                    for (int a = i - s; whole && a <= i + s; ++a) {
                        for (int b = j - s; whole && b <= j + s; ++b) {
                            whole = measured[static_cast<std::size_t>(a) * g.nh + b] != 0;
                        }
                    }
                    partial += !whole;
                }
            }
            EXPECT_GT(defined, 50);
            // Off the grid, a field nudged into its neighbour's cell leaves
            // a cell empty inside the measured region.
            if (std::string(f.name) != "fields off the grid") {
                EXPECT_EQ(partial, 0);
            }
        }
    }
}

TEST(HymForc, StandardErrorsMatchTheSpreadOfNoisyCopies)
{
    // rho at a few nodes inside the region over 50 copies with independent
    // noise: the spread is the reported error, within 20%.
    const double noise = 2e-3;
    auto smooth = [](double hr, double h) { return std::tanh(h / 5) + 0.05 * hr * std::tanh(h / 7); };
    const std::vector<hym_ForcCurve> clean = Curves(-10, 6, 10, 0.5, smooth);
    for (double sf : {2.0, 3.0}) {
        SCOPED_TRACE(sf);
        hym_ForcOptions options;
        options.sf = sf;
        std::vector<double> sum, sum2, err;
        unsigned seed = 11;
        const int copies = 50;
        for (int copy = 0; copy < copies; ++copy) {
            std::vector<hym_ForcCurve> noisy = clean;
            for (hym_ForcCurve& c : noisy) {
                for (double& m : c.m) {
                    // Gaussian from twelve uniforms.
                    double g = 0;
                    for (int k = 0; k < 12; ++k) {
                        g += Noise(seed, 0.5);
                    }
                    m += noise * g;
                }
            }
            const hym_ForcDiagram d = Diagram(noisy, options);
            sum.resize(d.rho.size(), 0), sum2.resize(d.rho.size(), 0), err.resize(d.rho.size(), 0);
            for (std::size_t k = 0; k < d.rho.size(); ++k) {
                if (!std::isnan(d.rho[k])) {
                    sum[k] += d.rho[k], sum2[k] += d.rho[k] * d.rho[k], err[k] += d.rhoErr[k];
                }
            }
        }
        double spread = 0, reported = 0;
        int nodes = 0;
        for (std::size_t k = 0; k < sum.size(); ++k) {
            if (err[k] > 0) {
                const double mean = sum[k] / copies;
                spread += std::sqrt((sum2[k] / copies - mean * mean) * copies / (copies - 1));
                reported += err[k] / copies;
                ++nodes;
            }
        }
        ASSERT_GT(nodes, 100);
        EXPECT_NEAR(spread / reported, 1.0, 0.2) << spread / nodes << " " << reported / nodes;
    }
}

TEST(HymForc, TheRidgeIsTheMaximumNotAnEdge)
{
    // Sediment-like: a narrow central ridge at Hu = 0 (a population with
    // little interaction) plus noise, and a ragged top edge.
    const double sigmaU = 1.0, hc0 = 8, sigmaC = 4;
    unsigned seed = 5;
    auto m = [&](double hr, double h) {
        // M from a density of Hc log-normal-ish and Hu narrow, integrated
        // numerically over the Preisach triangle below (hr, h).
        double total = 0;
        const double d = 0.5;
        for (double a = hr; a <= h; a += d) {       // up switching field
            for (double b = hr; b <= a; b += d) {   // down switching field
                const double hc = (a - b) / 2, hu = (a + b) / 2;
                total += std::exp(-0.5 * std::pow((hc - hc0) / sigmaC, 2) -
                                  0.5 * std::pow(hu / sigmaU, 2));
            }
        }
        return -2 * total * d * d / 60 + Noise(seed, 2e-4);
    };
    std::vector<hym_ForcCurve> curves = Curves(-30, 10, 30, 1, m);
    for (hym_ForcCurve& c : curves) {
        const std::size_t keep = c.h.size() - static_cast<std::size_t>(std::abs(Noise(seed, 5)));
        c.h.resize(std::max<std::size_t>(1, keep));
        c.m.resize(c.h.size());
    }
    for (bool extrapolate : {false, true}) {
        SCOPED_TRACE(extrapolate);
        hym_ForcOptions options;
        options.sf = 3;
        options.extrapolate = extrapolate;
        const hym_ForcDiagram d = Diagram(curves, options);
        double top = 0, hu = 0, hc = 0;
        for (int i = 0; i < d.grid.nhr; ++i) {
            for (int j = 0; j < d.grid.nh; ++j) {
                if (std::fabs(d.Rho(i, j)) > top) {
                    top = std::fabs(d.Rho(i, j));
                    hu = (d.grid.H(j) + d.grid.Hr(i)) / 2;
                    hc = (d.grid.H(j) - d.grid.Hr(i)) / 2;
                }
            }
        }
        if (!extrapolate) {
            EXPECT_LE(std::fabs(hu), 2 * sigmaU) << hc;
            EXPECT_GT(hc, 2.0);
        }
    }
}

TEST(HymForc, VariableSmoothingAndExtensionKeepAQuadraticExact)
{
    const double c = 0.3;
    auto m = [c](double hr, double h) { return 0.5 + 0.1 * hr - 0.2 * h + c * hr * h + 0.01 * h * h; };
    struct Case {
        const char* what;
        hym_ForcOptions options;
        bool diagonal;  // nodes on H = Hr get values
    };
    hym_ForcOptions variable;
    variable.sc0 = 2, variable.sc1 = 3, variable.sb0 = 2, variable.sb1 = 4, variable.lambda = 0.1;
    hym_ForcOptions extended;
    extended.extend = true;
    hym_ForcOptions both = variable;
    both.extend = true;
    hym_ForcOptions fractional;
    fractional.sf = 2.5;
    const Case cases[] = {{"variable", variable, false},
                          {"extended", extended, true},
                          {"variable and extended", both, true},
                          {"sf 2.5", fractional, false}};
    // M(Hr) continued below the diagonal is no quadratic there, so only
    // nodes whose windows stay above it are exact.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const hym_ForcDiagram d = Diagram(Curves(-15, 10, 15, 0.5, m), k.options);
        int defined = 0, diagonal = 0;
        for (int i = 0; i < d.grid.nhr; ++i) {
            for (int j = 0; j < d.grid.nh; ++j) {
                const double rho = d.Rho(i, j);
                if (std::isnan(rho)) {
                    continue;
                }
                ++defined;
                const double hc = (d.grid.H(j) - d.grid.Hr(i)) / 2;
                diagonal += hc == 0;
                if (hc > 12) {
                    EXPECT_NEAR(rho, -c / 2, 1e-9) << i << " " << j;
                }
            }
        }
        EXPECT_GT(defined, 100);
        EXPECT_EQ(diagonal > 0, k.diagonal);
    }
}

TEST(HymForc, FractionalSmoothingFactorsLieBetweenTheWholeOnes)
{
    unsigned seed = 9;
    const std::vector<hym_ForcCurve> curves = Curves(-10, 6, 10, 0.5, [&seed](double hr, double h) {
        return std::tanh(h / 5) + 0.05 * hr * h + Noise(seed, 1e-3);
    });
    std::vector<double> mean;
    for (double sf : {2.0, 2.5, 3.0}) {
        hym_ForcOptions options;
        options.sf = sf;
        options.extrapolate = true;
        const hym_ForcDiagram d = Diagram(curves, options);
        // The node in the middle of the region.
        mean.push_back(d.RhoErr(d.grid.nhr / 3, 2 * d.grid.nh / 3));
    }
    EXPECT_GT(mean[0], mean[1]);
    EXPECT_GT(mean[1], mean[2]);
}

TEST(HymForc, ProgressSeesEveryRowAndCanStopTheDiagram)
{
    auto m = [](double hr, double h) { return 0.1 * hr * h; };
    const std::vector<hym_ForcCurve> curves = Curves(-10, 10, 10, 0.5, m);
    hym_ForcGrid grid;
    std::string problem;
    ASSERT_TRUE(Hym_ForcGridOf(curves, grid, problem)) << problem;
    // Stopping at the first row, in the middle, at the last; never.
    for (int stopAt : {1, 20, grid.nhr, 0}) {
        SCOPED_TRACE(stopAt);
        hym_ForcOptions options;
        std::vector<int> seen;
        options.progress = [&](int done, int rows) {
            EXPECT_EQ(rows, grid.nhr);
            seen.push_back(done);
            return done != stopAt;
        };
        hym_ForcDiagram diagram;
        diagram.rho = {7};
        const bool ok = Hym_ForcDistribution(curves, grid, options, diagram, problem);
        const int last = stopAt == 0 ? grid.nhr : stopAt;
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(last));
        for (int k = 0; k < last; ++k) {
            EXPECT_EQ(seen[k], k + 1);
        }
        if (stopAt == 0) {
            EXPECT_TRUE(ok) << problem;
            EXPECT_EQ(diagram.rho.size(), static_cast<std::size_t>(grid.nhr) * grid.nh);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(problem, "interrupted");
            EXPECT_EQ(diagram.rho, std::vector<double>{7});  // left as it was
        }
    }
}
