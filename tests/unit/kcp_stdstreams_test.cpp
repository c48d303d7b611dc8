// Tests of the platform's reopening of the C standard streams: a path that
// cannot be opened both ways must leave the streams alone, since a stream
// closed on the way would free its descriptor for the next file opened.
#include "kc_platform.h"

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

} // namespace
