// kcp_platform_test.cpp -- the platform layer through its own interface, on
// every platform: first-byte locks between handles and between processes,
// the tick count, the program's path and the process id. Channels and child
// processes come from the interpreter library, which hides the platform.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <tcl.h>

#include "kc_platform.h"

namespace {

// The test program started with these words only tries the lock on the file
// and says "1" or "0": the other process of the lock tests.
const char kProbeLock[] = "--probe-lock";

std::string Eval(Tcl_Interp* interp, const std::string& script)
{
    int status = Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL);
    std::string result = Tcl_GetStringResult(interp);
    EXPECT_EQ(status, TCL_OK) << script << ": " << result;
    return result;
}

class PlatformTest : public testing::Test {
protected:
    void SetUp() override
    {
        interp_ = Tcl_CreateInterp();
        path_ = Eval(interp_, "close [file tempfile path]; set path");
    }

    void TearDown() override
    {
        Eval(interp_, "file delete $path");
        Tcl_DeleteInterp(interp_);
    }

    // The operating-system handle of a new channel on the file.
    void* Open(Tcl_Channel* channel)
    {
        *channel = Tcl_OpenFileChannel(interp_, path_.c_str(), "r", 0);
        EXPECT_NE(*channel, nullptr) << Tcl_GetStringResult(interp_);
        ClientData handle = nullptr;
        EXPECT_EQ(Tcl_GetChannelHandle(*channel, TCL_READABLE, &handle), TCL_OK);
        return handle;
    }

    // What another process gets when it tries the lock.
    std::string ProbeFromChild()
    {
        return Eval(interp_, "exec [info nameofexecutable] " + std::string(kProbeLock) + " $path");
    }

    Tcl_Interp* interp_ = nullptr;
    std::string path_;
};

TEST_F(PlatformTest, LockHeldByOneHandleRefusesAnotherOfTheSameProcess)
{
    Tcl_Channel first = nullptr;
    Tcl_Channel second = nullptr;
    void* a = Open(&first);
    void* b = Open(&second);
    EXPECT_TRUE(Kcp_LockFirstByte(a));
    EXPECT_FALSE(Kcp_LockFirstByte(b));
    EXPECT_TRUE(Kcp_UnlockFirstByte(a));
    EXPECT_TRUE(Kcp_LockFirstByte(b));
    EXPECT_FALSE(Kcp_LockFirstByte(a));
    Tcl_Close(nullptr, second);
    // Closing the handle released its lock.
    EXPECT_TRUE(Kcp_LockFirstByte(a));
    Tcl_Close(nullptr, first);
}

TEST_F(PlatformTest, LockIsSeenByAnotherProcessUntilUnlockedOrClosed)
{
    EXPECT_EQ(ProbeFromChild(), "1");  // and the lock ended with the child
    Tcl_Channel channel = nullptr;
    void* handle = Open(&channel);
    ASSERT_TRUE(Kcp_LockFirstByte(handle));
    EXPECT_EQ(ProbeFromChild(), "0");
    ASSERT_TRUE(Kcp_UnlockFirstByte(handle));
    EXPECT_EQ(ProbeFromChild(), "1");
    ASSERT_TRUE(Kcp_LockFirstByte(handle));
    EXPECT_EQ(ProbeFromChild(), "0");
    Tcl_Close(nullptr, channel);
    EXPECT_EQ(ProbeFromChild(), "1");
}

TEST_F(PlatformTest, ProcessIdIsTheInterpretersPid)
{
    EXPECT_EQ(Eval(interp_, "pid"), std::to_string(Kcp_ProcessId()));
}

TEST_F(PlatformTest, ModulePathNamesThisProgramAndNeedsRoomForAll)
{
    char path[1024];
    int length = Kcp_ModulePath(path, sizeof path);
    ASSERT_GT(length, 0);
    EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(path));
    Tcl_SetVar(interp_, "module", path, TCL_GLOBAL_ONLY);
    EXPECT_EQ(Eval(interp_, "file normalize $module"),
              Eval(interp_, "file normalize [info nameofexecutable]"));

    // One byte short of the terminator: nothing, rather than a cut path.
    char small[1024];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(Kcp_ModulePath(small, length), -1);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(Kcp_ModulePath(small, length + 1), length);
    EXPECT_STREQ(small, path);
    EXPECT_EQ(Kcp_ModulePath(small, 0), -1);
}

TEST(PlatformClock, TickCountKeepsPaceWithTheSteadyClock)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const std::uint32_t first = Kcp_TickCount();
    Tcl_Sleep(400);
    const std::uint32_t last = Kcp_TickCount();
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Unsigned difference: right across a wrap of the counter too. Windows
    // counts in steps of up to 16 ms.
    const long long ticks = static_cast<std::uint32_t>(last - first);
    EXPECT_GE(ticks, 400 - 20);
    EXPECT_NEAR(static_cast<double>(ticks), static_cast<double>(elapsed), 40.0);
}

int ProbeLock(const char* path)
{
    Tcl_Channel channel = Tcl_OpenFileChannel(nullptr, path, "r", 0);
    ClientData handle = nullptr;
    if (channel == nullptr || Tcl_GetChannelHandle(channel, TCL_READABLE, &handle) != TCL_OK) {
        std::fputs("cannot open the file\n", stderr);
        return 2;
    }
    std::fputs(Kcp_LockFirstByte(handle) ? "1" : "0", stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Tcl_FindExecutable(argv[0]);
    if (argc == 3 && std::strcmp(argv[1], kProbeLock) == 0) {
        return ProbeLock(argv[2]);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
