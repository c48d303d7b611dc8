// Degree cosine and sine, case-blind comparison, file-name translation and
// opening.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <tcl.h>

#include "nb_dstring.h"
#include "nb_util.h"
#include "temp_home.h"

namespace {

// Checks Nb_CosSinDeg and Nb_StrCaseCmp against tables, identities and the library's own cosine
// and sine, then Nb_TranslateFileName and Nb_FOpen against a real directory. The angle and
// comparison tests stand alone. The file-name tests share a fixture that is built anew for each
// test: first a temporary HOME, then a Tcl interpreter, which the translation tests either pass on
// or deliberately withhold.
struct Angle {
    double degrees;
    double cosine;
    double sine;
};

TEST(NbCosSinDeg, MultiplesOfNinetyAreExact)
{
    // The large angles reduce to the small ones: 1800000090 is 5000000 turns of 360 plus 90, so it
    // must give exactly 0 and 1.
    const Angle cases[] = {
        {0, 1, 0},       {90, 0, 1},      {180, -1, 0},     {270, 0, -1},
        {360, 1, 0},     {-90, 0, -1},    {-180, -1, 0},    {-270, 0, 1},
        {450, 0, 1},     {-450, 0, -1},   {720, 1, 0},      {1800000090.0, 0, 1},
        {-1800000180.0, -1, 0},           {360.0 * 1e10 + 270, 0, -1},
    };
    for (const Angle& c : cases) {
        SCOPED_TRACE(c.degrees);
        // 7 is no possible cosine or sine, so an output that is never written fails the
        // comparison.
        double cosine = 7;
        double sine = 7;
        Nb_CosSinDeg(c.degrees, cosine, sine);
        EXPECT_EQ(cosine, c.cosine);
        EXPECT_EQ(sine, c.sine);
    }
}

TEST(NbCosSinDeg, WholeTurnsAndSignChangeNothingElse)
{
    // Fractions with few binary digits, so adding whole turns is exact.
    const double angles[] = {30.5, 45, 0.25, 7.5, 89.875, 135.75, 200.125, 333.0625};
    for (double angle : angles) {
        SCOPED_TRACE(angle);
        double c0, s0;
        Nb_CosSinDeg(angle, c0, s0);
        for (double turns : {1.0, 2.0, 1000.0, 5e6, 3e9}) {
            double c, s;
            // The largest sum, about 1.08e12, takes 40 bits before the point and at most four
            // after it. That fits the 53 bits of a double, so any difference comes from the
            // function and not from the addition.
            Nb_CosSinDeg(angle + 360.0 * turns, c, s);
            EXPECT_EQ(c, c0) << turns << " turns";
            EXPECT_EQ(s, s0) << turns << " turns";
        }
        double cn, sn;
        Nb_CosSinDeg(-angle, cn, sn);
        EXPECT_EQ(cn, c0);
        // Cosine is even and sine is odd, and both must hold to the last bit.
        EXPECT_EQ(sn, -s0);
    }
}

TEST(NbCosSinDeg, AgreesWithTheRadianFunctions)
{
    // At 1000 degrees, about 17.45 radians, neighbouring doubles lie 3.6e-15 apart, so radians
    // rounded to double could alone miss the 4e-16 tolerance. Where long double is wider, it keeps
    // the reference closer.
    const long double pi = 3.141592653589793238462643383279502884L;
    // The rounding that builds up in the repeated 0.37 does no harm, because both sides are
    // computed from the same angle.
    for (double angle = -1000.0; angle <= 1000.0; angle += 0.37) {
        SCOPED_TRACE(angle);
        double cosine, sine;
        Nb_CosSinDeg(angle, cosine, sine);
        const long double radians = angle * pi / 180;
        EXPECT_NEAR(cosine, static_cast<double>(std::cos(radians)), 4e-16);
        EXPECT_NEAR(sine, static_cast<double>(std::sin(radians)), 4e-16);
    }
    double cosine, sine;
    Nb_CosSinDeg(45, cosine, sine);
    // Doubles between 0.5 and 1 are 1.1e-16 apart, so this tolerance admits a result one step away
    // but not two.
    EXPECT_NEAR(cosine, std::sqrt(0.5), 2e-16);
    EXPECT_NEAR(sine, std::sqrt(0.5), 2e-16);
    Nb_CosSinDeg(30, cosine, sine);
    EXPECT_NEAR(cosine, std::sqrt(3.0) / 2, 2e-16);
    EXPECT_NEAR(sine, 0.5, 2e-16);
}

TEST(NbCosSinDeg, NonFiniteAngleGivesNaN)
{
    for (double angle : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        // Zero is not NaN, so outputs left untouched would fail.
        double cosine = 0, sine = 0;
        Nb_CosSinDeg(angle, cosine, sine);
        EXPECT_TRUE(std::isnan(cosine));
        EXPECT_TRUE(std::isnan(sine));
    }
}

TEST(NbStrCaseCmp, FoldsLettersOnly)
{
    // The expected values are exactly -1, 0 or 1, not just a sign as with strcmp.
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"ABC", "abc", 0},   {"abc", "abd", -1}, {"abc", "ab", 1},   {"ab", "abc", -1},
        {"", "", 0},         {"", "a", -1},      {"a", "", 1},       {"Zebra", "apple", 1},
        {"apple", "Zebra", -1},
        // Folded, 'A' is 'a' and above '_'; unfolded it would be below.
        {"_", "A", -1},      {"A", "_", 1},      {"a[", "A_", -1},   {"MiXeD 1", "mIxEd 1", 0},
        {"x1", "X2", -1},
        // Bytes above 0x7f count as negative characters.
        {"\xe9", "a", -1},   {"a", "\xe9", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Nb_StrCaseCmp(c.a, c.b), c.expected);
    }
}

// HOME points at a fresh directory holding one file, for the ~ cases.
class NbFileNames : public ::testing::Test {
protected:
    // Tcl wants this call before the first interpreter is created; once for the suite is enough.
    static void SetUpTestSuite() { Tcl_FindExecutable(nullptr); }

    void SetUp() override
    {
        interp = Tcl_CreateInterp();
    }

    void TearDown() override { Tcl_DeleteInterp(interp); }

    // Reads from the current position, so a second call on the same stream gives the second line.
    // The newline is kept, and end of file gives an empty string.
    static std::string FirstLine(std::FILE* in)
    {
        char line[64] = "";
        if (std::fgets(line, sizeof line, in) == nullptr) {
            return "";
        }
        return line;
    }

    // Must stay ahead of home and file, which are references into it and are bound in declaration
    // order. As a member it also sets HOME before SetUp runs and restores it after TearDown.
    TempHome temp;
    const std::string& home = temp.home;
    const std::string& file = temp.file;
    Tcl_Interp* interp = nullptr;
};

TEST_F(NbFileNames, InterpreterExpandsALeadingTilde)
{
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"~/data.txt", home + "/data.txt"},
        {"~", home},
        {"/usr/lib/x", "/usr/lib/x"},
        {"plain/relative", "plain/relative"},
        {"not~/expanded", "not~/expanded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Translation rewrites the string in place, so each case starts from a new one.
        Nb_DString name(c.name);
        Nb_TranslateFileName(interp, name);
        EXPECT_EQ(std::string(name.GetStr()), c.expected);
    }
}

TEST_F(NbFileNames, FailedTranslationKeepsTheName)
{
    // A name directly after the tilde is looked up as a user, so this relies on the machine having
    // no such account.
    Nb_DString name("~korva_no_such_user_here/x");
    Nb_TranslateFileName(interp, name);
    EXPECT_STREQ(name.GetStr(), "~korva_no_such_user_here/x");
    EXPECT_STREQ(Tcl_GetStringResult(interp), "user \"korva_no_such_user_here\" doesn't exist");
}

// No interpreter was given and Kc_Init never ran in this process.
TEST_F(NbFileNames, WithoutAnyInterpreterTheNameIsKept)
{
    for (const char* text : {"~/data.txt", "~", "a/b"}) {
        SCOPED_TRACE(text);
        Nb_DString name(text);
        // HOME is valid here, so an unchanged tilde shows that translation was skipped, not that
        // it failed for want of a directory.
        Nb_TranslateFileName(name);
        EXPECT_STREQ(name.GetStr(), text);
        Nb_DString again(text);
        Nb_TranslateFileName(nullptr, again);
        EXPECT_STREQ(again.GetStr(), text);
    }
}

TEST_F(NbFileNames, FOpenOpensAnExistingFile)
{
    std::FILE* in = Nb_FOpen(file.c_str(), "r");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(FirstLine(in), "hello\n");
    std::fclose(in);

    std::FILE* out = Nb_FOpen(file.c_str(), "a");
    ASSERT_NE(out, nullptr);
    std::fputs("again\n", out);
    std::fclose(out);
    in = Nb_FOpen(file.c_str(), "r");
    ASSERT_NE(in, nullptr);
    // Skips "hello\n", which append mode left in place, so that the next read reaches the added
    // line.
    FirstLine(in);
    EXPECT_EQ(FirstLine(in), "again\n");
    std::fclose(in);
}

TEST_F(NbFileNames, FOpenOfAMissingFileGivesNull)
{
    const std::string missing = home + "/missing.txt";
    EXPECT_EQ(Nb_FOpen(missing.c_str(), "r"), nullptr);
    // Mode "w" would create a missing file but not the missing directories above it.
    EXPECT_EQ(Nb_FOpen((home + "/no/such/dir/f").c_str(), "w"), nullptr);
    // Untranslated without an interpreter, "~/data.txt" names no real file.
    EXPECT_EQ(Nb_FOpen("~/data.txt", "r"), nullptr);
}

} // namespace
