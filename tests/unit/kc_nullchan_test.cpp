// Tests of the null channel driver through the interpreter's channel
// commands, as scripts see it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <tcl.h>

#include "kc_nullchan.h"

namespace {

class NullChannel : public testing::Test {
protected:
    static void SetUpTestSuite() { Tcl_FindExecutable(nullptr); }
    void SetUp() override { interp = Tcl_CreateInterp(); }
    void TearDown() override { Tcl_DeleteInterp(interp); }

    // A new null channel known in interp under its own name.
    std::string Open()
    {
        Tcl_Channel channel = Kc_CreateNullChannel();
        EXPECT_NE(channel, nullptr);
        Tcl_RegisterChannel(interp, channel);
        return Tcl_GetChannelName(channel);
    }
    std::string Eval(const std::string& script, int expected = TCL_OK)
    {
        EXPECT_EQ(Tcl_Eval(interp, script.c_str()), expected) << script;
        return Tcl_GetStringResult(interp);
    }

    Tcl_Interp* interp = nullptr;
};

TEST_F(NullChannel, WritesAreSwallowed)
{
    std::string ch = Open();
    Eval("puts -nonewline " + ch + " [string repeat abcdefgh 100000]; flush " + ch);
    Tcl_Channel channel = Tcl_GetChannel(interp, ch.c_str(), nullptr);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(Tcl_WriteRaw(channel, "twelve bytes", 12), 12);
    EXPECT_EQ(Tcl_Write(channel, "", 0), 0);
    EXPECT_EQ(Tcl_Flush(channel), TCL_OK);
    // Nothing written comes back.
    EXPECT_EQ(Eval("read " + ch), "");
    Eval("close " + ch);
}

TEST_F(NullChannel, ReadsGiveEndOfFile)
{
    std::string ch = Open();
    EXPECT_EQ(Eval("eof " + ch), "0");
    EXPECT_EQ(Eval("gets " + ch + " line"), "-1");
    EXPECT_EQ(Eval("set line"), "");
    EXPECT_EQ(Eval("eof " + ch), "1");
    EXPECT_EQ(Eval("read " + ch + " 10"), "");
    Eval("close " + ch);
}

TEST_F(NullChannel, CannotSeekOrTell)
{
    std::string ch = Open();
    EXPECT_EQ(Eval("tell " + ch), "-1");
    EXPECT_EQ(Eval("seek " + ch + " 0", TCL_ERROR),
              "error during seek on \"" + ch + "\": invalid argument");
    Eval("close " + ch);
}

TEST_F(NullChannel, HasNoOperatingSystemHandle)
{
    Tcl_Channel channel = Kc_CreateNullChannel();
    ClientData handle = nullptr;
    EXPECT_EQ(Tcl_GetChannelHandle(channel, TCL_READABLE, &handle), TCL_ERROR);
    EXPECT_EQ(Tcl_GetChannelHandle(channel, TCL_WRITABLE, &handle), TCL_ERROR);
    EXPECT_EQ(Tcl_GetChannelMode(channel), TCL_READABLE | TCL_WRITABLE);
    EXPECT_STREQ(Tcl_GetChannelType(channel)->typeName, "null");
    Tcl_RegisterChannel(interp, channel);
    // Channels with no handle cannot be locked or passed to exec.
    Eval("exec true >@ " + std::string(Tcl_GetChannelName(channel)), TCL_ERROR);
    Tcl_UnregisterChannel(interp, channel);
}

TEST_F(NullChannel, NamesCountUpAndDiffer)
{
    std::set<std::string> names;
    int previous = -1;
    for (int i = 0; i < 50; ++i) {
        std::string name = Open();
        ASSERT_EQ(name.compare(0, 4, "null"), 0) << name;
        int number = std::stoi(name.substr(4));
        EXPECT_GT(number, previous) << name;
        previous = number;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 50u);
}

TEST_F(NullChannel, SharedChannelIsOneForAllInterpreters)
{
    ASSERT_EQ(Kc_RegisterNullChannel(interp), TCL_OK);
    Tcl_Interp* second = Tcl_CreateInterp();
    ASSERT_EQ(Kc_RegisterNullChannel(second), TCL_OK);
    Tcl_Channel first = Tcl_GetChannel(interp, "null", nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Tcl_GetChannel(second, "null", nullptr), first);
    Eval("puts null {goes nowhere}; flush null");

    // Closing it everywhere must not end it: a later interpreter still
    // gets the same, working channel.
    Eval("close null");
    EXPECT_EQ(Tcl_Eval(second, "close null"), TCL_OK);
    Tcl_DeleteInterp(second);
    Tcl_Interp* third = Tcl_CreateInterp();
    ASSERT_EQ(Kc_RegisterNullChannel(third), TCL_OK);
    EXPECT_EQ(Tcl_GetChannel(third, "null", nullptr), first);
    EXPECT_EQ(Tcl_Eval(third, "puts null text; flush null; gets null"), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(third), "");
    Tcl_DeleteInterp(third);
}

} // namespace
