// Kc_Init's process-wide state and its behaviour in interpreters other than
// the global one, where failures are results instead of panics. kc.tcl is
// taken from the source tree through KC_LIBRARY.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <tcl.h>

#include "kc_cmd.h"
#include "kc_init.h"

namespace {

std::string Eval(Tcl_Interp* interp, const char* script)
{
    Tcl_Eval(interp, script);
    return Tcl_GetStringResult(interp);
}

class KcInitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Tcl_FindExecutable(nullptr);
        setenv("KC_LIBRARY", KORVA_KC_LIBRARY_DIR, 1);
        // No display is promised here: a stray toolkit start would fail.
        unsetenv("DISPLAY");
    }

    void SetUp() override { Kc_SetLoadTk(0); }

    // Makes the global interpreter, which the other tests' interpreters
    // are not; the caller deletes it.
    static Tcl_Interp* NewGlobal()
    {
        Tcl_Interp* interp = Tcl_CreateInterp();
        EXPECT_EQ(Kc_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
        EXPECT_EQ(Kc_GlobalInterpreter(), interp);
        return interp;
    }
};

// The interpreter library's own scripts define auto_load.
bool RanTclInit(Tcl_Interp* interp)
{
    return Eval(interp, "llength [info procs auto_load]") == "1";
}

TEST_F(KcInitTest, TheFirstInterpreterIsGlobalUntilDeleted)
{
    EXPECT_EQ(Kc_GlobalInterpreter(), nullptr);
    Tcl_Interp* first = NewGlobal();
    EXPECT_TRUE(RanTclInit(first));

    Tcl_Interp* second = Tcl_CreateInterp();
    ASSERT_EQ(Kc_Init(second), TCL_OK) << Tcl_GetStringResult(second);
    EXPECT_EQ(Kc_GlobalInterpreter(), first);
    EXPECT_FALSE(RanTclInit(second));
    EXPECT_EQ(Eval(second, "package present Kc"), "1.2.0.0");
    Tcl_DeleteInterp(second);
    EXPECT_EQ(Kc_GlobalInterpreter(), first);

    Tcl_DeleteInterp(first);
    EXPECT_EQ(Kc_GlobalInterpreter(), nullptr);

    // The next one takes over, Tcl_Init included.
    Tcl_Interp* third = Tcl_CreateInterp();
    ASSERT_EQ(Kc_Init(third), TCL_OK) << Tcl_GetStringResult(third);
    EXPECT_EQ(Kc_GlobalInterpreter(), third);
    EXPECT_TRUE(RanTclInit(third));
    Tcl_DeleteInterp(third);
    EXPECT_EQ(Kc_GlobalInterpreter(), nullptr);
}

TEST_F(KcInitTest, EachInterpreterGetsTheCommandsProceduresChannelAndValues)
{
    Tcl_Interp* global = NewGlobal();
    Tcl_Interp* interp = Tcl_CreateInterp();
    ASSERT_EQ(Kc_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
    EXPECT_EQ(Eval(interp, "lsort [info commands Kc_*]"),
              "Kc_AppendUniqueReadableDirectory Kc_CommandLine Kc_Config Kc_DirectPathname "
              "Kc_IgnoreSignal Kc_InitScript Kc_LockChannel Kc_Log Kc_MakeNice Kc_ScriptPath "
              "Kc_SetPanicHeader Kc_UnlockChannel Kc_WindowsMessageBox");
    EXPECT_EQ(Eval(interp, "lsort [info procs Kc_*]"),
              "Kc_AppendUniqueReadableDirectory Kc_CommandLine Kc_Config Kc_DirectPathname "
              "Kc_InitScript Kc_Log Kc_ScriptPath");
    EXPECT_EQ(Eval(interp, "expr {{null} in [chan names]}"), "1");
    EXPECT_EQ(Eval(interp, "llength [lsearch -all [[Kc_Config RunPlatform] Keys] compiletime_*]"),
              "15");
    EXPECT_EQ(Eval(interp, "list [info exists config] [info exists msg] $kc_library"),
              "0 0 " KORVA_KC_LIBRARY_DIR);
    Tcl_DeleteInterp(interp);
    Tcl_DeleteInterp(global);
}

TEST_F(KcInitTest, ToolkitAlreadyPresentSkipsTheToolkitStepWhole)
{
    Tcl_Interp* global = NewGlobal();
    Tcl_Interp* interp = Tcl_CreateInterp();
    Eval(interp, "package provide Tk 8.6; set argv {-display :99999 a}; set argc 3");
    Kc_SetLoadTk(1);
    EXPECT_EQ(Kc_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
    EXPECT_EQ(Eval(interp, "list $argv $argc"), "{-display :99999 a} 3");
    Tcl_DeleteInterp(interp);
    Tcl_DeleteInterp(global);
}

TEST_F(KcInitTest, AFailedToolkitStartIsAnErrorAndGivesTheArgumentsBack)
{
    Tcl_Interp* global = NewGlobal();
    Tcl_Interp* interp = Tcl_CreateInterp();
    Eval(interp, "set argv {-display :99999 -tk 1 a -- -sync}");
    Kc_SetLoadTk(0);
    EXPECT_EQ(Kc_Init(interp), TCL_ERROR);
    EXPECT_EQ(std::string(Tcl_GetStringResult(interp)),
              "couldn't connect to display \":99999\"");
    EXPECT_EQ(Kc_LoadTk(), 1);
    EXPECT_EQ(Eval(interp, "list $argv $argc"), "{a -- -sync} 3");
    Tcl_DeleteInterp(interp);
    Tcl_DeleteInterp(global);
}

TEST_F(KcInitTest, AMalformedArgvIsNamedWhenTheToolkitIsWanted)
{
    Tcl_Interp* global = NewGlobal();
    Tcl_Interp* interp = Tcl_CreateInterp();
    Eval(interp, "set argv {-display \"x}");
    Kc_SetLoadTk(1);
    EXPECT_EQ(Kc_Init(interp), TCL_ERROR);
    EXPECT_EQ(std::string(Tcl_GetStringResult(interp)),
              "the variable argv is not a well-formed list: unmatched open quote in list");
    Tcl_DeleteInterp(interp);
    Tcl_DeleteInterp(global);
}

int Echo(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    Tcl_AppendResult(interp, argv[argc - 1], static_cast<char*>(nullptr));
    return TCL_OK;
}

TEST_F(KcInitTest, RegisterCommandCreatesOrNamesTheRefusedCommand)
{
    Tcl_Interp* interp = Tcl_CreateInterp();
    ASSERT_EQ(Kc_RegisterCommand(interp, "kc_echo", Echo), TCL_OK);
    EXPECT_EQ(Eval(interp, "kc_echo a b"), "b");

    // An interpreter being deleted takes no new commands.
    Tcl_Preserve(interp);
    Tcl_DeleteInterp(interp);
    EXPECT_EQ(Kc_RegisterCommand(interp, "kc_late", Echo), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp),
                 "Unable to register command ->kc_late<- with Tcl interpreter");
    Tcl_Release(interp);
}

TEST_F(KcInitTest, EvalInitScriptPassesTwoWordsAtTheGlobalLevel)
{
    Tcl_Interp* interp = Tcl_CreateInterp();
    Eval(interp, "proc Kc_InitScript {pkg ver} {list $pkg $ver [info level]}");
    EXPECT_EQ(Kc_EvalInitScript(interp, "two words", "{1.0 [exit]"), TCL_OK);
    EXPECT_EQ(std::string(Tcl_GetStringResult(interp)), "{two words} \\{1.0\\ \\[exit\\] 1");

    Eval(interp, "proc Kc_InitScript {pkg ver} {error \"no $pkg\"}");
    EXPECT_EQ(Kc_EvalInitScript(interp, "Kc", "1.2.0.0"), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "no Kc");
    Tcl_DeleteInterp(interp);
}

TEST_F(KcInitTest, DeletingAnotherInterpreterAsTheGlobalOnePanics)
{
    EXPECT_DEATH(
        {
            Tcl_Interp* interp = Tcl_CreateInterp();
            Kc_InterpDeleted(nullptr, interp);
        },
        "Global interpreter mismatch!");
}

}  // namespace
