// Tests of the platform's reopening of the C standard streams: a path that
// cannot be opened both ways must leave the streams alone, since a stream
// closed on the way would free its descriptor for the next file opened.
#include "kc_platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// What a descriptor refers to, or that it is closed.
struct Target {
    bool open;
    dev_t device;
    ino_t inode;
    bool operator==(const Target& other) const
    {
        return open == other.open && (!open || (device == other.device && inode == other.inode));
    }
};

Target TargetOf(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return {false, 0, 0};
    }
    return {true, info.st_dev, info.st_ino};
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KcpReopenStdStreams, PathThatCannotBeOpenedBothWaysChangesNothing)
{
    // No such directory; a directory, which opens for reading only.
    for (const char* path : {"/nonexistent-korva-dir/null", "/"}) {
        SCOPED_TRACE(path);
        Target before[] = {TargetOf(0), TargetOf(1), TargetOf(2)};
        EXPECT_FALSE(Kcp_ReopenStdStreams(path));
        for (int fd = 0; fd < 3; ++fd) {
            EXPECT_TRUE(TargetOf(fd) == before[fd]) << "descriptor " << fd;
        }
        if (before[1].open) {
            EXPECT_GE(std::fflush(stdout), 0);
            EXPECT_EQ(std::ferror(stdout), 0);
        }
    }
}

TEST(KcpReopenStdStreams, InputReadsThePathAndOutputsAppendToIt)
{
    char pattern[] = "/tmp/kcp_stdstreams_XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(write(fd, "kept\n", 5), 5);
    close(fd);
    const std::string path = pattern;

    // In a child of its own: the streams of the test runner must stay.
    EXPECT_EXIT(
        {
            if (!Kcp_ReopenStdStreams(path.c_str())) {
                std::_Exit(2);
            }
            char line[16] = {};
            bool readKept = std::fgets(line, sizeof line, stdin) != nullptr &&
                            std::string(line) == "kept\n";
            std::fputs("out\n", stdout);
            std::fflush(stdout);
            std::fputs("err\n", stderr);
            bool sameFile = TargetOf(0) == TargetOf(1) && TargetOf(1) == TargetOf(2);
            std::_Exit(readKept && sameFile ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(path), "kept\nout\nerr\n");
    unlink(path.c_str());
}

// A chain of two links and a link to a directory resolve to the file; a
// missing path and a buffer too small give -1 and an empty text.
TEST(KcpRealPath, ResolvesLinksAndReportsFailures)
{
    char dirPattern[] = "/tmp/kcp_realpath_XXXXXX";
    ASSERT_NE(mkdtemp(dirPattern), nullptr);
    char resolvedDir[4096];
    ASSERT_GT(Kcp_RealPath(dirPattern, resolvedDir, sizeof resolvedDir), 0);
    const std::string dir = dirPattern;
    const std::string file = dir + "/program";
    std::ofstream(file) << "x";
    ASSERT_EQ(symlink(file.c_str(), (dir + "/first").c_str()), 0);
    ASSERT_EQ(symlink("first", (dir + "/second").c_str()), 0);
    ASSERT_EQ(symlink(dir.c_str(), (dir + "/here").c_str()), 0);
    const std::string expected = std::string(resolvedDir) + "/program";

    for (const std::string& path : {dir + "/second", dir + "/here/first", dir + "/here/./program"}) {
        SCOPED_TRACE(path);
        char buffer[4096];
        EXPECT_EQ(Kcp_RealPath(path.c_str(), buffer, sizeof buffer),
                  static_cast<int>(expected.size()));
        EXPECT_EQ(std::string(buffer), expected);
    }
    char buffer[4096];
    EXPECT_EQ(Kcp_RealPath((dir + "/missing").c_str(), buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "");
    char small[8];
    EXPECT_EQ(Kcp_RealPath(file.c_str(), small, sizeof small), -1);
    EXPECT_STREQ(small, "");

    for (const char* name : {"/second", "/first", "/here", "/program"}) {
        unlink((dir + name).c_str());
    }
    rmdir(dir.c_str());
}

// The null device goes onto a standard handle and onto a duplicate of one,
// each by number, the file behind the other handles untouched; the
// duplicate is numbered above the standard handles and not inherited.
TEST(KcpNullHandle, PutsTheNullDeviceOnStandardAndDuplicateHandles)
{
    EXPECT_EXIT(
        {
            int dataFd = open("/tmp", O_TMPFILE | O_WRONLY, 0600);
            if (dataFd < 0 || dup2(dataFd, 1) != 1 || !Kcp_OpenNullHandle()) {
                std::_Exit(2);
            }
            void* duplicate = Kcp_DuplicateStdHandle(1);
            int dupFd = static_cast<int>(reinterpret_cast<std::intptr_t>(duplicate));
            bool numbered = duplicate != nullptr && dupFd > 2 &&
                            (fcntl(dupFd, F_GETFD) & FD_CLOEXEC) != 0 &&
                            TargetOf(dupFd) == TargetOf(dataFd);
            Target null = TargetOf(open("/dev/null", O_RDONLY));
            Target errBefore = TargetOf(2);
            Kcp_NullHandle(duplicate);
            bool dupMoved = TargetOf(dupFd) == null && TargetOf(1) == TargetOf(dataFd);
            Kcp_NullStdHandle(1);
            bool stdMoved = TargetOf(1) == null && TargetOf(2) == errBefore;
            std::_Exit(numbered && dupMoved && stdMoved ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
