// Tests of the fit core: synthetic readings from known parameters fitted
// back, the reasons a fit did not converge, and the data it refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hym_datafile.h"
#include "hym_fit.h"
#include "hym_models.h"

namespace {

struct Truth {
    const char* model;
    double sigmai, sigmak, hkb, s, zeta, ms, maxfield, hmax;
};

// The classical model with a textbook loop, and dok in units where its
// reversible term is neither a step nor a constant over the loop.
const Truth cpmTruth = {"cpm", 20, 10, 50, 0, 0, 3.0, 400, 150};
const Truth dokTruth = {"dok", 0.6, 0.4, 1.2, 0.6, 0.7, 2.5, 20, 5};

std::unique_ptr<hym_ScalarPreisach> ModelOf(const Truth& t, hym_Integration integration)
{
    Hym_SetTraces(false);
    hym_Parameters p = Hym_DefaultParameters(t.model);
    p.sigmai = t.sigmai;
    p.sigmak = t.sigmak;
    p.hkb = t.hkb;
    p.s = t.s;
    p.zeta = t.zeta;
    p.maxfield = t.maxfield;
    p.interval = t.hmax / 1000;
    p.integration = integration;
    std::string message;
    std::unique_ptr<hym_ScalarPreisach> m = Hym_MakeModel(t.model, p, &message);
    EXPECT_TRUE(m) << message;
    return m;
}

// Readings as a file holds them, relative Gaussian noise of the given size
// with a fixed seed.
class Writer {
public:
    explicit Writer(double noise_) : noise(noise_), gen(20261221) { text.precision(17); }

    void Row(std::initializer_list<double> fields, double m)
    {
        for (double f : fields) {
            text << f << ' ';
        }
        text << m * (1 + noise * normal(gen)) << '\n';
    }
    void Blank() { text << '\n'; }

    hym_FitData Data() const
    {
        std::istringstream in(text.str());
        hym_DataTable table;
        hym_DataError error;
        EXPECT_TRUE(Hym_ReadData(in, "synthetic.dat", table, error)) << error.Message();
        return Hym_FitDataOf(table);
    }

private:
    double noise;
    std::mt19937 gen;
    std::normal_distribution<double> normal{0, 1};
    std::ostringstream text;
};

// Down from the positive tip and back up, points per branch; or, rising
// first, up from negative saturation and back down.
hym_FitData MajorLoop(const Truth& t, double noise, int points, hym_Integration integration,
                      bool fallingFirst = true)
{
    std::unique_ptr<hym_ScalarPreisach> m = ModelOf(t, integration);
    Writer w(noise);
    if (fallingFirst) {
        m->ApplyH(t.maxfield);
    }
    const double first = fallingFirst ? -1.0 : 1.0;
    for (double direction : {first, -first}) {
        for (int i = 0; i < points; ++i) {
            const double h = -direction * t.hmax + direction * 2 * t.hmax * i / (points - 1);
            m->ApplyH(h);
            w.Row({h}, t.ms * (m->GetIrrM() + m->GetRevM()));
        }
        w.Blank();
    }
    return w.Data();
}

// Reversal curves from positive saturation, Hr from hmax down to -hmax.
hym_FitData ReversalCurves(const Truth& t, double noise, int curves, hym_Integration integration)
{
    std::unique_ptr<hym_ScalarPreisach> fresh = ModelOf(t, integration);
    Writer w(noise);
    const double step = 2 * t.hmax / (curves - 1);
    for (int c = 0; c < curves; ++c) {
        const double hr = t.hmax - c * step;
        std::unique_ptr<hym_ScalarPreisach> m(fresh->Clone());
        m->ApplyH(t.maxfield);
        for (double h = hr; h <= t.hmax + step / 4; h += step) {
            m->ApplyH(h);
            w.Row({hr, h}, t.ms * (m->GetIrrM() + m->GetRevM()));
        }
        w.Blank();
    }
    return w.Data();
}

hym_FitSettings SettingsFor(const Truth& t, hym_Integration integration)
{
    hym_FitSettings s;
    s.model = t.model;
    s.maxfield = t.maxfield;
    s.interval = t.hmax / 1000;
    s.integration = integration;
    return s;
}

std::vector<double> Values(const Truth& t)
{
    return {t.sigmai, t.sigmak, t.hkb, t.s, t.zeta, t.ms};
}

const hym_Integration integration = hym_Integration::Exact;

}  // namespace

// Fitted back from readings without noise: every parameter to 1e-6; with
// 1% noise: within four standard errors, and the errors are honest ones
// (not zero, not larger than the values). A major loop fixes little more
// than sigmai^2 + sigmak^2, so its fits hold sigmai at the true value.
TEST(HymFit, RecoversKnownParameters)
{
    struct Case {
        const Truth* truth;
        bool reversalCurves;
        double noise;
    };
    const Case cases[] = {
        {&cpmTruth, false, 0}, {&cpmTruth, false, 0.01}, {&cpmTruth, true, 0},
        {&cpmTruth, true, 0.01}, {&dokTruth, false, 0},  {&dokTruth, false, 0.01},
        {&dokTruth, true, 0},  {&dokTruth, true, 0.01},
    };
    for (const Case& c : cases) {
        const Truth& t = *c.truth;
        SCOPED_TRACE(std::string(t.model) + (c.reversalCurves ? " reversal curves" : " loop") +
                     " noise " + std::to_string(c.noise));
        const hym_FitData data = c.reversalCurves ? ReversalCurves(t, c.noise, 16, integration)
                                                  : MajorLoop(t, c.noise, 150, integration);
        hym_FitSettings settings = SettingsFor(t, integration);
        if (!c.reversalCurves) {
            settings.parameters[hym_FitSigmai].fit = false;
            settings.parameters[hym_FitSigmai].hasStart = true;
            settings.parameters[hym_FitSigmai].start = t.sigmai;
        }
        const hym_FitResult r = Hym_Fit(data, settings);
        EXPECT_TRUE(r.converged) << r.reason;
        const std::vector<double> truth = Values(t);
        for (int k = 0; k < hym_FitParameterCount; ++k) {
            if (!r.used[k]) {
                continue;
            }
            SCOPED_TRACE(Hym_FitParameterNames[k]);
            EXPECT_EQ(r.fitted[k], c.reversalCurves || k != hym_FitSigmai);
            if (!r.fitted[k]) {
                EXPECT_EQ(r.value[k], truth[k]);
                EXPECT_EQ(r.error[k], 0);
            } else if (c.noise == 0) {
                EXPECT_NEAR(r.value[k], truth[k], 1e-6 * std::fabs(truth[k]));
            } else {
                EXPECT_GT(r.error[k], 0);
                EXPECT_LT(r.error[k], std::fabs(truth[k]));
                EXPECT_NEAR(r.value[k], truth[k], 4 * r.error[k]);
            }
        }
        if (c.noise > 0) {
            // The residuals are the noise: 1% of |M|, which averages about 0.8 ms.
            EXPECT_NEAR(r.rms / t.ms, 0.008, 0.003);
        }
        EXPECT_EQ(r.points, static_cast<long>(r.fittedM.size()));
    }
}

// The model starts saturated on the side the first branch comes from.
TEST(HymFit, FollowsTheHistoryWhicheverWayTheLoopStarts)
{
    hym_FitSettings s = SettingsFor(cpmTruth, integration);
    s.parameters[hym_FitSigmai].fit = false;
    s.parameters[hym_FitSigmai].hasStart = true;
    s.parameters[hym_FitSigmai].start = cpmTruth.sigmai;
    for (bool fallingFirst : {true, false}) {
        SCOPED_TRACE(fallingFirst ? "falling first" : "rising first");
        const hym_FitResult r = Hym_Fit(MajorLoop(cpmTruth, 0, 80, integration, fallingFirst), s);
        EXPECT_TRUE(r.converged) << r.reason;
        EXPECT_LT(r.rms, 1e-12);
        EXPECT_NEAR(r.value[hym_FitHkb], cpmTruth.hkb, 1e-6 * cpmTruth.hkb);
    }
}

// The midpoint rule's output, too, is smooth in the parameters: its strips
// follow the fields, not the parameters.
TEST(HymFit, FitsWithTheMidpointRule)
{
    const hym_Integration midpoint = hym_Integration::Midpoint;
    const hym_FitResult r =
        Hym_Fit(ReversalCurves(cpmTruth, 0, 16, midpoint), SettingsFor(cpmTruth, midpoint));
    EXPECT_TRUE(r.converged) << r.reason;
    EXPECT_EQ(r.integration, midpoint);
    const std::vector<double> truth = Values(cpmTruth);
    for (int k : {hym_FitSigmai, hym_FitSigmak, hym_FitHkb, hym_FitMs}) {
        EXPECT_NEAR(r.value[k], truth[k], 1e-6 * truth[k]) << Hym_FitParameterNames[k];
    }
}

TEST(HymFit, StartValuesComeFromTheLoop)
{
    const hym_FitData data = MajorLoop(cpmTruth, 0.01, 150, integration);
    hym_FitSettings s = SettingsFor(cpmTruth, integration);
    s.maxIterations = 1;
    const hym_FitResult r = Hym_Fit(data, s);
    const double sigma = std::hypot(cpmTruth.sigmai, cpmTruth.sigmak);
    EXPECT_NEAR(r.start[hym_FitHkb], cpmTruth.hkb, 0.05 * cpmTruth.hkb);
    EXPECT_NEAR(std::hypot(r.start[hym_FitSigmai], r.start[hym_FitSigmak]), sigma, 0.2 * sigma);
    EXPECT_NEAR(r.start[hym_FitMs], cpmTruth.ms, 0.05 * cpmTruth.ms);
    // The saturation's median, not the largest |M|, which the noise lifts by
    // a few percent: ms held without a start value is then not biased.
    EXPECT_NEAR(r.start[hym_FitMs], cpmTruth.ms, 0.003 * cpmTruth.ms);
}

// A major loop fixes sigma = sqrt(sigmai^2 + sigmak^2) even where it cannot
// tell its parts apart: sigma comes with an honest error, far below theirs.
TEST(HymFit, GivesTheDeterminedSigma)
{
    const hym_FitData loop = MajorLoop(cpmTruth, 0.01, 150, integration);
    const hym_FitResult r = Hym_Fit(loop, SettingsFor(cpmTruth, integration));
    const double sigma = std::hypot(cpmTruth.sigmai, cpmTruth.sigmak);
    ASSERT_TRUE(r.hasSigma);
    EXPECT_DOUBLE_EQ(r.sigma, std::hypot(r.value[hym_FitSigmai], r.value[hym_FitSigmak]));
    EXPECT_GT(r.sigmaError, 0);
    EXPECT_LT(std::fabs(r.sigma - sigma), 4 * r.sigmaError);
    EXPECT_LT(r.sigmaError, 0.01 * sigma);
    EXPECT_LT(r.sigmaError, 0.1 * std::min(r.error[hym_FitSigmai], r.error[hym_FitSigmak]));
}

// A fit that stops early says so and why, and still gives its best values.
TEST(HymFit, SaysWhyItDidNotConverge)
{
    const hym_FitData loop = MajorLoop(cpmTruth, 0, 150, integration);

    hym_FitSettings limited = SettingsFor(cpmTruth, integration);
    limited.maxIterations = 1;
    hym_FitResult r = Hym_Fit(loop, limited);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 1);
    EXPECT_EQ(r.reason, "iteration limit 1 reached");

    hym_FitSettings bounded = SettingsFor(cpmTruth, integration);
    bounded.parameters[hym_FitHkb].hasUpper = true;
    bounded.parameters[hym_FitHkb].upper = 40;
    r = Hym_Fit(loop, bounded);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.reason, "parameter hkb at its upper bound 40");
    EXPECT_EQ(r.value[hym_FitHkb], 40);

    // Both deviations free: even a loop without noise hardly tells them apart.
    r = Hym_Fit(loop, SettingsFor(cpmTruth, integration));
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.reason, "the data do not determine sigmai and sigmak separately, only sigma = "
                        "sqrt(sigmai^2 + sigmak^2) (sigma in the result): hold one of them at a "
                        "chosen value");

    // sigmai held above the loop's whole sigma (22.4) leaves sigmak nothing.
    hym_FitSettings tooWide = SettingsFor(cpmTruth, integration);
    tooWide.parameters[hym_FitSigmai].fit = false;
    tooWide.parameters[hym_FitSigmai].hasStart = true;
    tooWide.parameters[hym_FitSigmai].start = 25;
    r = Hym_Fit(loop, tooWide);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.reason.rfind("parameter sigmak at its lower bound", 0), 0u) << r.reason;
    EXPECT_NE(r.reason.find(": the held sigmai 25 is not below the data's sigma = "
                            "sqrt(sigmai^2 + sigmak^2), about "),
              std::string::npos)
        << r.reason;

    // cmh on a loop without a reversible part: s goes to 1, which is cpm,
    // and the loop fixes neither zeta nor the split of sigma; all at once.
    hym_FitSettings reversible = SettingsFor(cpmTruth, integration);
    reversible.model = "cmh";
    r = Hym_Fit(loop, reversible);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.reason,
              "parameter s at its upper bound 1: the data show no reversible part; fit the cpm "
              "model instead; the data do not determine sigmai and sigmak separately, only "
              "sigma = sqrt(sigmai^2 + sigmak^2) (sigma in the result): hold one of them at a "
              "chosen value; the data do not determine zeta: hold it at a chosen value");

    // With s held at 1 the reversible part, and so zeta, has no effect.
    const hym_FitData dok = MajorLoop(dokTruth, 0, 100, integration);
    hym_FitSettings held = SettingsFor(dokTruth, integration);
    held.parameters[hym_FitS].fit = false;
    held.parameters[hym_FitS].hasStart = true;
    held.parameters[hym_FitS].start = 1;
    held.parameters[hym_FitSigmai].fit = false;
    r = Hym_Fit(dok, held);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.reason, "the data do not determine zeta: hold it at a chosen value");
    EXPECT_TRUE(std::isinf(r.error[hym_FitZeta]));
    EXPECT_EQ(r.error[hym_FitS], 0);
    EXPECT_FALSE(r.fitted[hym_FitS]);
}

// Held parameters keep their values; the others are fitted around them.
TEST(HymFit, HoldsParametersAtGivenValues)
{
    const hym_FitData data = ReversalCurves(dokTruth, 0, 12, integration);
    hym_FitSettings s = SettingsFor(dokTruth, integration);
    for (int k : {hym_FitS, hym_FitZeta}) {
        s.parameters[k].fit = false;
        s.parameters[k].hasStart = true;
    }
    s.parameters[hym_FitS].start = dokTruth.s;
    s.parameters[hym_FitZeta].start = dokTruth.zeta;
    const hym_FitResult r = Hym_Fit(data, s);
    EXPECT_TRUE(r.converged) << r.reason;
    EXPECT_EQ(r.value[hym_FitS], dokTruth.s);
    EXPECT_EQ(r.value[hym_FitZeta], dokTruth.zeta);
    EXPECT_NEAR(r.value[hym_FitHkb], dokTruth.hkb, 1e-6 * dokTruth.hkb);
    EXPECT_NEAR(r.value[hym_FitSigmai], dokTruth.sigmai, 1e-6 * dokTruth.sigmai);
}

// Readings a fit cannot use: the message names the file, the line and the
// problem.
TEST(HymFit, RefusesDataItCannotFit)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"1 2\n", "data file \"bad.dat\", line 1: expected more readings than the 4 fitted "
                  "parameters but got 1"},
        {"1 2\n2 2\n3 2\n\n2 2\n1 2\n",
         "data file \"bad.dat\", line 6: expected M to vary but it is 2 on every line from 1 "
         "to 6"},
        {"# H M\n1 1\n2 2\n3 3\n4 4\n5 5\n",
         "data file \"bad.dat\", line 6: expected the field to change direction at least "
         "once but it runs one way from line 2 to 6"},
        {"0 0\n0 1\n0 2\n0 3\n0 4\n",
         "data file \"bad.dat\", line 5: expected a field other than 0 on some line"},
        {"1 2 3 4\n", "data file \"bad.dat\", line 1: expected 2 columns (H M, one block per "
                      "branch) or 3 columns (Hr H M) but got 4"},
        {"-1 -1 0\n-1 0 1\n\n-2 -3 1\n-2 0 1\n",
         "data file \"bad.dat\", line 4: expected H at or above the reversal field -2 on "
         "every row of the curve that starts here but got -3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        hym_DataTable table;
        hym_DataError error;
        ASSERT_TRUE(Hym_ReadData(in, "bad.dat", table, error)) << error.Message();
        hym_FitSettings s;
        try {
            Hym_Fit(Hym_FitDataOf(table), s);
            ADD_FAILURE() << "no error";
        } catch (const hym_FitError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(HymFit, RefusesSettingsThatMakeNoSense)
{
    const hym_FitData data = MajorLoop(cpmTruth, 0, 20, integration);
    struct Case {
        void (*set)(hym_FitSettings&);
        const char* message;
    };
    const Case cases[] = {
        {[](hym_FitSettings& s) { s.maxfield = 100; },
         "expected -maxfield above the data's largest |H| 150 but got 100"},
        {[](hym_FitSettings& s) {
             s.parameters[hym_FitHkb].hasStart = true;
             s.parameters[hym_FitHkb].start = -5;
         },
         "expected the start value of \"hkb\" within its bounds 0 and 400 but got -5"},
        {[](hym_FitSettings& s) {
             s.parameters[hym_FitSigmai].hasLower = true;
             s.parameters[hym_FitSigmai].lower = 0;
         },
         "expected a lower bound above 0 for \"sigmai\" but got 0"},
        {[](hym_FitSettings& s) {
             s.parameters[hym_FitMs].hasLower = s.parameters[hym_FitMs].hasUpper = true;
             s.parameters[hym_FitMs].lower = 2;
             s.parameters[hym_FitMs].upper = 1;
         },
         "expected the lower bound of \"ms\" below its upper bound but got 2 and 1"},
        {[](hym_FitSettings& s) {
             s.parameters[hym_FitZeta].hasStart = true;
         },
         "model cpm has no parameter \"zeta\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        hym_FitSettings s = SettingsFor(cpmTruth, integration);
        c.set(s);
        try {
            Hym_Fit(data, s);
            ADD_FAILURE() << "no error";
        } catch (const hym_FitError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The progress callback sees every iteration and can stop the fit.
TEST(HymFit, ProgressCanStopTheFit)
{
    const hym_FitData data = MajorLoop(cpmTruth, 0.01, 60, integration);
    hym_FitSettings s = SettingsFor(cpmTruth, integration);
    std::vector<int> seen;
    s.progress = [&seen](int iteration, double cost, double seconds) {
        EXPECT_GE(cost, 0);
        EXPECT_GE(seconds, 0);
        seen.push_back(iteration);
        return iteration < 2;
    };
    const hym_FitResult r = Hym_Fit(data, s);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.reason, "stopped by the progress callback");
}

// Fits side by side, with traces on: none of their models writes a trace,
// and the switch the other threads see stays on throughout.
TEST(HymFit, ConcurrentFitsLeaveTheTraceSwitchAlone)
{
    const hym_FitData data = MajorLoop(cpmTruth, 0, 60, integration);
    hym_FitSettings settings = SettingsFor(cpmTruth, integration);
    settings.parameters[hym_FitSigmai].fit = false;
    settings.parameters[hym_FitSigmai].hasStart = true;
    settings.parameters[hym_FitSigmai].start = cpmTruth.sigmai;
    settings.maxIterations = 5;
    Hym_SetTraces(true);
    std::atomic<bool> sawOff{false};
    std::atomic<bool> running{true};
    testing::internal::CaptureStderr();
    std::thread watcher([&] {
        while (running) {
            sawOff = sawOff || !Hym_TracesOn();
        }
    });
    std::vector<std::thread> fits;
    for (int k = 0; k < 6; ++k) {
        fits.emplace_back([&] { Hym_Fit(data, settings); });
    }
    for (std::thread& t : fits) {
        t.join();
    }
    running = false;
    watcher.join();
    const std::string traces = testing::internal::GetCapturedStderr();
    const bool on = Hym_TracesOn();
    Hym_SetTraces(false);
    EXPECT_TRUE(on);
    EXPECT_FALSE(sawOff);
    EXPECT_EQ(traces, "");
}

// Every row of the table fits: readings of its model made from its defaults
// give every parameter held an rms of 0, and ms fitted alone (from 0.1% off)
// its value; the result lists exactly the row's parameters.
TEST(HymFit, EveryRowFits)
{
    Hym_SetTraces(false);
    for (const std::string& name : Hym_ModelNames()) {
        SCOPED_TRACE(name);
        const hym_ModelDescriptor* d = Hym_FindModel(name.c_str());
        hym_Parameters truth = d->defaults;
        truth.integration = hym_Integration::Exact;
        const double ms = 2.5;
        if (d->msInModel) {
            truth.ms = ms;
        }
        std::string message;
        std::unique_ptr<hym_ScalarPreisach> m = Hym_MakeModel(*d, truth, &message);
        ASSERT_TRUE(m) << message;
        const double hmax = 0.75 * truth.maxfield;
        Writer w(0);
        if (d->demagnetisedStart) {
            m->ApplyH(truth.maxfield);
            m->ApplyH(-truth.maxfield);
        }
        for (double direction : {1.0, -1.0}) {
            for (int i = 0; i < 101; ++i) {
                const double h = -direction * hmax + direction * 2 * hmax * i / 100;
                m->ApplyH(h);
                const double out = m->GetIrrM() + m->GetRevM();
                w.Row({h}, d->msInModel ? out : ms * out);
            }
            w.Blank();
        }
        hym_FitSettings s;
        s.model = name;
        s.maxfield = truth.maxfield;
        s.interval = truth.interval;
        for (int k = 0; k < hym_FitParameterCount; ++k) {
            s.parameters[k].fit = false;
            s.parameters[k].hasStart = Hym_ModelFits(*d, k);
            s.parameters[k].start =
                k == hym_FitMs ? ms : Hym_ParameterValue(truth, Hym_FitParameterOption(k));
        }
        const hym_FitData data = w.Data();
        hym_FitResult held = Hym_Fit(data, s);
        EXPECT_TRUE(held.converged) << held.reason;
        EXPECT_EQ(held.reason, "every parameter held");
        EXPECT_LT(held.rms, 1e-9 * ms);
        for (int k = 0; k < hym_FitParameterCount; ++k) {
            EXPECT_EQ(held.used[k], Hym_ModelFits(*d, k)) << Hym_FitParameterNames[k];
        }
        s.parameters[hym_FitMs].fit = true;
        s.parameters[hym_FitMs].start = 1.001 * ms;
        hym_FitResult fitted = Hym_Fit(data, s);
        EXPECT_TRUE(fitted.converged) << fitted.reason;
        EXPECT_NEAR(fitted.value[hym_FitMs], ms, 1e-7 * ms) << fitted.reason;
    }
    Hym_SetTraces(true);
}

namespace {

struct JaTruth {
    const char* name;
    double ms, a, k, c, alpha, hmax;
};

// The original paper's steel and a softer material, in A/m.
const JaTruth jaTruths[] = {
    {"paper", 1.6e6, 1100, 400, 0.1, 1.6e-3, 5000},
    {"soft", 1.7e6, 60, 30, 0.3, 8e-5, 1000},
};

// A major loop as an instrument records it after saturating the sample:
// down from hmax and back up, points per branch.
hym_FitData JaLoop(const JaTruth& t, double noise, int points)
{
    hym_Parameters p = Hym_DefaultParameters("ja");
    p.ms = t.ms;
    p.a = t.a;
    p.k = t.k;
    p.c = t.c;
    p.alpha = t.alpha;
    p.maxfield = 4 * t.hmax;
    std::string message;
    std::unique_ptr<hym_ScalarPreisach> m = Hym_MakeModel("ja", p, &message);
    EXPECT_TRUE(m) << message;
    for (double h : {p.maxfield, -p.maxfield, p.maxfield}) {
        m->ApplyH(h);
    }
    Writer w(noise);
    for (double direction : {-1.0, 1.0}) {
        for (int i = 0; i < points; ++i) {
            const double h = -direction * t.hmax + direction * 2 * t.hmax * i / (points - 1);
            m->ApplyH(h);
            w.Row({h}, m->GetIrrM() + m->GetRevM());
        }
        w.Blank();
    }
    return w.Data();
}

}  // namespace

// ja's five parameters fitted back from a major loop, from the start values
// the loop gives: without noise to 1e-6. With 1% noise a fit that says it
// converged has its values within four standard errors and fits no worse
// than the truth; one that did not says why. The noisy fits, the slowest,
// run in the optimised build only.
TEST(HymFit, RecoversJilesAthertonParameters)
{
    Hym_SetTraces(false);
    int recovered = 0;
#ifdef KORVA_SANITIZED
    const std::vector<double> noises = {0.0};
#else
    const std::vector<double> noises = {0.0, 0.01};
#endif
    for (const JaTruth& t : jaTruths) {
        for (double noise : noises) {
            SCOPED_TRACE(std::string(t.name) + " noise " + std::to_string(noise));
            hym_FitSettings s;
            s.model = "ja";
            const hym_FitData data = JaLoop(t, noise, 100);
            const hym_FitResult r = Hym_Fit(data, s);
            const double truth[] = {t.ms, t.a, t.k, t.c, t.alpha};
            const int parameters[] = {hym_FitMs, hym_FitA, hym_FitK, hym_FitC, hym_FitAlpha};
            hym_FitSettings held = s;
            for (int j = 0; j < 5; ++j) {
                const int k = parameters[j];
                EXPECT_TRUE(r.used[k] && r.fitted[k]) << Hym_FitParameterNames[k];
                held.parameters[k].fit = false;
                held.parameters[k].hasStart = true;
                held.parameters[k].start = truth[j];
            }
            std::printf("%s noise %g: converged %d (%s), %d iterations, %.2f s\n", t.name, noise,
                        r.converged, r.reason.c_str(), r.iterations, r.seconds);
            if (!r.converged) {
                EXPECT_GT(noise, 0);
                EXPECT_FALSE(r.reason.empty());
                continue;
            }
            for (int j = 0; j < 5; ++j) {
                const int k = parameters[j];
                SCOPED_TRACE(Hym_FitParameterNames[k]);
                if (noise == 0) {
                    EXPECT_NEAR(r.value[k], truth[j], 1e-6 * truth[j]);
                } else {
                    EXPECT_GT(r.error[k], 0);
                    EXPECT_NEAR(r.value[k], truth[j], 4 * r.error[k]);
                }
            }
            EXPECT_LE(r.rms, Hym_Fit(data, held).rms * (1 + 1e-6) + 1e-6 * t.ms);
            recovered += noise > 0;
        }
    }
    EXPECT_EQ(recovered > 0, noises.size() > 1);
    Hym_SetTraces(true);
}
