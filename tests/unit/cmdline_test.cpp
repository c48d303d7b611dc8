// Tests of the desktop entry's command-line splitting and its limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kc_cmdline.h"

namespace {

std::vector<std::string> Split(const std::string& line)
{
    static char program[] = "C:/korva/korva.exe";
    static Kc_ArgVector vector;
    Kc_SplitCommandLine(line.c_str(), program, vector);
    EXPECT_EQ(vector.argv[vector.argc], nullptr);
    return std::vector<std::string>(vector.argv, vector.argv + vector.argc);
}

std::string Words(int count, int length)
{
    std::string line;
    for (int i = 0; i < count; ++i) {
        line += std::string(length, 'w') + " ";
    }
    return line;
}

}  // namespace

TEST(CommandLine, SlashesAndGrouping)
{
    char line[] = "C:\\data\\run.tcl {two words} \"q x\" -tk 1";
    Kc_ForwardSlashes(line);
    EXPECT_EQ(Split(line), (std::vector<std::string>{"C:/korva/korva.exe", "C:/data/run.tcl",
                                                     "two words", "q x", "-tk", "1"}));
    EXPECT_EQ(Split(""), std::vector<std::string>{"C:/korva/korva.exe"});
}

TEST(CommandLine, Limits)
{
    EXPECT_EQ(Split(Words(255, 1)).size(), 256u);
    // 254 words of 15 characters take 254*16 bytes with their NULs; the
    // last word fills the store to exactly 4096.
    std::string exact = Words(254, 15) + std::string(4096 - 254 * 16 - 1, 'x');
    EXPECT_EQ(Split(exact).back().size(), 4096u - 254 * 16 - 1);
}

TEST(CommandLineDeathTest, Panics)
{
    EXPECT_DEATH(Split("run.tcl {open"), "Bad command line: run.tcl \\{open");
    EXPECT_DEATH(Split(Words(256, 1)), "Too many command line parameters: 257>256");
    std::string over = Words(254, 15) + std::string(4096 - 254 * 16, 'x');
    EXPECT_DEATH(Split(over), "Parsed command line too long \\(4096\\)");
}
