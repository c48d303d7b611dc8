// kcp_win_test.cpp -- what the Windows platform layer leaves in the system,
// read back with the system's own calls: the priority class, the tick
// count, the form of the program's path, the one-byte range of the lock,
// and which standard handles count as usable.
#include <gtest/gtest.h>

#include <windows.h>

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

// Puts handle in the standard error slot for the body of one check.
class StdErrorSlot {
public:
    explicit StdErrorSlot(HANDLE handle) : saved_(GetStdHandle(STD_ERROR_HANDLE))
    {
        SetStdHandle(STD_ERROR_HANDLE, handle);
    }
    ~StdErrorSlot() { SetStdHandle(STD_ERROR_HANDLE, saved_); }

private:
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
        StdErrorSlot slot(c.handle);
        EXPECT_EQ(Kcp_StdHandleOpen(2), c.usable);
    }
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    CloseHandle(nul);
}

TEST(WinPlatform, ReserveStdHandlePutsTheNullDeviceInAMissingSlot)
{
    StdErrorSlot slot(INVALID_HANDLE_VALUE);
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

} // namespace
