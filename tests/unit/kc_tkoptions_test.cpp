// Tables of command lines for the -tk switch and the toolkit option split,
// run in a bare interpreter (no Tcl_Init, no toolkit).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <tcl.h>

#include "kc_init.h"
#include "kc_tkoptions.h"

namespace {

class TkOptionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tcl_FindExecutable(nullptr); }

    void SetUp() override { interp = Tcl_CreateInterp(); }
    void TearDown() override { Tcl_DeleteInterp(interp); }

    std::string Global(const char* name)
    {
        const char* value = Tcl_GetVar(interp, name, TCL_GLOBAL_ONLY);
        return value != nullptr ? value : "<unset>";
    }

    Tcl_Interp* interp = nullptr;
};

struct SwitchCase {
    const char* argv;
    int loadTkBefore;
    const char* argvAfter;
    const char* argcAfter;
    int loadTkAfter;
};

const SwitchCase kSwitchCases[] = {
    {"-tk 0", 1, "", "0", 0},
    {"-tk 1", 0, "", "0", 1},
    {"a -tk 1 b -tk 0", 1, "a b", "2", 0},                // the last pair wins
    {"-tk 0 -tk 0 -tk 1", 0, "", "0", 1},                 // all pairs go
    {"-tk", 1, "-tk", "1", 1},                            // no value: untouched
    {"x -tk 1 -tk", 0, "x -tk", "2", 1},
    {"-- -tk 0", 1, "-- -tk 0", "3", 1},                  // after "--": not looked at
    {"x -- -tk 1 -console", 0, "x -- -tk 1 -console", "5", 0},
    {"-tk 1 -- -tk 0", 0, "-- -tk 0", "3", 1},
    {"-tk --", 1, "", "0", 0},                            // "--" taken as the value
    {"-tk abc", 1, "", "0", 0},                           // no leading digits
    {"-tk { 7x}", 0, "", "0", 7},                         // atoi: blanks, digits
    {"-tk -3", 0, "", "0", -3},
    {"-tk +2", 0, "", "0", 2},
    {"-tk 99999999999999999999", 0, "", "0", INT_MAX},  // clamped, not undefined
    {"-TK 0 -tk0", 1, "-TK 0 -tk0", "3", 1},              // exact match only
    {"  {a  b}   c  ", 1, "{a  b} c", "2", 1},            // canonical form
    {"", 1, "", "0", 1},
};

TEST_F(TkOptionsTest, TakeTkSwitchTable)
{
    for (const SwitchCase& c : kSwitchCases) {
        SCOPED_TRACE(std::string("argv: ") + c.argv);
        Tcl_SetVar(interp, "argv", c.argv, TCL_GLOBAL_ONLY);
        Tcl_SetVar(interp, "argc", "stale", TCL_GLOBAL_ONLY);
        Kc_SetLoadTk(c.loadTkBefore);
        Kc_TakeTkSwitch(interp);
        EXPECT_EQ(Global("argv"), c.argvAfter);
        EXPECT_EQ(Global("argc"), c.argcAfter);
        EXPECT_EQ(Kc_LoadTk(), c.loadTkAfter);
    }
}

TEST_F(TkOptionsTest, TakeTkSwitchLeavesMissingOrMalformedArgvAlone)
{
    Kc_SetLoadTk(5);
    Kc_TakeTkSwitch(interp);
    EXPECT_EQ(Global("argv"), "<unset>");
    EXPECT_EQ(Global("argc"), "<unset>");

    Tcl_SetVar(interp, "argv", "-tk 0 {", TCL_GLOBAL_ONLY);
    Tcl_SetVar(interp, "argc", "2", TCL_GLOBAL_ONLY);
    Kc_TakeTkSwitch(interp);
    EXPECT_EQ(Global("argv"), "-tk 0 {");
    EXPECT_EQ(Global("argc"), "2");
    EXPECT_EQ(Kc_LoadTk(), 5);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "");
}

TEST_F(TkOptionsTest, TakeTkSwitchReadsTheGlobalArgvFromAProcedure)
{
    Tcl_SetVar(interp, "argv", "-tk 1 a", TCL_GLOBAL_ONLY);
    ASSERT_EQ(Tcl_Eval(interp, "proc p {} {set argv local; set argc 9}; p"), TCL_OK);
    Kc_SetLoadTk(0);
    Kc_TakeTkSwitch(interp);
    EXPECT_EQ(Global("argv"), "a");
    EXPECT_EQ(Kc_LoadTk(), 1);
}

struct SplitCase {
    const char* args;  // null: no argv at all
    const char* tk;
    int tkCount;
    const char* app;
    int appCount;
};

const SplitCase kSplitCases[] = {
    {"-display :0 -console", "-display :0", 2, "-console", 1},
    {"-disp x", "", 0, "-disp x", 2},                          // no abbreviations
    {"-name -sync", "-name -sync", 2, "", 0},                   // a value is a value
    {"-sync word", "-sync", 1, "word", 1},                      // -sync takes none
    {"-sync -sync", "-sync -sync", 2, "", 0},
    {"-geometry", "-geometry", 1, "", 0},                       // value missing
    {"a -use", "-use", 1, "a", 1},
    {"word -- -display x", "", 0, "word -- -display x", 4},
    {"-display x -- -display y", "-display x", 2, "-- -display y", 3},
    {"-- --", "", 0, "-- --", 2},
    {"-colormap new -visual best -use 0x1 -name {my app} a b",
     "-colormap new -visual best -use 0x1 -name {my app}", 8, "a b", 2},
    {"{a b} -display :1 {c d} -geometry 10x10+0+0",
     "-display :1 -geometry 10x10+0+0", 4, "{a b} {c d}", 2},
    {"-Display x -DISPLAY y", "", 0, "-Display x -DISPLAY y", 4},
    {"", "", 0, "", 0},
    {nullptr, "", 0, "", 0},
};

TEST_F(TkOptionsTest, SplitTkOptionsTable)
{
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(std::string("args: ") + (c.args != nullptr ? c.args : "<none>"));
        char* tk = nullptr;
        char* app = nullptr;
        int tkCount = -1;
        int appCount = -1;
        ASSERT_EQ(Kc_SplitTkOptions(interp, c.args, &tk, &tkCount, &app, &appCount), TCL_OK);
        EXPECT_STREQ(tk, c.tk);
        EXPECT_EQ(tkCount, c.tkCount);
        EXPECT_STREQ(app, c.app);
        EXPECT_EQ(appCount, c.appCount);
        Tcl_Free(tk);
        Tcl_Free(app);
    }
}

TEST_F(TkOptionsTest, SplitTkOptionsRejectsAMalformedList)
{
    const char* const malformed[] = {"-display {x", "a \"b", "{a}b"};
    for (const char* args : malformed) {
        SCOPED_TRACE(args);
        Tcl_ResetResult(interp);
        char* tk = nullptr;
        char* app = nullptr;
        int tkCount = -1;
        int appCount = -1;
        EXPECT_EQ(Kc_SplitTkOptions(interp, args, &tk, &tkCount, &app, &appCount), TCL_ERROR);
        EXPECT_EQ(tk, nullptr);
        EXPECT_EQ(app, nullptr);
        EXPECT_EQ(tkCount, -1);
        EXPECT_EQ(appCount, -1);
        EXPECT_NE(std::string(Tcl_GetStringResult(interp)), "");
    }
    Tcl_ResetResult(interp);
    char* tk = nullptr;
    char* app = nullptr;
    int tkCount = 0;
    int appCount = 0;
    Kc_SplitTkOptions(interp, "-display {x", &tk, &tkCount, &app, &appCount);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "unmatched open brace in list");
}

}  // namespace

namespace {

struct ScanCase {
    const char* words;  // a list text, split into the argument words
    const char* information;
    bool tkGiven;
    int tkSwitch;
    bool displayGiven;
    bool consoleGiven = false;
};

const ScanCase kScanCases[] = {
    {"", nullptr, false, 0, false},
    {"-help", "-help", false, 0, false},
    {"-display :0 -help", "-help", false, 0, true},     // anywhere among the options
    {"-name x -version", "-version", false, 0, false},
    {"-foo -version -help", "-version", false, 0, false},  // the first one counts
    {"-name -help", nullptr, false, 0, false},          // the value of -name
    {"-tk -help", nullptr, true, 0, false},             // the value of -tk
    {"-- -help", nullptr, false, 0, false},             // an argument after "--"
    {"-tk 0 -tk 1", nullptr, true, 1, false},
    {"-tk 0 -- -tk 1", nullptr, true, 0, false},
    {"-tk -1", nullptr, true, -1, false},
    {"-name -tk 1 -display", nullptr, true, 1, false},  // -tk pairs go first: -display is a value
    {"-sync -help", "-help", false, 0, false},          // -sync takes no value
    {"-name x -console", nullptr, false, 0, false, true},
    {"-name -console", nullptr, false, 0, false, false},  // the value of -name
    {"-- -console", nullptr, false, 0, false, false},     // an argument after "--"
};

TEST(ScanOptions, Table)
{
    for (const ScanCase& c : kScanCases) {
        SCOPED_TRACE(c.words);
        int count = 0;
        const char** words = nullptr;
        ASSERT_EQ(Tcl_SplitList(nullptr, c.words, &count, &words), TCL_OK);
        Kc_OptionScan scan = Kc_ScanOptions(count, words);
        if (c.information == nullptr) {
            EXPECT_EQ(scan.information, nullptr);
        } else {
            ASSERT_NE(scan.information, nullptr);
            EXPECT_STREQ(scan.information, c.information);
        }
        EXPECT_EQ(scan.tkGiven, c.tkGiven);
        EXPECT_EQ(scan.tkSwitch, c.tkSwitch);
        EXPECT_EQ(scan.displayGiven, c.displayGiven);
        EXPECT_EQ(scan.consoleGiven, c.consoleGiven);
        Tcl_Free(reinterpret_cast<char*>(words));
    }
}

}  // namespace
