// Tests of the cpm, cmh and dok models: values, properties and stderr traces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "hym_cmh.h"
#include "hym_cpm.h"
#include "hym_dok.h"
#include "hym_models.h"

namespace {

using Model = std::unique_ptr<hym_ScalarPreisach>;

Model DefaultCpm() { return Model(new hym_cpm(20, 10, 50, 200, 0.01)); }
Model DefaultCmh() { return Model(new hym_cmh(1, 0.75, 200, 0.01, 20, 10, 50)); }
Model DefaultDok() { return Model(new hym_dok(1, 0.75, 200, 0.1, 20, 10, 50)); }
// sigmai 1, sigmak 0.5, hkb 0.5, maxfield 10, interval 1e-3, zeta 1, s 0.5
Model SmallCmh() { return Model(new hym_cmh(1, 0.5, 10, 1e-3, 1, 0.5, 0.5)); }
Model SmallDok() { return Model(new hym_dok(1, 0.5, 10, 1e-3, 1, 0.5, 0.5)); }

std::string Digits(double v, int digits)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    return text;
}

std::string ThreeDigits(double v) { return Digits(v, 3); }

// Irreversible magnetisation with the model's stderr trace swallowed.
double IrrM(hym_ScalarPreisach& model)
{
    testing::internal::CaptureStderr();
    double m = model.GetIrrM();
    testing::internal::GetCapturedStderr();
    return m;
}

void Apply(hym_ScalarPreisach& model, std::initializer_list<double> fields)
{
    testing::internal::CaptureStderr();
    for (double H : fields) {
        model.ApplyH(H);
    }
    testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(HymCpm, ValuesFromTheStart)
{
    Model model = DefaultCpm();
    testing::internal::CaptureStderr();
    EXPECT_EQ(model->GetIrrM(), -1.0);
    EXPECT_EQ(model->GetRevM(), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "this is the cpm model\n");

    struct Case {
        double H;
        double m;
        double tolerance;
    } const cases[] = {{0, -0.97, 0.01}, {50, 0.0, 0.01}, {199, 1.0, 1e-5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.H);
        Model fresh = DefaultCpm();
        fresh->ApplyH(c.H);
        EXPECT_NEAR(IrrM(*fresh), c.m, c.tolerance);
    }
}

TEST(HymCpm, MirrorSymmetry)
{
    Model down = DefaultCpm();
    Model up = DefaultCpm();
    Apply(*down, {199, 0});
    Apply(*up, {0});
    EXPECT_NEAR(IrrM(*down), -IrrM(*up), 1e-5);
}

TEST(HymCpm, ReturnPointMemory)
{
    Model loop = DefaultCpm();
    Model direct = DefaultCpm();
    Apply(*loop, {100, -50, 50, 120});
    Apply(*direct, {120});
    EXPECT_NEAR(IrrM(*loop), IrrM(*direct), 1e-6);
}

TEST(HymCpm, RepeatedFieldChangesNothing)
{
    Model model = DefaultCpm();
    Apply(*model, {37.5});
    double once = IrrM(*model);
    Apply(*model, {37.5});
    EXPECT_EQ(IrrM(*model), once);
}

TEST(HymModels, CloneIsIndependent)
{
    for (Model (*make)() : {DefaultCpm, DefaultCmh, DefaultDok}) {
        Model model = make();
        Apply(*model, {80, -20});
        Model clone(model->Clone());
        ASSERT_NE(clone, nullptr);
        // Equal fields give equal results: the memory came along.
        for (double H : {60.0, -70.0, 90.0}) {
            Apply(*model, {H});
            Apply(*clone, {H});
            EXPECT_EQ(IrrM(*clone), IrrM(*model));
            EXPECT_EQ(clone->GetRevM(), model->GetRevM());
        }
        // Moving one leaves the other where it was.
        double irrM = IrrM(*clone);
        double revM = clone->GetRevM();
        Apply(*model, {-150});
        EXPECT_EQ(IrrM(*clone), irrM);
        EXPECT_EQ(clone->GetRevM(), revM);
        EXPECT_NE(IrrM(*model), irrM);
    }
}

TEST(HymCmh, SmallParameters)
{
    Model model = SmallCmh();
    testing::internal::CaptureStderr();
    model->ApplyH(1);
    std::string trace = testing::internal::GetCapturedStderr();

    const std::string head = "this is the cpm model\nirrm=";
    ASSERT_EQ(trace.compare(0, head.size(), head), 0) << trace;
    double irrm = 0, am = 0, ap = 0;
    ASSERT_EQ(std::sscanf(trace.c_str() + head.size(), "%lgam=%lgap=%lg", &irrm, &am, &ap), 3)
        << trace;
    char rebuilt[128];
    std::snprintf(rebuilt, sizeof rebuilt, "irrm=%gam=%gap=%g", irrm, am, ap);
    EXPECT_EQ(trace.substr(head.size() - 5), rebuilt);
    EXPECT_EQ(ThreeDigits(am), "1.37");
    EXPECT_EQ(ThreeDigits(ap), "1.63");

    testing::internal::CaptureStderr();
    EXPECT_EQ(ThreeDigits(model->GetRevM()), "-0.112");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ThreeDigits(model->GetIrrM()), "0.0312");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "this is the cmh model\n");
}

TEST(HymCmh, DefaultWeightsAreHuge)
{
    Model model = DefaultCmh();
    Model cpm = DefaultCpm();
    Apply(*model, {10});
    Apply(*cpm, {10});
    EXPECT_EQ(Digits(model->GetRevM(), 2), "-3.6e+86");
    EXPECT_EQ(IrrM(*model), 0.75 * IrrM(*cpm));
}

TEST(HymDok, Values)
{
    struct Case {
        Model (*make)();
        double H;
        const char* irrM;
        const char* revM;
    } const cases[] = {
        {SmallDok, 1, "0.0312", "-0.0413"},
        {DefaultDok, 10, "-0.695", "-0.25"},
        {DefaultDok, 60, "0.259", "0.0863"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.H);
        Model model = c.make();
        testing::internal::CaptureStderr();
        model->ApplyH(c.H);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "this is the cpm model\nthis is the cpm model\nthis is the cpm model\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(ThreeDigits(model->GetIrrM()), c.irrM);
        EXPECT_EQ(ThreeDigits(model->GetRevM()), c.revM);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(HymModels, BeforeFirstField)
{
    for (Model (*make)() : {DefaultCmh, DefaultDok}) {
        Model model = make();
        EXPECT_EQ(IrrM(*model), -0.75);
        EXPECT_EQ(model->GetRevM(), 0.0);
    }
}

TEST(HymModels, ZeroFieldIsFinite)
{
    for (Model (*make)() : {DefaultCmh, DefaultDok, SmallCmh, SmallDok}) {
        Model model = make();
        Apply(*model, {0});
        EXPECT_TRUE(std::isfinite(model->GetRevM()));
        EXPECT_TRUE(std::isfinite(IrrM(*model)));
    }
}

TEST(HymCpm, SaturationIsHistoryFree)
{
    Model straight = DefaultCpm();
    Apply(*straight, {200});
    double saturated = IrrM(*straight);
    EXPECT_NEAR(saturated, 1.0, 1e-5);
    for (double H : {200.0, 1e300, HUGE_VAL}) {
        SCOPED_TRACE(H);
        Model model = DefaultCpm();
        Apply(*model, {120, -30, 60, -250, 10, H});
        EXPECT_EQ(IrrM(*model), saturated);
        // And the model goes on soundly: the same as a fall from saturation.
        Model reference = DefaultCpm();
        Apply(*reference, {200, 0});
        Apply(*model, {0});
        EXPECT_EQ(IrrM(*model), IrrM(*reference));
    }
}

TEST(HymModels, HugeAndNanFieldsFinishPromptly)
{
    const double nan = std::nan("");
    for (Model (*make)() : {DefaultCpm, DefaultCmh, DefaultDok}) {
        Model model = make();
        // Each call costs at most one plane's width; a hang meets the test timeout.
        Apply(*model, {1e300, -1e300, HUGE_VAL, -HUGE_VAL, 30});
        double irrM = IrrM(*model);
        double revM = model->GetRevM();
        EXPECT_TRUE(std::isfinite(irrM));
        Apply(*model, {nan});
        EXPECT_EQ(IrrM(*model), irrM);
        EXPECT_EQ(model->GetRevM(), revM);

        // Below the plane's edge the model reads as negative saturation.
        Model reference = make();
        Apply(*reference, {30});
        EXPECT_NEAR(IrrM(*model), IrrM(*reference), 1e-12);
    }
}

TEST(HymModels, NanTracesNothing)
{
    Model model = DefaultCmh();
    testing::internal::CaptureStderr();
    model->ApplyH(std::nan(""));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(HymMakeModel, SameAsTheConstructors)
{
    struct Case {
        const char* model;
        void (*set)(hym_Parameters&);
        Model direct;
    };
    Case cases[] = {
        {"cpm", [](hym_Parameters&) {}, DefaultCpm()},
        {"cmh", [](hym_Parameters&) {}, DefaultCmh()},
        {"dok", [](hym_Parameters&) {}, DefaultDok()},
        {"cmh",
         [](hym_Parameters& p) {
             p.sigmai = 1, p.sigmak = 0.5, p.hkb = 0.5, p.maxfield = 10, p.interval = 1e-3;
             p.zeta = 1, p.s = 0.5;
         },
         SmallCmh()},
        {"dok",
         [](hym_Parameters& p) {
             p.sigmai = 1, p.sigmak = 0.5, p.hkb = 0.5, p.maxfield = 10, p.interval = 1e-3;
             p.zeta = 1, p.s = 0.5;
         },
         SmallDok()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.model);
        hym_Parameters p = Hym_DefaultParameters(c.model);
        c.set(p);
        std::string message = "not cleared";
        Model made = Hym_MakeModel(c.model, p, &message);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(message, "");
        EXPECT_STREQ(made->Name(), c.model);
        hym_Parameters back = made->Parameters();
        EXPECT_EQ(back.sigmai, p.sigmai);
        EXPECT_EQ(back.sigmak, p.sigmak);
        EXPECT_EQ(back.hkb, p.hkb);
        EXPECT_EQ(back.maxfield, p.maxfield);
        EXPECT_EQ(back.interval, p.interval);
        if (std::string(c.model) != "cpm") {
            EXPECT_EQ(back.s, p.s);
            EXPECT_EQ(back.zeta, p.zeta);
        }
        for (double H : {1.0, -0.5, 0.75}) {
            Apply(*made, {H});
            Apply(*c.direct, {H});
            EXPECT_EQ(IrrM(*made), IrrM(*c.direct));
            EXPECT_EQ(made->GetRevM(), c.direct->GetRevM());
        }
    }
}

TEST(HymMakeModel, RefusesWhatTheCommandsRefuse)
{
    struct Case {
        const char* model;
        void (*set)(hym_Parameters&);
        const char* message;
    } const cases[] = {
        {"cpn", [](hym_Parameters&) {}, "unknown model: cpn"},
        {"cpm", [](hym_Parameters& p) { p.sigmai = 0; },
         "expected a finite number greater than 0 for \"-sigmai\" but got \"0\""},
        {"dok", [](hym_Parameters& p) { p.interval = -0.1; },
         "expected a finite number greater than 0 for \"-interval\" but got \"-0.10000000000000001\""},
        {"cmh", [](hym_Parameters& p) { p.zeta = HUGE_VAL; },
         "expected a finite number for \"-zeta\" but got \"inf\""},
        // cpm has no s: its value is not looked at.
        {"cpm", [](hym_Parameters& p) { p.s = std::nan(""); }, ""},
        {"cpm", [](hym_Parameters& p) { p.maxfield = 1e20; },
         "expected \"-interval\" of at least 2e-09 times \"-maxfield\" (at most 1e+09 "
         "integration steps across the plane) but got \"0.01\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        hym_Parameters p = Hym_DefaultParameters(c.model);
        c.set(p);
        std::string message;
        Model made = Hym_MakeModel(c.model, p, &message);
        EXPECT_EQ(made != nullptr, *c.message == '\0');
        EXPECT_EQ(message, c.message);
    }
}

TEST(HymModels, TracesSwitchOffAndOn)
{
    Model models[] = {DefaultCpm(), DefaultCmh(), DefaultDok()};
    auto traces = [&models] {
        testing::internal::CaptureStderr();
        for (Model& model : models) {
            model->ApplyH(30 + Hym_TracesOn());
            model->GetIrrM();
            model->GetRevM();
        }
        return testing::internal::GetCapturedStderr();
    };
    ASSERT_TRUE(Hym_TracesOn());
    const std::string on = traces();
    EXPECT_NE(on.find("this is the cmh model\n"), std::string::npos) << on;
    Hym_SetTraces(false);
    EXPECT_FALSE(Hym_TracesOn());
    EXPECT_EQ(traces(), "");
    Hym_SetTraces(true);
    EXPECT_EQ(traces().substr(0, 22), "this is the cpm model\n");
}

TEST(HymModels, ResetGivesTheStateOfConstruction)
{
    for (Model (*make)() : {DefaultCpm, DefaultCmh, SmallDok}) {
        Model model = make();
        Model fresh = make();
        Apply(*model, {120, -40, 60, 1e300, -5});
        model->Reset();
        EXPECT_EQ(IrrM(*model), IrrM(*fresh));
        EXPECT_EQ(model->GetRevM(), fresh->GetRevM());
        for (double H : {0.5, 45.0, -3.0}) {
            Apply(*model, {H});
            Apply(*fresh, {H});
            EXPECT_EQ(IrrM(*model), IrrM(*fresh));
            EXPECT_EQ(model->GetRevM(), fresh->GetRevM());
        }
    }
}
