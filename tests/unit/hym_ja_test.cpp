// Tests of the ja model: its Langevin function, its accuracy against a
// tight reference integration of its equations, the physical properties of
// its loops and its checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <boost/numeric/odeint.hpp>

#include "hym_ja.h"
#include "hym_models.h"

namespace {

namespace odeint = boost::numeric::odeint;

struct Material {
    const char* name;
    double ms, a, k, c, alpha;
    double hmax;  // amplitude of the major loop
};

// The original paper's steel, a soft and a hard material (SI units, A/m).
const Material kMaterials[] = {
    {"paper", 1.6e6, 1100, 400, 0.1, 1.6e-3, 5000},
    {"soft", 1.7e6, 60, 30, 0.3, 8e-5, 1000},
    {"hard", 8e5, 5000, 15000, 0.05, 0.01, 100000},
};

hym_Parameters ParametersOf(const Material& m)
{
    hym_Parameters p = Hym_DefaultParameters("ja");
    p.ms = m.ms;
    p.a = m.a;
    p.k = m.k;
    p.c = m.c;
    p.alpha = m.alpha;
    p.maxfield = 4 * m.hmax;
    return p;
}

// At the default tolerance.
std::unique_ptr<hym_ja> Make(const Material& m)
{
    std::string message;
    std::unique_ptr<hym_ScalarPreisach> model = Hym_MakeModel("ja", ParametersOf(m), &message);
    EXPECT_TRUE(model) << message;
    return std::unique_ptr<hym_ja>(static_cast<hym_ja*>(model.release()));
}

// Fields from `from` to `to` in `points` equal steps, `from` left out.
void Branch(std::vector<double>& path, double from, double to, int points)
{
    for (int i = 1; i <= points; ++i) {
        path.push_back(from + (to - from) * i / points);
    }
}

// From the demagnetised state up to hmax, down to -hmax and up again.
std::vector<double> MajorLoop(double hmax, int points = 100)
{
    std::vector<double> path;
    Branch(path, 0, hmax, points);
    Branch(path, hmax, -hmax, 2 * points);
    Branch(path, -hmax, hmax, 2 * points);
    return path;
}

// After the major loop's descending branch, minor loops about a bias field.
std::vector<double> MinorLoops(double hmax, int cycles = 3, int points = 40)
{
    std::vector<double> path;
    Branch(path, 0, hmax, points);
    Branch(path, hmax, -0.2 * hmax, points);
    for (int i = 0; i < cycles; ++i) {
        Branch(path, -0.2 * hmax, 0.3 * hmax, points);
        Branch(path, 0.3 * hmax, -0.2 * hmax, points);
    }
    return path;
}

// The same equations integrated by another of odeint's error-controlled
// rules with a far tighter tolerance, in the two smooth pieces of each
// branch: Mirr held until Man passes it, found by bisection, and Mirr
// chasing Man from there. M after each field of the path.
std::vector<double> Reference(const hym_ja& model, const Material& m,
                              const std::vector<double>& path)
{
    using State = std::vector<double>;
    using Rule = odeint::runge_kutta_fehlberg78<State>;
    auto man = [&m](double h, const State& x) {
        return m.ms * Hym_Langevin((h + m.alpha * x[0]) / m.a);
    };
    auto integrate = [&](State x, double from, double to, double delta, bool held) {
        auto system = [&](const State& s, State& d, double t) {
            if (held) {
                const double dman = m.ms / m.a * Hym_LangevinSlope((t + m.alpha * s[0]) / m.a);
                d = {m.c * dman / (1 - m.alpha * m.c * dman), 0.0};
                return;
            }
            hym_ja::State slopes;
            model.Slopes(t, {s[0], s[1]}, delta, slopes);
            d.assign(slopes.begin(), slopes.end());
        };
        odeint::integrate_adaptive(odeint::make_controlled(1e-14 * m.ms, 1e-14, Rule()), system,
                                   x, from, to, (to - from) / 8);
        return x;
    };
    State x(2, 0.0);
    double h = 0;
    std::vector<double> out;
    for (double to : path) {
        const double delta = to > h ? 1.0 : -1.0;
        if ((man(h, x) - x[1]) * delta <= 0) {
            State end = integrate(x, h, to, delta, true);
            if ((man(to, end) - end[1]) * delta <= 0) {
                x = end;
                h = to;
            } else {
                double lo = h, hi = to;
                for (int i = 0; i < 60; ++i) {
                    const double mid = (lo + hi) / 2;
                    const State y = integrate(x, h, mid, delta, true);
                    ((man(mid, y) - y[1]) * delta > 0 ? hi : lo) = mid;
                }
                x = integrate(x, h, hi, delta, true);
                h = hi;
            }
        }
        if (h != to) {
            x = integrate(x, h, to, delta, false);
        }
        h = to;
        out.push_back(x[0]);
    }
    return out;
}

std::vector<double> Drive(hym_ScalarPreisach& model, const std::vector<double>& path)
{
    std::vector<double> out;
    for (double h : path) {
        model.ApplyH(h);
        out.push_back(model.GetIrrM() + model.GetRevM());
    }
    return out;
}

}  // namespace

// Against the series and the closed form in long double, both sides of the
// point where one gives way to the other.
TEST(HymJa, LangevinFunction)
{
    for (double x : {0.0, 1e-300, 1e-8, 0.01, 0.0999999, 0.1, 0.1000001, 0.5, 1.0, 3.0, 20.0,
                     40.0, 800.0, 1e300}) {
        for (double sign : {1.0, -1.0}) {
            const double v = sign * x;
            SCOPED_TRACE(v);
            const long double lx = v;
            const long double x2 = lx * lx;
            long double l = 0, slope = 0;
            if (std::fabs(v) < 0.3) {
                l = lx * (1.0L / 3 + x2 * (-1.0L / 45 + x2 * (2.0L / 945 + x2 * (-1.0L / 4725 +
                    x2 * (2.0L / 93555 - x2 * 1382.0L / 638512875)))));
                slope = 1.0L / 3 + x2 * (-1.0L / 15 + x2 * (2.0L / 189 + x2 * (-1.0L / 675 +
                        x2 * (2.0L / 10395 - x2 * 1382.0L / 58046625))));
            } else if (std::fabs(v) < 40) {
                const long double sh = std::sinh(lx);
                l = std::cosh(lx) / sh - 1 / lx;
                slope = 1 / x2 - 1 / (sh * sh);
            } else {
                // coth is 1 and 1/sinh^2 is 0 to long double's digits.
                l = (lx > 0 ? 1 : -1) - 1 / lx;
                slope = 1 / x2;
            }
            EXPECT_NEAR(Hym_Langevin(v), static_cast<double>(l),
                        1e-14 * std::fabs(static_cast<double>(l)) + 1e-300);
            EXPECT_NEAR(Hym_LangevinSlope(v), static_cast<double>(slope),
                        1e-12 * static_cast<double>(slope) + 1e-300);
            EXPECT_EQ(Hym_Langevin(-v), -Hym_Langevin(v));
        }
    }
    EXPECT_EQ(Hym_Langevin(0), 0);
    EXPECT_EQ(Hym_LangevinSlope(0), 1.0 / 3);
}

// Within 1e-8 ms of the reference over major and minor loops, for each material.
TEST(HymJa, AgreesWithATightReference)
{
    for (const Material& m : kMaterials) {
        for (auto path : {MajorLoop(m.hmax), MinorLoops(m.hmax)}) {
            SCOPED_TRACE(m.name);
            std::unique_ptr<hym_ja> model = Make(m);
            const std::vector<double> reference = Reference(*model, m, path);
            testing::internal::CaptureStderr();
            const std::vector<double> got = Drive(*model, path);
            testing::internal::GetCapturedStderr();
            double worst = 0;
            for (std::size_t i = 0; i < path.size(); ++i) {
                worst = std::max(worst, std::fabs(got[i] - reference[i]));
            }
            EXPECT_LT(worst, 1e-8 * m.ms) << path.size() << " fields";
            std::printf("%s: %zu fields, worst %.3g of ms\n", m.name, path.size(), worst / m.ms);
        }
    }
}

// The slopes never fall: at states all over the plane, on either side of
// the anhysteretic curve and where the coupling would fold the loop back,
// dM/dH and dMirr/dH are finite and at least 0 in the field's direction.
TEST(HymJa, NoNegativeSusceptibility)
{
    int folds = 0;
    for (const Material& m : kMaterials) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<hym_ja> model = Make(m);
        for (int i = -20; i <= 20; ++i) {
            for (int j = -10; j <= 10; ++j) {
                for (int l = -10; l <= 10; ++l) {
                    const double h = 2 * m.hmax * i / 20;
                    const hym_ja::State x{m.ms * j / 10.0, m.ms * l / 10.0};
                    for (double delta : {1.0, -1.0}) {
                        hym_ja::State d;
                        model->Slopes(h, x, delta, d);
                        EXPECT_TRUE(std::isfinite(d[0]) && std::isfinite(d[1]));
                        EXPECT_GE(d[0], 0) << h << " " << x[0] << " " << x[1];
                        EXPECT_GE(d[1], 0);
                        const double gap =
                            m.ms * Hym_Langevin((h + m.alpha * x[0]) / m.a) - x[1];
                        folds += gap * delta > 0 && d[1] == 0;
                    }
                }
            }
        }
    }
    // The correction is reached: some states would fold back uncorrected.
    EXPECT_GT(folds, 0);
}

// Along major and minor loops: M within +-ms, M moving with the field, the
// second major cycle symmetric, and a minor loop whose drift from cycle to
// cycle dies away.
TEST(HymJa, LoopsBehaveLikeTheModel)
{
    Hym_SetTraces(false);
    for (const Material& m : kMaterials) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<hym_ja> model = Make(m);
        std::vector<double> path = MajorLoop(m.hmax);
        Branch(path, m.hmax, -m.hmax, 200);
        const std::vector<double> M = Drive(*model, path);
        double previousH = 0, previousM = 0;
        for (std::size_t i = 0; i < path.size(); ++i) {
            EXPECT_LE(std::fabs(M[i]), m.ms);
            EXPECT_GE((M[i] - previousM) * (path[i] - previousH), 0) << path[i];
            previousH = path[i];
            previousM = M[i];
        }
        // The second descending branch (from index 500) against the ascending
        // one before it (from 300), at the opposite fields.
        double asymmetry = 0;
        for (std::size_t i = 0; i < 200; ++i) {
            ASSERT_EQ(path[500 + i], -path[300 + i]);
            asymmetry = std::max(asymmetry, std::fabs(M[500 + i] + M[300 + i]));
        }
        EXPECT_LT(asymmetry, 1e-8 * m.ms);
        std::printf("%s: major loop asymmetry %.3g of ms\n", m.name, asymmetry / m.ms);

        model->Reset();
        const std::vector<double> minor = MinorLoops(m.hmax, 4);
        const std::vector<double> Mm = Drive(*model, minor);
        std::vector<double> drift;
        for (int cycle = 1; cycle <= 4; ++cycle) {
            const std::size_t end = 80 + 80 * cycle - 1;
            drift.push_back(Mm[end] - Mm[end - 80]);
        }
        // Each cycle drifts less than the one before, by at least half, until
        // the loop closes to the integration's accuracy.
        for (std::size_t i = 1; i < drift.size(); ++i) {
            EXPECT_TRUE(std::fabs(drift[i]) < 1e-9 * m.ms ||
                        std::fabs(drift[i]) < std::fabs(drift[i - 1]) / 2)
                << i;
        }
        std::printf("%s: minor loop drift %.3g %.3g %.3g %.3g of ms\n", m.name,
                    drift[0] / m.ms, drift[1] / m.ms, drift[2] / m.ms, drift[3] / m.ms);
    }
    Hym_SetTraces(true);
}

// Fields that change nothing, fields beyond maxfield, the start and Reset.
TEST(HymJa, FieldsAndStates)
{
    Hym_SetTraces(false);
    const Material& m = kMaterials[0];
    std::unique_ptr<hym_ja> model = Make(m);
    EXPECT_EQ(model->GetIrrM(), 0);  // demagnetised
    EXPECT_EQ(model->GetRevM(), 0);
    const double maxfield = 4 * m.hmax;
    struct Case {
        double H;
        double same;  // the field whose state H gives
    } const cases[] = {
        {1000, 1000}, {1000, 1000}, {NAN, 1000}, {maxfield, maxfield},
        {1e300, maxfield}, {INFINITY, maxfield}, {-INFINITY, -maxfield}, {-3000, -3000},
    };
    std::unique_ptr<hym_ja> twin = Make(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.H);
        model->ApplyH(c.H);
        twin->ApplyH(c.same);
        EXPECT_EQ(model->GetIrrM(), twin->GetIrrM());
        EXPECT_EQ(model->GetRevM(), twin->GetRevM());
        EXPECT_EQ(model->Field(), c.same);
    }
    model->Reset();
    EXPECT_EQ(model->GetIrrM(), 0);
    EXPECT_EQ(model->GetRevM(), 0);
    EXPECT_EQ(model->Field(), 0);
    Hym_SetTraces(true);
    testing::internal::CaptureStderr();
    model->GetIrrM();
    model->GetRevM();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "this is the ja model\n");
    Hym_SetTraces(false);
    testing::internal::CaptureStderr();
    model->GetIrrM();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Hym_SetTraces(true);
}

// The values the model refuses, with the messages the commands give.
TEST(HymJa, RefusesWhatItCannotIntegrate)
{
    struct Case {
        hym_Option option;
        double value;
        const char* message;
    } const cases[] = {
        {hym_Option::Ms, 0, "expected a finite number greater than 0 for \"-ms\" but got \"0\""},
        {hym_Option::A, 1e200, "expected \"-a\" between 1e-150 and 1e+150 but got \"9.9999999999999997e+199\""},
        {hym_Option::K, -1, "expected a finite number greater than 0 for \"-k\" but got \"-1\""},
        {hym_Option::C, 1.5, "expected a number between 0 and 1 for \"-c\" but got \"1.5\""},
        {hym_Option::C, NAN, "expected a number between 0 and 1 for \"-c\" but got \"nan\""},
        {hym_Option::Alpha, -0.1,
         "expected a finite number at least 0 for \"-alpha\" but got \"-0.10000000000000001\""},
        {hym_Option::Alpha, 60,
         "expected \"-alpha\" below 3*a/ms = 60 (beyond it the anhysteretic curve of the "
         "applied field folds back) but got \"60\""},
        {hym_Option::Tolerance, 1e-15,
         "expected a number between 1e-14 and 0.001 for \"-tolerance\" but got "
         "\"1.0000000000000001e-15\""},
        {hym_Option::Maxfield, 1e308,
         "expected \"-maxfield\" of at most 8.98846e+307 (half the largest double) but got "
         "\"1e+308\""},
        {hym_Option::C, 1, ""},
        {hym_Option::Alpha, 59.999, ""},
        {hym_Option::Tolerance, 1e-3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        hym_Parameters p = Hym_DefaultParameters("ja");
        Hym_ParameterValue(p, c.option) = c.value;
        std::string message;
        std::unique_ptr<hym_ScalarPreisach> model = Hym_MakeModel("ja", p, &message);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(model != nullptr, *c.message == '\0');
    }
}
