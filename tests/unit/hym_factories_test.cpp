// Tests of the model factories' option parsing and value checks.
#include <gtest/gtest.h>

#include <tcl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hym_factories.h"
#include "hym_models.h"
#include "hym_cmh.h"
#include "hym_cpm.h"
#include "hym_dok.h"

namespace {

using Factory = hym_ScalarPreisach* (*)(Tcl_Interp*, int, const char**);

struct Result {
    bool made;
    std::string message;
};

class HymFactories : public testing::Test {
protected:
    void SetUp() override { interp = Tcl_CreateInterp(); }
    void TearDown() override { Tcl_DeleteInterp(interp); }

    // Runs the factory on "hym_scalar New m <model> options..."
    Result Run(Factory factory, std::vector<const char*> options)
    {
        std::vector<const char*> argv = {"hym_scalar", "New", "m", "model"};
        argv.insert(argv.end(), options.begin(), options.end());
        int argc = static_cast<int>(argv.size());
        argv.push_back(nullptr);
        Tcl_ResetResult(interp);
        std::unique_ptr<hym_ScalarPreisach> model(factory(interp, argc, argv.data()));
        return {model != nullptr, Tcl_GetStringResult(interp)};
    }

    Tcl_Interp* interp = nullptr;
};

}  // namespace

TEST_F(HymFactories, ParseTable)
{
    struct Case {
        Factory factory;
        std::vector<const char*> options;
        const char* message;  // empty: the model is made
    } const cases[] = {
        {Hym_NewCpm, {}, ""},
        {Hym_NewCpm, {"-hkb", "-30", "-hkb", "1d2", "-sigmai", "5", "-maxfield", "300"}, ""},
        {Hym_NewCpm, {"-zeta", "2"}, "unknown option \"zeta\""},
        {Hym_NewCmh, {"-zeta", "1.5", "-s", "0.5"}, ""},
        {Hym_NewCmh, {"-zeta", "2", "-s", "0.5"},
         "expected \"-zeta\" of magnitude at most 1.88293 for cmh with \"-sigmai\" 20 (beyond "
         "it the reversible weights exp(sigmai^2*zeta^2/2) overflow) but got \"2\""},
        {Hym_NewDok, {"-zeta", "0", "-s", "-1"}, ""},
        {Hym_NewCpm, {"-"}, "unknown option \"\""},
        {Hym_NewCpm, {"5"}, "expected option but got \"5\""},
        {Hym_NewCpm, {"-sigmaj", "4"}, "expected option but got \"4\""},
        {Hym_NewCpm, {"-sigma", "5"}, "expected option but got \"5\""},
        {Hym_NewCpm, {"-s", "-interval", "1"}, ""},
        {Hym_NewCpm, {"-hkb", "text"}, ""},
        {Hym_NewCpm, {"-hkb"}, "value for \"-hkb\" missing"},
        {Hym_NewDok, {"-s", "1", "-zeta"}, "value for \"-zeta\" missing"},
        {Hym_NewCpm, {"-sigmai", "0"},
         "expected a finite number greater than 0 for \"-sigmai\" but got \"0\""},
        {Hym_NewCpm, {"-sigmak", "-1"},
         "expected a finite number greater than 0 for \"-sigmak\" but got \"-1\""},
        {Hym_NewCmh, {"-interval", "abc"},
         "expected a finite number greater than 0 for \"-interval\" but got \"abc\""},
        {Hym_NewDok, {"-maxfield", "inf"},
         "expected a finite number greater than 0 for \"-maxfield\" but got \"inf\""},
        {Hym_NewCpm, {"-hkb", "nan"}, "expected a finite number for \"-hkb\" but got \"nan\""},
        {Hym_NewCmh, {"-s", "1d400"}, "expected a finite number for \"-s\" but got \"1d400\""},
        {Hym_NewDok, {"-zeta", "-inf"}, "expected a finite number for \"-zeta\" but got \"-inf\""},
        {Hym_NewCpm, {"-maxfield", "1e20"},
         "expected \"-interval\" of at least 2e-09 times \"-maxfield\" (at most 1e+09 "
         "integration steps across the plane) but got \"0.01\""},
        {Hym_NewCpm, {"-maxfield", "5", "-interval", "1e-8"}, ""},
        {Hym_NewCmh, {"-maxfield", "1000", "-interval", "1.9999999e-6"},
         "expected \"-interval\" of at least 2e-09 times \"-maxfield\" (at most 1e+09 "
         "integration steps across the plane) but got \"1.9999999e-6\""},
        {Hym_NewCpm, {"-maxfield", "9e307", "-interval", "1e300"},
         "expected \"-maxfield\" of at most 8.98846e+307 (half the largest double) but "
         "got \"9e307\""},
        // The limit quoted is accepted.
        {Hym_NewCpm, {"-maxfield", "8.98846e+307", "-interval", "1e300"}, ""},
        // Deviations whose squares would overflow or vanish.
        {Hym_NewCpm, {"-sigmai", "1e160"},
         "expected \"-sigmai\" between 1e-150 and 1e+150 but got \"1e160\""},
        {Hym_NewDok, {"-sigmai", "1e-200", "-sigmak", "1e-200"},
         "expected \"-sigmai\" between 1e-150 and 1e+150 but got \"1e-200\""},
        {Hym_NewCmh, {"-sigmak", "1.1e150"},
         "expected \"-sigmak\" between 1e-150 and 1e+150 but got \"1.1e150\""},
        {Hym_NewCpm, {"-sigmai", "1e150", "-sigmak", "1e-150", "-maxfield", "1e10",
                      "-interval", "100"}, ""},
        // cmh's weights exp(sigmai^2 zeta^2 / 2): the default 0.5 e^200 is kept.
        {Hym_NewCmh, {}, ""},
        {Hym_NewCmh, {"-sigmai", "40"},
         "expected \"-sigmai\" of magnitude at most 37.6587 for cmh with \"-zeta\" 1 (beyond it "
         "the reversible weights exp(sigmai^2*zeta^2/2) overflow) but got \"40\""},
        {Hym_NewCmh, {"-sigmai", "37.6587"}, ""},
        {Hym_NewCmh, {"-zeta", "1e300"},
         "expected \"-zeta\" of magnitude at most 1.88293 for cmh with \"-sigmai\" 20 (beyond "
         "it the reversible weights exp(sigmai^2*zeta^2/2) overflow) but got \"1e300\""},
        {Hym_NewCmh, {"-zeta", "-1.88293"}, ""},
        {Hym_NewDok, {"-sigmai", "40", "-zeta", "1e300"}, ""},
        {Hym_NewCmh, {"-s", "1e300"},
         "expected \"-s\" between -1.24391e+221 and 1.24391e+221 for cmh with \"-sigmai\" 20 and "
         "\"-zeta\" 1 (beyond them the reversible part overflows) but got \"1e300\""},
        {Hym_NewCmh, {"-s", "-1.24391e+221"}, ""},
        {Hym_NewCmh, {"-sigmai", "37.6587", "-s", "2"}, ""},
        {Hym_NewCmh, {"-sigmai", "37.6587", "-s", "2.01"},
         "expected \"-s\" between -0.000723129 and 2.00072 for cmh with \"-sigmai\" 37.6587 and "
         "\"-zeta\" 1 (beyond them the reversible part overflows) but got \"2.01\""},
        // A midpoint step wider than 1e300 deviations overflows; exact has none.
        {Hym_NewCpm, {"-sigmai", "1e-150", "-sigmak", "1e-150", "-maxfield", "1e300",
                      "-interval", "1e292"},
         "expected \"-interval\" of at most 1e+300 times sqrt(sigmai^2+sigmak^2) for midpoint "
         "integration (a wider step overflows) but got \"1e292\""},
        {Hym_NewCpm, {"-sigmai", "1e-150", "-sigmak", "1e-150", "-maxfield", "1e300",
                      "-interval", "1e292", "-integration", "exact"}, ""},
    };
    for (const Case& c : cases) {
        std::string args;
        for (const char* o : c.options) {
            args += std::string(o) + " ";
        }
        SCOPED_TRACE(args);
        Result r = Run(c.factory, c.options);
        EXPECT_EQ(r.made, *c.message == '\0');
        EXPECT_EQ(r.message, c.message);
    }
}

TEST_F(HymFactories, ValuesReachTheModel)
{
    struct Case {
        Factory factory;
        std::vector<const char*> options;
        hym_ScalarPreisach* direct;
    } const cases[] = {
        {Hym_NewCpm, {}, new hym_cpm(20, 10, 50, 200, 0.01)},
        {Hym_NewCpm, {"-hkb", "1d2", "-sigmak", "5", "-interval", "0.1"},
         new hym_cpm(20, 5, 100, 200, 0.1)},
        {Hym_NewCmh, {}, new hym_cmh(1, 0.75, 200, 0.01, 20, 10, 50)},
        {Hym_NewCmh, {"-s", "0.5", "-zeta", "0.1", "-maxfield", "150"},
         new hym_cmh(0.1, 0.5, 150, 0.01, 20, 10, 50)},
        {Hym_NewDok, {}, new hym_dok(1, 0.75, 200, 0.1, 20, 10, 50)},
        {Hym_NewDok, {"-sigmai", "2", "-hkb", "3", "-interval", "0.01"},
         new hym_dok(1, 0.75, 200, 0.01, 2, 10, 3)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<hym_ScalarPreisach> direct(c.direct);
        std::vector<const char*> argv = {"hym_scalar", "New", "m", "model"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        int argc = static_cast<int>(argv.size());
        argv.push_back(nullptr);
        std::unique_ptr<hym_ScalarPreisach> made(c.factory(interp, argc, argv.data()));
        ASSERT_NE(made, nullptr);
        testing::internal::CaptureStderr();
        for (double H : {60.0, -20.0}) {
            made->ApplyH(H);
            direct->ApplyH(H);
            EXPECT_EQ(made->GetIrrM(), direct->GetIrrM());
            EXPECT_EQ(made->GetRevM(), direct->GetRevM());
        }
        testing::internal::GetCapturedStderr();
    }
}

// Every row of the table parses the options it lists: each given as text
// reaches the model, and the factory's model is the row's.
TEST_F(HymFactories, EveryRowParsesItsOptions)
{
    for (const std::string& name : Hym_ModelNames()) {
        SCOPED_TRACE(name);
        const hym_ModelDescriptor* d = Hym_FindModel(name.c_str());
        ASSERT_NE(d, nullptr);
        std::vector<std::string> words;
        hym_Parameters expected = d->defaults;
        for (const hym_Option* o = d->options; *o != hym_Option::Count; ++o) {
            // Nudged from the default, so a value left at its default would show.
            double& value = Hym_ParameterValue(expected, *o);
            value = value * 0.96875;
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", value);
            words.push_back(std::string("-") + Hym_OptionName(*o));
            words.push_back(text);
        }
        std::vector<const char*> argv = {"hym_scalar", "New", "m", name.c_str()};
        for (const std::string& w : words) {
            argv.push_back(w.c_str());
        }
        int argc = static_cast<int>(argv.size());
        argv.push_back(nullptr);
        Tcl_ResetResult(interp);
        std::unique_ptr<hym_ScalarPreisach> made(Hym_NewModel(*d, interp, argc, argv.data()));
        ASSERT_NE(made, nullptr) << Tcl_GetStringResult(interp);
        EXPECT_STREQ(made->Name(), d->name);
        const hym_Parameters back = made->Parameters();
        for (const hym_Option* o = d->options; *o != hym_Option::Count; ++o) {
            EXPECT_EQ(Hym_ParameterValue(back, *o), Hym_ParameterValue(expected, *o))
                << Hym_OptionName(*o);
        }
        // -x starts no option of any model.
        const char* bad[] = {"hym_scalar", "New", "m", name.c_str(), "-x", "1", nullptr};
        Tcl_ResetResult(interp);
        EXPECT_EQ(Hym_NewModel(*d, interp, 6, bad), nullptr);
        EXPECT_STREQ(Tcl_GetStringResult(interp), "unknown option \"x\"");
    }
}
