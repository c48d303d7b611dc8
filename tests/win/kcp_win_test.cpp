// kcp_win_test.cpp -- what the Windows platform layer leaves in the system,
// read back with the system's own calls: the priority class, the tick
// count, the form of the program's path, the one-byte range of the lock,
// which standard handles count as usable, and the null device, terminal,
// duplicate, input name and real path of the standard handles.
#include <gtest/gtest.h>

#include <windows.h>

#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kc_platform.h"

namespace {

TEST(WinPlatform, LowerPriorityPutsTheProcessInTheIdleClass)
{
    ASSERT_NE(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(IDLE_PRIORITY_CLASS));
    Kcp_LowerPriority();
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(IDLE_PRIORITY_CLASS));
    Kcp_LowerPriority();
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(IDLE_PRIORITY_CLASS));
}

TEST(WinPlatform, TickCountIsTheSystemsTickCount)
{
    for (int i = 0; i < 50; ++i) {
        DWORD before = GetTickCount();
        std::uint32_t ticks = Kcp_TickCount();
        DWORD after = GetTickCount();
        // Unsigned differences: a reading outside [before, after] is huge.
        ASSERT_LE(ticks - before, after - before) << before << " " << ticks << " " << after;
        Sleep(3);
    }
}

TEST(WinPlatform, ModulePathIsTheFullWindowsPath)
{
    char path[MAX_PATH * 4];
    int length = Kcp_ModulePath(path, sizeof path);
    ASSERT_GT(length, 3);
    // A drive and backslashes: the entry turns them into slashes itself.
    EXPECT_EQ(path[1], ':');
    EXPECT_EQ(path[2], '\\');
    const char tail[] = "\\kcp_win_test.exe";
    ASSERT_GT(static_cast<std::size_t>(length), sizeof tail - 1);
    EXPECT_STRCASEEQ(path + length - (sizeof tail - 1), tail);
    EXPECT_EQ(Kcp_ProcessId(), GetCurrentProcessId());
}

class WinLockFile : public testing::Test {
protected:
    void SetUp() override
    {
        char dir[MAX_PATH];
        ASSERT_NE(GetTempPathA(sizeof dir, dir), 0u);
        ASSERT_NE(GetTempFileNameA(dir, "kcp", 0, path_), 0u);
        first_ = Open();
        second_ = Open();
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(first_, "ab", 2, &written, nullptr));
    }

    void TearDown() override
    {
        CloseHandle(first_);
        CloseHandle(second_);
        DeleteFileA(path_);
    }

    HANDLE Open()
    {
        HANDLE handle =
            CreateFileA(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        return handle;
    }

    char path_[MAX_PATH] = {};
    HANDLE first_ = INVALID_HANDLE_VALUE;
    HANDLE second_ = INVALID_HANDLE_VALUE;
};

TEST_F(WinLockFile, OnlyTheFirstByteIsLockedAndOnlyOnce)
{
    ASSERT_TRUE(Kcp_LockFirstByte(first_));
    EXPECT_FALSE(LockFile(second_, 0, 0, 1, 0));
    EXPECT_TRUE(LockFile(second_, 1, 0, 1, 0));  // the next byte is free
    EXPECT_TRUE(UnlockFile(second_, 1, 0, 1, 0));
    // The same handle cannot take it twice, and only the holder releases it.
    EXPECT_FALSE(Kcp_LockFirstByte(first_));
    EXPECT_FALSE(Kcp_UnlockFirstByte(second_));
    EXPECT_TRUE(Kcp_UnlockFirstByte(first_));
    EXPECT_FALSE(Kcp_UnlockFirstByte(first_));
    EXPECT_TRUE(LockFile(second_, 0, 0, 1, 0));
    EXPECT_FALSE(Kcp_LockFirstByte(first_));
}

// Puts handle in a standard slot for the body of one check.
class StdSlot {
public:
    StdSlot(DWORD code, HANDLE handle) : code_(code), saved_(GetStdHandle(code))
    {
        SetStdHandle(code_, handle);
    }
    ~StdSlot() { SetStdHandle(code_, saved_); }

private:
    DWORD code_;
    HANDLE saved_;
};

TEST(WinPlatform, StdHandleOpenTakesFilesPipesAndDevicesButNoMissingHandle)
{
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    struct Case {
        const char* what;
        HANDLE handle;
        bool usable;
    } cases[] = {
        {"pipe", writeEnd, true},
        {"null device", nul, true},
        {"no handle", nullptr, false},
        {"invalid handle", INVALID_HANDLE_VALUE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StdSlot slot(STD_ERROR_HANDLE, c.handle);
        EXPECT_EQ(Kcp_StdHandleOpen(2), c.usable);
    }
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    CloseHandle(nul);
}

TEST(WinPlatform, ReserveStdHandlePutsTheNullDeviceInAMissingSlot)
{
    StdSlot slot(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
    ASSERT_FALSE(Kcp_StdHandleOpen(2));
    Kcp_ReserveStdHandle(2);
    HANDLE reserved = GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_TRUE(Kcp_StdHandleOpen(2));
    EXPECT_EQ(GetFileType(reserved), static_cast<DWORD>(FILE_TYPE_CHAR));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(reserved, "gone", 4, &written, nullptr));
    EXPECT_EQ(written, 4u);
    CloseHandle(reserved);
}

// A new temporary file, open for reading and writing; its path in path.
HANDLE TemporaryFile(char (&path)[MAX_PATH])
{
    char dir[MAX_PATH];
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "kcp", 0, path) == 0) {
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string FileText(const char* path)
{
    std::string text;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<cannot open>";
    }
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    CloseHandle(file);
    return text;
}

bool WriteText(HANDLE handle, const char* text)
{
    DWORD written = 0;
    return WriteFile(handle, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr) &&
           written == std::strlen(text);
}

TEST(WinPlatform, OnlyAConsoleIsATerminal)
{
    char path[MAX_PATH];
    HANDLE file = TemporaryFile(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    struct Case {
        const char* what;
        HANDLE handle;
        bool terminal;
    } cases[] = {
        {"file", file, false},
        {"pipe", writeEnd, false},
        {"no handle", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StdSlot slot(STD_ERROR_HANDLE, c.handle);
        EXPECT_EQ(Kcp_StdHandleIsTerminal(2), c.terminal);
    }
    // A console of its own, in a child: the test's output stays where it is.
    EXPECT_EXIT(
        {
            FreeConsole();
            if (!AllocConsole()) {
                std::_Exit(2);
            }
            HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
            SetStdHandle(STD_ERROR_HANDLE, console);
            std::_Exit(console != INVALID_HANDLE_VALUE && Kcp_StdHandleIsTerminal(2) ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    CloseHandle(file);
    DeleteFileA(path);
}

// The duplicate is a handle of its own on the same file, which programs the
// process starts do not inherit; a missing slot has none.
TEST(WinPlatform, DuplicateStdHandleIsAnUninheritedSecondHandle)
{
    char path[MAX_PATH];
    HANDLE file = TemporaryFile(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        StdSlot slot(STD_OUTPUT_HANDLE, file);
        HANDLE duplicate = static_cast<HANDLE>(Kcp_DuplicateStdHandle(1));
        ASSERT_NE(duplicate, nullptr);
        EXPECT_NE(duplicate, file);
        DWORD flags = 0;
        ASSERT_TRUE(GetHandleInformation(duplicate, &flags));
        EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
        EXPECT_TRUE(WriteText(duplicate, "through the copy"));
        CloseHandle(duplicate);
        EXPECT_TRUE(WriteText(file, ", the original still open"));
    }
    {
        StdSlot slot(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
        EXPECT_EQ(Kcp_DuplicateStdHandle(1), nullptr);
    }
    CloseHandle(file);
    EXPECT_EQ(FileText(path), "through the copy, the original still open");
    DeleteFileA(path);
}

// Both the process's slot and the C library's descriptor take the null
// device; the file that was there stays open and gets nothing more. In a
// child of its own, whose standard error the test can spare.
TEST(WinPlatform, NullStdHandlePutsTheNullDeviceInTheSlotAndTheDescriptor)
{
    char path[MAX_PATH];
    HANDLE file = TemporaryFile(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    const std::string name = path;
    EXPECT_EXIT(
        {
            HANDLE data = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            if (data == INVALID_HANDLE_VALUE || _dup2(_open_osfhandle(
                                                          reinterpret_cast<std::intptr_t>(data), 0),
                                                      2) != 0) {
                std::_Exit(2);
            }
            SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
            Kcp_NullStdHandle(2);  // before the null handle is open: nothing
            bool untouchedBefore = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_DISK;
            if (!Kcp_OpenNullHandle()) {
                std::_Exit(3);
            }
            Kcp_NullStdHandle(2);
            bool slotMoved = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
            bool descriptorMoved =
                GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(2))) == FILE_TYPE_CHAR;
            std::fputs("into the null device\n", stderr);
            std::fflush(stderr);
            std::_Exit(untouchedBefore && slotMoved && descriptorMoved ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(FileText(path), "");
    DeleteFileA(path);
}

// A file on standard input is named by its own path; a pipe's text comes
// whole in a file of its own. Each in a child: the name is made once.
TEST(WinPlatform, StdinFileNameReadsWhatStandardInputHolds)
{
    char path[MAX_PATH];
    HANDLE file = TemporaryFile(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteText(file, "puts from-file\n"));
    char expected[MAX_PATH * 4];
    ASSERT_GT(Kcp_RealPath(path, expected, sizeof expected), 0);
    CloseHandle(file);
    const std::string name = path;
    const std::string resolved = expected;
    EXPECT_EXIT(
        {
            HANDLE input = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
            SetStdHandle(STD_INPUT_HANDLE, input);
            const char* named = Kcp_StdinFileName();
            std::_Exit(resolved == named && FileText(named) == "puts from-file\n" ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            HANDLE readEnd = nullptr;
            HANDLE writeEnd = nullptr;
            if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
                std::_Exit(2);
            }
            bool written = WriteText(writeEnd, "puts one\n") && WriteText(writeEnd, "puts two\n");
            CloseHandle(writeEnd);
            SetStdHandle(STD_INPUT_HANDLE, readEnd);
            const char* named = Kcp_StdinFileName();
            bool whole = FileText(named) == "puts one\nputs two\n";
            bool same = std::strcmp(Kcp_StdinFileName(), named) == 0;
            std::_Exit(written && whole && same ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    DeleteFileA(path);
}

// Dots and a lower-case spelling come back as the file's own path; a
// missing path and a buffer too small give -1 and an empty text.
TEST(WinPlatform, RealPathGivesTheFilesOwnPathOrReportsFailures)
{
    char path[MAX_PATH];
    HANDLE file = TemporaryFile(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    std::string text = path;
    std::size_t slash = text.find_last_of('\\');
    ASSERT_NE(slash, std::string::npos);
    const std::string dir = text.substr(0, slash);
    const std::string leaf = text.substr(slash + 1);
    char resolved[MAX_PATH * 4];
    int length = Kcp_RealPath(path, resolved, sizeof resolved);
    ASSERT_GT(length, 3);
    EXPECT_EQ(resolved[1], ':');
    EXPECT_STRCASEEQ(resolved + length - leaf.size(), leaf.c_str());
    const std::string dotted = dir + "\\.\\..\\" + dir.substr(dir.find_last_of('\\') + 1) + "\\" + leaf;
    char again[MAX_PATH * 4];
    EXPECT_EQ(Kcp_RealPath(dotted.c_str(), again, sizeof again), length);
    EXPECT_STREQ(again, resolved);

    char buffer[MAX_PATH * 4];
    EXPECT_EQ(Kcp_RealPath((dir + "\\no-such-korva-file").c_str(), buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "");
    char small[8];
    EXPECT_EQ(Kcp_RealPath(path, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    DeleteFileA(path);
}

} // namespace
