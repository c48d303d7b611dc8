// Tests of the class-tagged reports and TkMessage.
//
// The messages unit is linked here with the rest of the base library, and
// this file sets the global interpreter it asks for: a real Tcl interpreter
// whose Kc_Log is a recording command, or none at all for the backlog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <tcl.h>

#include "kc_messages.h"
#include "kc_state.h"
#include "literal_regex.h"

namespace {

const ClassDoc test_doc("Nb_DString", "KORVA maintainers", "2.0.0", "Jan-1998");

const char expected_fatal[] =
    "Fatal error occurred in Nb_DString::Dup(const char *) (File F, line 90)\n"
    "Class revision/date: 2.0.0/Jan-1998\n"
    "Class maintainer: KORVA maintainers\n"
    "ERROR: Null pointer passed (cptr)";

// What Kc_Log was called with, and what it answers.
struct LogRecorder {
    std::vector<std::vector<std::string>> calls;
    std::string reply = "0";
    int code = TCL_OK;
    bool echo = false;  // also write each message to stderr
};

int RecordingLog(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    auto* recorder = static_cast<LogRecorder*>(clientData);
    recorder->calls.emplace_back(argv, argv + argc);
    if (recorder->echo && argc == 4) {
        std::fprintf(stderr, "[%s|%s]", argv[2], argv[3]);
        std::fflush(stderr);
    }
    Tcl_SetResult(interp, const_cast<char*>(recorder->reply.c_str()), TCL_VOLATILE);
    return recorder->code;
}

class ReportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tcl_FindExecutable(nullptr); }

    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        interp = Tcl_CreateInterp();
        Tcl_CreateCommand(interp, "Kc_Log", RecordingLog, &recorder, nullptr);
        Kc_SetGlobalInterpreter(interp);
    }

    void TearDown() override
    {
        Kc_SetGlobalInterpreter(nullptr);
        Tcl_DeleteInterp(interp);
    }

    // The one message that reached Kc_Log, checked to be a well-formed call.
    std::string OnlyMessage(const char* type)
    {
        EXPECT_EQ(recorder.calls.size(), 1u);
        if (recorder.calls.size() != 1 || recorder.calls[0].size() != 4) {
            ADD_FAILURE() << "Kc_Log was not called once with 3 arguments";
            return "";
        }
        const std::vector<std::string>& call = recorder.calls[0];
        EXPECT_EQ(call[0], "Kc_Log");
        EXPECT_EQ(call[1], "Log");
        EXPECT_EQ(call[3], type);
        return call[2];
    }

    Tcl_Interp* interp = nullptr;
    LogRecorder recorder;
};

using ReportDeathTest = ReportTest;

// Every report is done with no global interpreter: the backlog path.
class BacklogDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        Kc_SetGlobalInterpreter(nullptr);
    }
};

// Inside a death test's child an assertion cannot report; a broken
// expectation there spoils the child's stderr instead, which the exact
// match then rejects.
void ChildCheck(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
    }
}

using TaggedReport = int (*)(const char*, const ClassDoc&, const char*, int, const char*, ...);

}  // namespace

TEST_F(ReportTest, TaggedHeadingsAndTypes)
{
    struct Case {
        TaggedReport report;
        const char* heading;
        const char* type;
    };
    const Case cases[] = {
        {NonFatalError, "Nonfatal error occurred in Nb_DString::Dup(const char *) (File F, line 90)\n"
                        "Class revision/date: 2.0.0/Jan-1998\nClass maintainer: KORVA maintainers\n"
                        "WARNING: ",
         "warning"},
        {ClassMessage, "Message from Nb_DString::Dup(const char *) (File F, line 90)\n"
                       "Class revision/date: 2.0.0/Jan-1998\nClass maintainer: KORVA maintainers\n\n",
         "info"},
        {ClassDebugInfo, "Debug info from Nb_DString::Dup(const char *) (File F, line 90)\n"
                         "Class revision/date: 2.0.0/Jan-1998\nClass maintainer: KORVA maintainers\n\n",
         "debug"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        recorder.calls.clear();
        recorder.reply = "17";
        int result = c.report("Dup(const char *)", test_doc, "F", 90, "Null pointer passed (%s)", "cptr");
        EXPECT_EQ(result, 17);
        EXPECT_EQ(OnlyMessage(c.type), std::string(c.heading) + "Null pointer passed (cptr)");
    }
}

TEST_F(ReportTest, PlainReportsCarryTheMessageAlone)
{
    recorder.reply = "3";
    EXPECT_EQ(PlainWarning("disk %d%% full", 90), 3);
    EXPECT_EQ(OnlyMessage("warning"), "disk 90% full");

    recorder.calls.clear();
    EXPECT_EQ(PlainInfo("%s=%g", "x", 0.5), 3);
    EXPECT_EQ(OnlyMessage("info"), "x=0.5");
}

TEST_F(ReportTest, ResultOfKcLogReadAsAnInteger)
{
    struct Case {
        const char* reply;
        int code;
        int result;
    };
    const Case cases[] = {
        {"42", TCL_OK, 42},     {"-3", TCL_OK, -3},        {"", TCL_OK, 0},
        {"abc", TCL_OK, 0},     {"7 apples", TCL_OK, 7},   {" 12", TCL_OK, 12},
        {"99999999999", TCL_OK, 2147483647},
        // A failing log command is ignored; its message is read like any result.
        {"5 went wrong", TCL_ERROR, 5}, {"bad", TCL_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        recorder.reply = c.reply;
        recorder.code = c.code;
        EXPECT_EQ(PlainWarning("m"), c.result);
    }
}

TEST_F(ReportTest, ScriptCharactersInAMessageAreNeverRun)
{
    Tcl_SetVar(interp, "secret", "value", TCL_GLOBAL_ONLY);
    const char* const messages[] = {
        "{[set ran 1]} $secret",
        "} [set ran 1] {",
        "unbalanced { brace",
        "close } first",
        "trailing backslash \\",
        "\\} \\{ \\[set ran 1\\] \\$secret",
        "$secret[set ran 1]${secret}",
        "line one\nline two\n[set ran 1]",
        "# not a comment; set ran 1",
        "",
    };
    for (const char* message : messages) {
        SCOPED_TRACE(message);
        recorder.calls.clear();
        PlainWarning("%s", message);
        EXPECT_EQ(OnlyMessage("warning"), message);
        EXPECT_EQ(Tcl_GetVar(interp, "ran", TCL_GLOBAL_ONLY), nullptr);
    }
}

TEST_F(ReportTest, MessagePassesTkMessageUnformatted)
{
    EXPECT_EQ(TkMessage(MessageType::Info, "100% %s %d %n", 0), 0);
    EXPECT_EQ(OnlyMessage("info"), "100% %s %d %n");
}

TEST_F(ReportTest, UnknownTypeIsLoggedAsAPanicNamingIt)
{
    recorder.reply = "8";
    EXPECT_EQ(TkMessage(static_cast<MessageType>(7), "x", 0), 8);
    EXPECT_EQ(OnlyMessage("panic"),
              "Unknown MessageType (7) detected in TkMessage(); Associated message: x");

    recorder.calls.clear();
    TkMessage(static_cast<MessageType>(0xffffffffu), "{y", 0);
    EXPECT_EQ(OnlyMessage("panic"),
              "Unknown MessageType (-1) detected in TkMessage(); Associated message: {y");
}

TEST_F(ReportTest, MessagesAreCutTo4095Characters)
{
    const std::string heading =
        "Nonfatal error occurred in Nb_DString::Dup(const char *) (File F, line 90)\n"
        "Class revision/date: 2.0.0/Jan-1998\nClass maintainer: KORVA maintainers\nWARNING: ";
    struct Case {
        std::size_t length;
        std::size_t kept;
    };
    const Case cases[] = {{5000, 4095}, {4096, 4095}, {4095, 4095}, {4094, 4094}, {10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');

        recorder.calls.clear();
        PlainWarning("%s", text.c_str());
        EXPECT_EQ(OnlyMessage("warning"), text.substr(0, c.kept));

        // Heading and message together.
        recorder.calls.clear();
        NonFatalError("Dup(const char *)", test_doc, "F", 90, "%s", text.c_str());
        std::string expected = heading + text;
        expected.resize(std::min(expected.size(), std::size_t{4095}));
        EXPECT_EQ(OnlyMessage("warning"), expected);
    }

    // A heading that alone fills the buffer leaves no room for the message.
    recorder.calls.clear();
    const std::string method(5000, 'm');
    NonFatalError(method.c_str(), test_doc, "F", 90, "lost");
    std::string message = OnlyMessage("warning");
    EXPECT_EQ(message.size(), 4095u);
    EXPECT_EQ(message.find("lost"), std::string::npos);
}

TEST_F(ReportTest, ResultAndErrorStateOfTheInterpreterSurvive)
{
    Tcl_SetResult(interp, const_cast<char*>("partial result"), TCL_VOLATILE);
    recorder.reply = "12";
    recorder.code = TCL_ERROR;
    EXPECT_EQ(PlainWarning("note"), 12);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "partial result");
}

TEST_F(ReportTest, WithoutKcLogTheReportIsIgnored)
{
    Tcl_DeleteCommand(interp, "Kc_Log");
    EXPECT_EQ(PlainWarning("nobody listens"), 0);
    EXPECT_EQ(ClassMessage("m", test_doc, "F", 1, "nor here"), 0);
}

TEST_F(ReportDeathTest, FatalErrorLogsAPanicThenExitsWithOne)
{
    recorder.echo = true;
    EXPECT_EXIT(FatalError(-1, "Dup(const char *)", test_doc, "F", 90, "Null pointer passed (cptr)"),
                ::testing::ExitedWithCode(1),
                LiteralRegex(std::string("[") + expected_fatal + "|panic]"));
    EXPECT_EXIT(PlainError(7, "gone: %s", "{x}"), ::testing::ExitedWithCode(1),
                LiteralRegex("[gone: {x}|panic]"));
}

TEST_F(ReportDeathTest, LogCommandMayEndTheProcessFirst)
{
    ASSERT_EQ(Tcl_Eval(interp, "proc Kc_Log {args} {exit 3}"), TCL_OK);
    EXPECT_EXIT(FatalError(-1, "m", test_doc, "F", 1, "x"), ::testing::ExitedWithCode(3), "");
}

TEST_F(BacklogDeathTest, FatalErrorPrintsTheBacklogAndExitsWithItsCode)
{
    EXPECT_EXIT(FatalError(-1, "Dup(const char *)", test_doc, "F", 90, "Null pointer passed (cptr)"),
                ::testing::ExitedWithCode(255),
                LiteralRegex(std::string("Kc_Log Log {") + expected_fatal +
                             "} panic\n\nFATAL ERROR\n"));
}

TEST_F(BacklogDeathTest, EarlierMessagesArePrintedOldestFirst)
{
    auto run = [] {
        PlainInfo("a");
        PlainError(1, "b");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1),
                LiteralRegex("Kc_Log Log a info\nKc_Log Log b panic\n\nFATAL ERROR\n"));
}

TEST_F(BacklogDeathTest, BacklogKeepsTextsAndTypesUnchanged)
{
    auto run = [] {
        ChildCheck(TkMessage(static_cast<MessageType>(7), "x", 0) == -1, "type 7");
        ChildCheck(TkMessage(MessageType::Debug, "50% {[exit 9]}", 0) == -1, "debug");
        ChildCheck(PlainWarning("w") == -1, "warning");
        ChildCheck(NonFatalError("m", test_doc, "F", 2, "n") == -1, "nonfatal");
        TkMessage(MessageType::Panic, "end", 4);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(4),
                LiteralRegex("Kc_Log Log {Unknown MessageType (7) detected in TkMessage(); "
                             "Associated message: x} panic\n"
                             "Kc_Log Log {50% {[exit 9]}} debug\n"
                             "Kc_Log Log w warning\n"
                             "Kc_Log Log {Nonfatal error occurred in Nb_DString::m (File F, line 2)\n"
                             "Class revision/date: 2.0.0/Jan-1998\n"
                             "Class maintainer: KORVA maintainers\nWARNING: n} warning\n"
                             "Kc_Log Log end panic\n\nFATAL ERROR\n"));
}

TEST_F(BacklogDeathTest, BackloggedMessagesNeverReachKcLog)
{
    auto run = [] {
        PlainInfo("early");
        Tcl_FindExecutable(nullptr);
        Tcl_Interp* interp = Tcl_CreateInterp();
        LogRecorder recorder;
        Tcl_CreateCommand(interp, "Kc_Log", RecordingLog, &recorder, nullptr);
        Kc_SetGlobalInterpreter(interp);
        PlainInfo("late");
        Kc_SetGlobalInterpreter(nullptr);
        // Only the message made while the interpreter existed reached it.
        ChildCheck(recorder.calls.size() == 1 && recorder.calls[0].size() == 4 &&
                       recorder.calls[0][2] == "late",
                   "only the late message reached Kc_Log");
        PlainError(1, "end");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1),
                LiteralRegex("Kc_Log Log early info\nKc_Log Log end panic\n\nFATAL ERROR\n"));
}

TEST(MessageTypes, CodesAndRecord)
{
    EXPECT_EQ(static_cast<unsigned int>(MessageType::Debug), 0u);
    EXPECT_EQ(static_cast<unsigned int>(MessageType::Info), 1u);
    EXPECT_EQ(static_cast<unsigned int>(MessageType::Warning), 2u);
    EXPECT_EQ(static_cast<unsigned int>(MessageType::Panic), 3u);

    static const char name[] = "Kc_TimeVal";
    ClassDoc doc(name, kc_class_maintainer, "1.0.0", "May-1998");
    EXPECT_EQ(doc.classname, name);
    EXPECT_STREQ(doc.maintainer, "KORVA maintainers");
    EXPECT_STREQ(doc.revision, "1.0.0");
    EXPECT_STREQ(doc.revdate, "May-1998");
}
