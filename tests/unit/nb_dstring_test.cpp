// Tests of Nb_DString: exact growth, self-reference, the white-space
// operations and the fatal reports.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "literal_regex.h"
#include "nb_dstring.h"

namespace {

// Whole stderr of a fatal report made with no interpreter: the backlog's
// one entry, then the closing line.
std::string FatalOutput(const char* method, int line, const char* message)
{
    // line is the number the report is expected to print after the fixed name ext/nb/dstring; it
    // is not a line of this test.
    return std::string("Kc_Log Log {Fatal error occurred in Nb_DString::") + method +
           " (File ext/nb/dstring, line " + std::to_string(line) +
           ")\nClass revision/date: 2.0.0/Jan-1998\nClass maintainer: KORVA maintainers\n"
           "ERROR: " + message + "} panic\n\nFATAL ERROR\n";
}

}  // namespace

// A text gets its length plus one for the NUL, so hello takes 6 bytes. A given size is taken as it
// is, except that 0 becomes 1 to hold the NUL.
TEST(DString, Construction)
{
    Nb_DString copied_from("abc");
    struct Case {
        const char* name;
        Nb_DString value;
        const char* text;
        std::size_t bufsize;
    };
    // The size 0 is written as std::size_t because a bare 0 could convert to a size or to a null
    // pointer.
    Case cases[] = {
        {"default", Nb_DString(), "", 1},
        {"null text", Nb_DString(static_cast<const char*>(nullptr)), "", 1},
        {"text", Nb_DString("hello"), "hello", 6},
        {"size 0", Nb_DString(std::size_t{0}), "", 1},
        {"size 10", Nb_DString(std::size_t{10}), "", 10},
        {"copy", Nb_DString(copied_from), "abc", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.value.GetStr(), c.text);
        EXPECT_EQ(c.value.Length(), std::strlen(c.text));
        EXPECT_EQ(c.value.BufSize(), c.bufsize);
    }
}

TEST(DString, CopiesNeverShareBuffers)
{
    Nb_DString a("text");
    Nb_DString b(a);
    Nb_DString c;
    c = a;
    EXPECT_NE(a.GetStr(), b.GetStr());
    EXPECT_NE(a.GetStr(), c.GetStr());
    // The text other needs six bytes and a holds five, so Dup moves a to a new buffer. That b and
    // c still read text shows that neither depends on the one a gave up.
    a.ToLower().Dup("other");
    EXPECT_STREQ(b.GetStr(), "text");
    EXPECT_STREQ(c.GetStr(), "text");
}

TEST(DString, DupGrowsToLengthPlusTwoAndKeepsALargeEnoughBuffer)
{
    struct Case {
        std::size_t start_size;
        const char* text;
        std::size_t bufsize;
        bool same_buffer;
    };
    // Sizes 6 and 5 are the boundary: abcde with its NUL needs 6 bytes, so 6 stays and 5 is
    // replaced by 5 + 2 = 7. A larger buffer does not shrink: x leaves the 100 bytes as they are.
    const Case cases[] = {
        {6, "abcde", 6, true},
        {5, "abcde", 7, false},
        {1, "", 1, true},
        {1, "x", 3, false},
        {100, "x", 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " into bufsize " + std::to_string(c.start_size));
        Nb_DString s(c.start_size);
        const char* before = s.GetStr();
        s.Dup(c.text);
        EXPECT_STREQ(s.GetStr(), c.text);
        EXPECT_EQ(s.BufSize(), c.bufsize);
        // Two buffers are sure to have different addresses only while both exist, so the rows that
        // expect a new one also ask Dup to allocate it before freeing the old.
        EXPECT_EQ(s.GetStr() == before, c.same_buffer);
    }
}

TEST(DString, SelfAssignmentAndDupOfItself)
{
    Nb_DString s("abcdef");
    const char* buffer = s.GetStr();
    Nb_DString& alias = s;
    s = alias;
    // Source and destination are the same buffer here, so Dup must not free or clear it before
    // reading.
    s.Dup(s.GetStr());
    EXPECT_STREQ(s.GetStr(), "abcdef");
    EXPECT_EQ(s.GetStr(), buffer);
    EXPECT_EQ(s.BufSize(), 7u);

    // A tail of its own contents moves to the front.
    s.Dup(s.GetStr() + 2);
    EXPECT_STREQ(s.GetStr(), "cdef");
    EXPECT_EQ(s.BufSize(), 7u);
}

TEST(DString, AssignmentFromText)
{
    Nb_DString s;
    s = "name.tcl";
    EXPECT_STREQ(s.GetStr(), "name.tcl");
    // Assignment grows like Dup: 8 characters do not fit the default single byte, so the size
    // becomes 8 + 2 = 10.
    EXPECT_EQ(s.BufSize(), 10u);
}

TEST(DString, AppendTextWithLimit)
{
    struct Case {
        const char* start;
        const char* text;
        std::size_t limit;
        const char* result;
        std::size_t bufsize;
    };
    // A limit of 0 or 1 takes the whole text; from 2 up it caps the characters taken, so 3 gives
    // abc. Append grows to the exact length plus one, unlike Dup: xy with a limit of 2 becomes
    // xyab in 5 bytes.
    const Case cases[] = {
        {"", "abcdef", 3, "abc", 4},
        {"", "abcdef", 1, "abcdef", 7},
        {"", "abcdef", 0, "abcdef", 7},
        {"", "abcdef", 6, "abcdef", 7},
        {"", "abcdef", 100, "abcdef", 7},
        {"xy", "abcdef", 2, "xyab", 5},
        {"xy", "", 0, "xy", 3},
        {"xy", "", 5, "xy", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.text + " limit " + std::to_string(c.limit));
        Nb_DString s(c.start);
        s.Append(c.text, c.limit);
        EXPECT_STREQ(s.GetStr(), c.result);
        EXPECT_EQ(s.BufSize(), c.bufsize);
    }
}

TEST(DString, AppendOfNothingAllocatesNothing)
{
    Nb_DString s("ab");
    const char* buffer = s.GetStr();
    s.Append("", 0);
    s.Append(Nb_DString());
    // Append takes null text as nothing to add, while Dup makes it a fatal report.
    s.Append(nullptr, 0);
    EXPECT_EQ(s.GetStr(), buffer);
    EXPECT_EQ(s.BufSize(), 3u);
    EXPECT_STREQ(s.GetStr(), "ab");
}

TEST(DString, AppendWithinTheBufferKeepsIt)
{
    Nb_DString s(std::size_t{10});
    const char* buffer = s.GetStr();
    s.Append("abc", 0).Append(Nb_DString("def"));
    EXPECT_STREQ(s.GetStr(), "abcdef");
    EXPECT_EQ(s.GetStr(), buffer);
    EXPECT_EQ(s.BufSize(), 10u);
    // Nine characters fill the buffer exactly; the tenth makes it grow.
    s.Append("ghi", 0);
    EXPECT_EQ(s.BufSize(), 10u);
    s.Append("j", 0);
    EXPECT_STREQ(s.GetStr(), "abcdefghij");
    EXPECT_EQ(s.BufSize(), 11u);
}

TEST(DString, AppendOfItselfAndOfAPieceOfItself)
{
    Nb_DString s("hello");
    // hello fills its 6 bytes, so the buffer has to grow while it is also the source. The old
    // contents must be read before they are freed.
    s.Append(s);
    EXPECT_STREQ(s.GetStr(), "hellohello");
    EXPECT_EQ(s.BufSize(), 11u);

    Nb_DString t("hello");
    // The source points into the buffer about to be replaced: 3 characters from index 1 are ell,
    // and 5 + 3 + 1 gives 9 bytes.
    t.Append(t.GetStr() + 1, 3);
    EXPECT_STREQ(t.GetStr(), "helloell");
    EXPECT_EQ(t.BufSize(), 9u);

    // With room to spare, the piece is read in place.
    Nb_DString u(std::size_t{20});
    u.Dup("abc");
    // The text doubles twice, from 3 to 6 to 12 characters, within the 20 bytes. The length to
    // copy must be fixed before the old NUL is overwritten, or the copy would run on into what it
    // has just written.
    u.Append(u);
    u.Append(u.GetStr(), 0);
    EXPECT_STREQ(u.GetStr(), "abcabcabcabc");
    EXPECT_EQ(u.BufSize(), 20u);
}

TEST(DString, AppendArgs)
{
    struct Case {
        const char* start;
        std::vector<const char*> items;
        const char* result;
    };
    // Items are joined by one blank; the blank before the first is left out when the contents are
    // empty or end in white space. An empty or null item still gets its blank, so a, an empty item
    // and y give two blanks in a row. Nothing is quoted.
    const Case cases[] = {
        {"a", {"x", "y"}, "a x y"},
        {"a ", {"x", "y"}, "a x y"},
        {"a\t", {"x"}, "a\tx"},
        {"", {"x", "y"}, "x y"},
        {"a", {"", "y"}, "a  y"},
        {"a", {"x", ""}, "a x "},
        {"", {"{b", "$c"}, "{b $c"},
        {"a", {nullptr, "y"}, "a  y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("start '") + c.start + "' -> '" + c.result + "'");
        Nb_DString s(c.start);
        s.AppendArgs(static_cast<int>(c.items.size()), c.items.data());
        EXPECT_STREQ(s.GetStr(), c.result);
        EXPECT_EQ(s.BufSize(), std::strlen(c.result) + 1);

        // A null item becomes an empty string here, so both overloads must give the same text and
        // the same exact size.
        std::vector<Nb_DString> strings(c.items.begin(), c.items.end());
        Nb_DString t(c.start);
        t.AppendArgs(static_cast<int>(strings.size()), strings.data());
        EXPECT_STREQ(t.GetStr(), c.result);
        EXPECT_EQ(t.BufSize(), std::strlen(c.result) + 1);
    }
}

TEST(DString, AppendArgsOfNoItemsAndOfItself)
{
    Nb_DString s("abc");
    const char* buffer = s.GetStr();
    // With a count of zero or less the array is not read, so it may be null. The casts pick the
    // overload.
    s.AppendArgs(0, static_cast<const char* const*>(nullptr));
    s.AppendArgs(-1, static_cast<const Nb_DString*>(nullptr));
    EXPECT_EQ(s.GetStr(), buffer);
    EXPECT_STREQ(s.GetStr(), "abc");

    // s is both the item and the destination, so its text has to survive the growth from 4 to 8
    // bytes.
    s.AppendArgs(1, &s);
    EXPECT_STREQ(s.GetStr(), "abc abc");
}

TEST(DString, MergeArgsReplacesTheContentsByAList)
{
    struct Case {
        std::vector<const char*> items;
        const char* result;
    };
    // Items are quoted as Tcl list elements, so splitting the list gives them back. Blanks,
    // brackets and dollars are braced and an empty item becomes {}; a lone brace gets a backslash
    // because braces around it would not balance.
    const Case cases[] = {
        {{"a b", "c"}, "{a b} c"},
        {{"x"}, "x"},
        {{""}, "{}"},
        {{"[exit]", "$v"}, "{[exit]} {$v}"},
        {{"a{"}, "a\\{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        std::vector<Nb_DString> items(c.items.begin(), c.items.end());
        Nb_DString s("old contents");
        s.MergeArgs(static_cast<int>(items.size()), items.data());
        EXPECT_STREQ(s.GetStr(), c.result);
    }
    Nb_DString s("kept");
    // A count of zero keeps the old contents; it does not make an empty list.
    s.MergeArgs(0, nullptr);
    EXPECT_STREQ(s.GetStr(), "kept");
}

TEST(DString, WhiteSpaceOperations)
{
    enum Op { TrimLeft, TrimRight, Trim, Collapse, Drop, Lower };
    struct Case {
        Op op;
        const char* start;
        const char* result;
    };
    // Collapse also trims both ends and turns an inner run, tabs and newlines included, into one
    // blank. Drop joins the words.
    const Case cases[] = {
        {TrimLeft, "  ab ", "ab "},
        {TrimRight, "  ab ", "  ab"},
        {Trim, "  ab ", "ab"},
        {TrimLeft, "   ", ""},
        {TrimRight, "   ", ""},
        {Trim, "   ", ""},
        {TrimLeft, "ab", "ab"},
        {Trim, "\t\n\v\f\r x \r\n", "x"},
        {Collapse, "  a \t b  ", "a b"},
        {Collapse, "\t a  b \n", "a b"},
        {Collapse, "a\n\nb\tc", "a b c"},
        {Collapse, " \t ", ""},
        {Drop, "\t a  b \n", "ab"},
        {Drop, " \v\f ", ""},
        {Lower, "MiXeD 123 Z", "mixed 123 z"},
        // Bytes above 127 are neither white space nor folded.
        {Collapse, " \xa0\xc3\x84 ", "\xa0\xc3\x84"},
        {Lower, "\xc3\x84", "\xc3\x84"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.start + "' op " + std::to_string(c.op));
        Nb_DString s(c.start);
        // These operations shorten or rewrite the text in a buffer of unchanged size, even when no
        // character is left.
        std::size_t bufsize = s.BufSize();
        switch (c.op) {
        case TrimLeft: s.TrimLeft(); break;
        case TrimRight: s.TrimRight(); break;
        case Trim: s.Trim(); break;
        case Collapse: s.CollapseWhiteSpace(); break;
        case Drop: s.DropWhiteSpace(); break;
        case Lower: s.ToLower(); break;
        }
        EXPECT_STREQ(s.GetStr(), c.result);
        EXPECT_EQ(s.BufSize(), bufsize);
    }
}

TEST(DString, EmptyGoesBackToOneByte)
{
    Nb_DString s(std::size_t{50});
    s.Dup("something");
    // The text fits the 50 bytes, so the buffer still has that size here and the fall to 1 is the
    // work of Empty.
    s.Empty();
    EXPECT_STREQ(s.GetStr(), "");
    EXPECT_EQ(s.BufSize(), 1u);
}

TEST(DString, CompareAndSpan)
{
    // For unequal strings just the sign is checked, so Compare may return any value of that sign.
    // The first difference decides before the length does: b is greater than abc.
    EXPECT_EQ(Compare(Nb_DString("abc"), Nb_DString("abc")), 0);
    EXPECT_LT(Compare(Nb_DString("abc"), Nb_DString("abd")), 0);
    EXPECT_GT(Compare(Nb_DString("b"), Nb_DString("abc")), 0);
    EXPECT_LT(Compare(Nb_DString(), Nb_DString("a")), 0);

    struct Case {
        const char* text;
        const char* set;
        std::size_t span;
    };
    // Span counts the leading characters found in the set, as strspn does: 0123abc stops at the a
    // after 4. An empty set matches nothing.
    const Case cases[] = {
        {"0123abc", "0123456789", 4},
        {"abc", "0123456789", 0},
        {"", "a", 0},
        {"aaa", "a", 3},
        {"abc", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Span(Nb_DString(c.text), c.set), c.span);
    }
}

TEST(DStringDeathTest, NullTextIsAFatalReport)
{
    // The threadsafe style re-executes the test program for the child, so the backlog holds no
    // entry from this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Nb_DString s("abc");
    const std::string expected =
        LiteralRegex(FatalOutput("Dup(const char *)", 90, "Null pointer passed (cptr)"));
    EXPECT_EXIT(s.Dup(nullptr), ::testing::ExitedWithCode(255), expected);
    // Assignment from null is expected to give Dup's own report, with the same method name and
    // line number.
    EXPECT_EXIT(s = static_cast<const char*>(nullptr), ::testing::ExitedWithCode(255), expected);
}

TEST(DStringDeathTest, FailedAllocationIsAFatalReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Far more than can be granted, yet adding a byte for the NUL does not wrap it round to a
    // small request.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    // The address sanitizer notes the refused allocation first.
    EXPECT_EXIT(Nb_DString{huge}, ::testing::ExitedWithCode(255),
                LiteralRegex(FatalOutput("Nb_DString(size_t)", 74, "No memory"), false));
}

// A huge request must come back as null, under the address sanitizer too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
