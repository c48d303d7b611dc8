// The Nb routines that fall back on the global interpreter when they are
// given none: file-name translation, opening, and the random routine's
// first seed from "clock clicks".
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <tcl.h>

#include "kc_init.h"
#include "nb_dstring.h"
#include "nb_unifrand.h"
#include "nb_util.h"
#include "temp_home.h"

namespace {

// Kc_Init makes the first interpreter it runs in the global one.
class NbWithGlobalInterpreter : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Tcl_FindExecutable(nullptr);
        setenv("KC_LIBRARY", KORVA_KC_LIBRARY_DIR, 1);
        Kc_SetLoadTk(0);
        interp = Tcl_CreateInterp();
        initCode = Kc_Init(interp);
    }

    void SetUp() override
    {
        ASSERT_EQ(initCode, TCL_OK) << Tcl_GetStringResult(interp);
        ASSERT_EQ(Kc_GlobalInterpreter(), interp);
    }

    // Replaces the interpreter's clock command by one running body.
    static void StubClock(const char* body)
    {
        const std::string script = std::string("rename clock {}; proc clock {args} {") + body + "}";
        if (Tcl_Eval(interp, script.c_str()) != TCL_OK) {
            std::fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
            std::exit(2);
        }
    }

    static Tcl_Interp* interp;
    static int initCode;
    TempHome temp;
    const std::string& home = temp.home;
    const std::string& file = temp.file;
};

Tcl_Interp* NbWithGlobalInterpreter::interp = nullptr;
int NbWithGlobalInterpreter::initCode = TCL_ERROR;

TEST_F(NbWithGlobalInterpreter, TranslationUsesTheGlobalInterpreter)
{
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"~/data.txt", home + "/data.txt"},
        {"~", home},
        {"a/b", "a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Nb_DString name(c.name);
        Nb_TranslateFileName(name);
        EXPECT_EQ(std::string(name.GetStr()), c.expected);
        Nb_DString again(c.name);
        Nb_TranslateFileName(nullptr, again);
        EXPECT_EQ(std::string(again.GetStr()), c.expected);
    }
}

TEST_F(NbWithGlobalInterpreter, FOpenExpandsALeadingTilde)
{
    std::FILE* in = Nb_FOpen("~/data.txt", "r");
    ASSERT_NE(in, nullptr);
    char line[16] = "";
    EXPECT_NE(std::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "hello\n");
    std::fclose(in);
    EXPECT_EQ(Nb_FOpen("~/missing.txt", "r"), nullptr);
}

// The first call of a process seeds from the global interpreter's clock; a
// re-executed child starts with the routine unseeded.
TEST_F(NbWithGlobalInterpreter, FirstCallSeedsFromClockClicks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 26147 is the first value after the hundred discarded from seed 12345.
    EXPECT_EXIT(
        {
            StubClock("return 12345");
            // The command that draws keeps the result it had built.
            Tcl_SetObjResult(interp, Tcl_NewStringObj("half done", -1));
            const double first = Nb_UnifRand(0);
            std::fprintf(stderr, "first=%.17g\n", first);
            bool kept = std::string(Tcl_GetStringResult(interp)) == "half done";
            std::exit(first == 26147.0 / 32767 && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A failing clock leaves an error text, which reads as the seed 0.
    EXPECT_EXIT(
        {
            StubClock("error {no clock here}");
            const double first = Nb_UnifRand(0);
            std::fprintf(stderr, "first=%.17g\n", first);
            std::exit(first == 24167.0 / 32767 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
