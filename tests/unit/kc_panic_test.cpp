// Tests of the panic handling: the cut of panic texts, the header, the
// error box text, and panics ending the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tcl.h>

#include "kc_panic.h"
#include "kc_platform.h"
#include "literal_regex.h"

namespace {

const std::string kMarker = "(message truncated)";

std::string Lines(int count, const std::string& line = "line")
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line + std::to_string(i) + "\n";
    }
    return text;
}

struct TruncateCase {
    const char* what;
    std::string text;
    int lineLimit;
    unsigned bufferSize;
    std::string expected;
};

TEST(TruncateMessage, CutsAtLineLimitOrMarkerRoom)
{
    const std::string twenty = Lines(20);
    const std::string longest(4076, 'x');
    const TruncateCase cases[] = {
        {"empty", "", 20, 4096, ""},
        {"fewer lines", Lines(3), 20, 4096, Lines(3)},
        {"20th newline is the last character", twenty, 20, 4096, twenty},
        {"20 lines, the last unterminated", Lines(19) + "tail", 20, 4096, Lines(19) + "tail"},
        {"25 lines", Lines(25), 20, 4096, twenty + kMarker},
        {"one character after the 20th newline", twenty + "x", 20, 4096, twenty + kMarker},
        {"4076 characters", longest, 20, 4096, longest},
        {"4077 characters", longest + "y", 20, 4096, longest + kMarker},
        {"far too long", std::string(9000, 'z'), 20, 4096, std::string(4076, 'z') + kMarker},
        {"long lines reach the size first", Lines(10, std::string(500, 'w')), 20, 4096,
         Lines(10, std::string(500, 'w')).substr(0, 4076) + kMarker},
        {"one line allowed", "a\nb", 1, 4096, "a\n" + kMarker},
        {"no line allowed", "a", 0, 4096, kMarker},
        {"small buffer", "0123456789abcdef", 20, 30, "0123456789" + kMarker},
        {"buffer without room for the marker", "abc", 20, 5, "abc"},
    };
    for (const TruncateCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer(std::max<std::size_t>(c.bufferSize, c.text.size() + 1));
        std::memcpy(buffer.data(), c.text.c_str(), c.text.size() + 1);
        char* result = Kc_TruncateMessage(buffer.data(), c.lineLimit, c.bufferSize);
        EXPECT_EQ(result, buffer.data());
        EXPECT_EQ(std::string(result), c.expected);
        EXPECT_LE(std::strlen(result), std::max<std::size_t>(c.bufferSize, 1) - 1);
    }
}

TEST(PanicHeader, StoresACopy)
{
    char text[] = "abc\n";
    Kc_StorePanicHeader(text);
    text[0] = 'X';
    EXPECT_STREQ(Kc_GetPanicHeader(), "abc\n");
    EXPECT_NE(Kc_GetPanicHeader(), text);

    // Storing the current header itself must not read freed memory.
    Kc_StorePanicHeader(Kc_GetPanicHeader());
    EXPECT_STREQ(Kc_GetPanicHeader(), "abc\n");
}

TEST(PanicHeader, InitNamesProcessPathAndRelease)
{
    const std::string pid = std::to_string(Kcp_ProcessId());
    const std::string deep = "/" + std::string(1000, 'd') + "/korva";
    const struct {
        const char* what;
        const char* path;
        std::string expected;
    } cases[] = {
        {"plain path", "/opt/korva/bin/korva", "<" + pid + "> /opt/korva/bin/korva 1.2.0.0 panic:\n"},
        {"path longer than the usual header", deep.c_str(), "<" + pid + "> " + deep + " 1.2.0.0 panic:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Kc_InitPanicHandling(c.path);
        EXPECT_EQ(std::string(Kc_GetPanicHeader()), c.expected);
    }
}

TEST(PanicHeader, MissingProgramPathUsesModulePath)
{
    char module[1024];
    ASSERT_GT(Kcp_ModulePath(module, sizeof module), 0);
    Kc_InitPanicHandling(nullptr);
    EXPECT_EQ(std::string(Kc_GetPanicHeader()),
              "<" + std::to_string(Kcp_ProcessId()) + "> " + module + " 1.2.0.0 panic:\n");
}

TEST(ModulePath, IsTheRunningProgram)
{
    char module[1024];
    int length = Kcp_ModulePath(module, sizeof module);
    ASSERT_GT(length, 0);
    EXPECT_EQ(length, static_cast<int>(std::strlen(module)));
    char* real = realpath("/proc/self/exe", nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_STREQ(module, real);
    std::free(real);

    // A buffer one byte short gives no cut path.
    EXPECT_EQ(Kcp_ModulePath(module, length), -1);
    EXPECT_STREQ(module, "");
}

// Runs one script in an interpreter holding the two commands.
class PanicCommands : public testing::Test {
protected:
    void SetUp() override
    {
        interp = Tcl_CreateInterp();
        Tcl_CreateCommand(interp, "Kc_SetPanicHeader", Kc_SetPanicHeaderCmd, nullptr, nullptr);
        Tcl_CreateCommand(interp, "Kc_WindowsMessageBox", Kc_WindowsMessageBoxCmd, nullptr,
                          nullptr);
    }
    void TearDown() override { Tcl_DeleteInterp(interp); }

    int Eval(const char* script) { return Tcl_Eval(interp, script); }
    std::string Result() { return Tcl_GetStringResult(interp); }

    Tcl_Interp* interp = nullptr;
};

TEST_F(PanicCommands, SetPanicHeaderReplacesTheHeader)
{
    Kc_StorePanicHeader("old\n");
    Tcl_AppendResult(interp, "stale", static_cast<char*>(nullptr));
    ASSERT_EQ(Eval("Kc_SetPanicHeader \"abc\\n\""), TCL_OK);
    EXPECT_EQ(Result(), "");
    EXPECT_STREQ(Kc_GetPanicHeader(), "abc\n");

    // A refused call leaves the header as it was.
    ASSERT_EQ(Eval("Kc_SetPanicHeader new extra"), TCL_ERROR);
    EXPECT_STREQ(Kc_GetPanicHeader(), "abc\n");
}

using PanicDeathTest = PanicCommands;

TEST_F(PanicDeathTest, MessageBoxShowsTheMessage)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            int status = Eval("Kc_WindowsMessageBox {disk full}");
            Kcp_ExitNow(status == TCL_OK && Result().empty() ? 0 : 3);
        },
        testing::ExitedWithCode(0), LiteralRegex("KORVA Error\ndisk full\n"));
}

// The header is built here, so the child shows this process's id.
class PanicExit : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "fast");
        Kc_InitPanicHandling("/opt/korva/bin/korva");
        header = Kc_GetPanicHeader();
    }
    std::string header;
};

using PanicExitDeathTest = PanicExit;

void ExitSeven() { Kcp_ExitNow(7); }

TEST_F(PanicExitDeathTest, ShowsHeaderAndMessageThenExitsWithOne)
{
    EXPECT_EQ(header, "<" + std::to_string(Kcp_ProcessId()) +
                          "> /opt/korva/bin/korva 1.2.0.0 panic:\n");
    EXPECT_EXIT(Tcl_Panic("bad value %d in %s", 42, "ApplyH"), testing::ExitedWithCode(1),
                LiteralRegex("KORVA Error\n" + header + "bad value 42 in ApplyH\n"));
}

TEST_F(PanicExitDeathTest, ExitHandlersDoNotRun)
{
    // Were the handler run, the exit code would be 7.
    EXPECT_EXIT(
        {
            std::atexit(ExitSeven);
            Kc_PanicProc("%s", "gone");
        },
        testing::ExitedWithCode(1), LiteralRegex("KORVA Error\n" + header + "gone\n"));
}

TEST_F(PanicExitDeathTest, LongMessagesAreCut)
{
    const std::string body = Lines(25);
    std::string shown = header + body;
    std::size_t cut = 0;
    for (int newlines = 0; newlines < 20; ++cut) {
        newlines += shown[cut] == '\n';
    }
    EXPECT_EXIT(Kc_PanicProc("%s", body.c_str()), testing::ExitedWithCode(1),
                LiteralRegex("KORVA Error\n" + shown.substr(0, cut) + kMarker + "\n"));
}

TEST_F(PanicExitDeathTest, MessageBeyondTheBufferShowsOverflow)
{
    const std::string body(4096, 'm');
    EXPECT_EXIT(Kc_PanicProc("%s", body.c_str()), testing::ExitedWithCode(1),
                LiteralRegex("KORVA Error\n" + header + "Buffer overflow in Kc_Vsnprintf\n"));
}

TEST_F(PanicExitDeathTest, HeaderFillingTheBufferStillEnds)
{
    // No room is left even for the overflow text: the box shows the cut
    // header and the process still ends with code 1.
    const std::string huge(5000, 'h');
    EXPECT_EXIT(
        {
            Kc_StorePanicHeader(huge.c_str());
            Kc_PanicProc("%s", "lost");
        },
        testing::ExitedWithCode(1), LiteralRegex("KORVA Error\n" + huge.substr(0, 4076) + kMarker + "\n"));
}

TEST(ErrorBoxDeathTest, EndsTextWithOneNewline)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            int shown = Kc_ShowErrorBox("no newline");
            Kc_ShowErrorBox("own newline\n");
            Kcp_ExitNow(shown);
        },
        testing::ExitedWithCode(0), LiteralRegex("KORVA Error\nno newline\nKORVA Error\nown newline\n"));
}

} // namespace
