// Kc_TimeVal arithmetic, the stopwatch across 32-bit wraps and the seeded
// random routine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

#include <gtest/gtest.h>

#include "exit_status.h"
#include "kc_timeval.h"
#include "nb_stopwatch.h"
#include "nb_unifrand.h"

namespace {

// Drives Kc_TimeVal through carries, borrows, conversion to seconds, printing and fatal misuse,
// then the stopwatch that fills such values and the random routine. A value counts ticks from 0 to
// its maximum plus a number of full wraps, so the checks compare overflow and ticks apart. Make
// builds values through SetTicks and +=, and ExpectFields reads them back. Nb_ReadTimers and
// Nb_UnifRand keep state for the whole process: their first-call checks need a process in which no
// earlier call has run, and the one for Nb_UnifRand gets it from a re-executed child.
const std::uint32_t kMax32 = UINT32_MAX;

// A value of rate 10 and maximum 9 (or the given ones) holding
// overflow * (max + 1) + ticks ticks. Wraps are made by carrying one tick
// past the maximum, the path the carry cases below check first.
Kc_TimeVal Make(std::uint32_t overflow, std::uint32_t ticks, std::uint32_t rate = 10,
                std::uint32_t max = 9)
{
    Kc_TimeVal value(rate, max);
    Kc_TimeVal oneTick(rate, max);
    oneTick.SetTicks(1);
    for (std::uint32_t i = 0; i < overflow; ++i) {
        // The last wrap left the ticks at 0, so they go back to the maximum before one more tick
        // carries again. Each turn adds exactly one wrap.
        value.SetTicks(max);
        value += oneTick;
    }
    // SetTicks keeps the overflow, so the ticks can be filled in last. They must not exceed max,
    // or the call is fatal.
    value.SetTicks(ticks);
    return value;
}

// Overflow comes first, so at maximum 9 the pair {1, 2} stands for 12 ticks.
struct Fields {
    std::uint32_t overflow;
    std::uint32_t ticks;
};

void ExpectFields(const Kc_TimeVal& value, Fields expected)
{
    EXPECT_EQ(value.GetOverflow(), expected.overflow);
    EXPECT_EQ(value.GetTicks(), expected.ticks);
}

// One row of the addition and subtraction tables. Both operands are made with rate 10 and the same
// max, as values that differ in either cannot be combined.
struct ArithmeticCase {
    const char* name;
    std::uint32_t max;
    Fields a;
    Fields b;
    Fields expected;
};

std::string PrintToString(const Kc_TimeVal& value)
{
    // Print needs a stdio stream, so a temporary file catches the text; it is removed when closed.
    std::FILE* file = std::tmpfile();
    // ASSERT_NE would not compile here, because it returns without a value and this function
    // returns a string.
    EXPECT_NE(file, nullptr);
    if (file == nullptr) {
        return "";
    }
    value.Print(file);
    // C requires a repositioning or flush between writing to a stream and reading from it; this
    // also goes back to the start.
    std::rewind(file);
    std::string text;
    char chunk[256];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    std::fclose(file);
    return text;
}

} // namespace

TEST(KcTimeVal, ConstructionAndReset)
{
    Kc_TimeVal byDefault;
    EXPECT_EQ(byDefault.GetTicksPerSecond(), 1u);
    EXPECT_EQ(byDefault.GetMaxTicks(), kMax32);
    ExpectFields(byDefault, {0, 0});

    Kc_TimeVal value = Make(3, 4, 1000, 99);
    EXPECT_EQ(value.GetTicksPerSecond(), 1000u);
    EXPECT_EQ(value.GetMaxTicks(), 99u);
    ExpectFields(value, {3, 4});
    // Reset clears the two counters and keeps rate and maximum, so the value can still be combined
    // with the same others as before.
    value.Reset();
    ExpectFields(value, {0, 0});
    EXPECT_EQ(value.GetTicksPerSecond(), 1000u);
    EXPECT_EQ(value.GetMaxTicks(), 99u);
}

TEST(KcTimeVal, SetTicksUpToTheMaximumKeepsOverflow)
{
    // Starts with two wraps to show that SetTicks replaces the ticks alone.
    Kc_TimeVal value = Make(2, 0);
    value.SetTicks(9);
    ExpectFields(value, {2, 9});
    EXPECT_TRUE(value.IsValid());

    Kc_TimeVal full;
    full.SetTicks(kMax32);
    EXPECT_EQ(full.GetTicks(), kMax32);
    EXPECT_TRUE(full.IsValid());
}

TEST(KcTimeVal, AdditionCarriesIntoOverflow)
{
    // A wrap is max + 1 ticks. At maximum 9, 7 + 5 = 12 leaves 2 and one wrap, while 9 + 0 stays
    // as it is. In the 32-bit rows both the sum and max + 1 pass the range of uint32_t, so the
    // carry has to be found without relying on either in 32 bits.
    const ArithmeticCase cases[] = {
        {"sum past the wrap", 9, {0, 7}, {0, 5}, {1, 2}},
        {"maximum plus zero stays", 9, {0, 9}, {0, 0}, {0, 9}},
        {"maximum plus one wraps to zero", 9, {0, 9}, {0, 1}, {1, 0}},
        {"overflows add up", 9, {2, 3}, {1, 4}, {3, 7}},
        {"overflows and a carry", 9, {1, 9}, {2, 9}, {4, 8}},
        {"zero plus maximum", 9, {0, 0}, {0, 9}, {0, 9}},
        {"32-bit maxima", kMax32, {0, kMax32}, {0, kMax32}, {1, kMax32 - 1}},
        {"32-bit carry to zero", kMax32, {5, kMax32}, {0, 1}, {6, 0}},
    };
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Kc_TimeVal a = Make(c.a.overflow, c.a.ticks, 10, c.max);
        const Kc_TimeVal b = Make(c.b.overflow, c.b.ticks, 10, c.max);

        Kc_TimeVal compound(a);
        compound += b;
        ExpectFields(compound, c.expected);
        EXPECT_TRUE(compound.IsValid());

        // The plain operator must give the same sum as += and leave both operands as they were.
        const Kc_TimeVal sum = a + b;
        ExpectFields(sum, c.expected);
        ExpectFields(a, c.a);
        ExpectFields(b, c.b);
    }
}

TEST(KcTimeVal, SubtractionBorrowsAndStopsAtZero)
{
    // A borrow turns one wrap into max + 1 ticks: {1, 2} minus {0, 5} is 10 + 2 - 5 = 7. Where no
    // wrap is left to borrow, as in {2, 3} minus {2, 4}, the result is zero in both fields, not a
    // wrapped unsigned number.
    const ArithmeticCase cases[] = {
        {"borrow one wrap", 9, {1, 2}, {0, 5}, {0, 7}},
        {"negative within a wrap gives zero", 9, {0, 2}, {0, 5}, {0, 0}},
        {"more wraps subtracted gives zero", 9, {0, 5}, {1, 0}, {0, 0}},
        {"equal ticks", 9, {3, 4}, {1, 4}, {2, 0}},
        {"borrow leaves one wrap", 9, {2, 0}, {0, 9}, {1, 1}},
        {"borrow to the maximum", 9, {1, 0}, {0, 1}, {0, 9}},
        {"equal values", 9, {2, 6}, {2, 6}, {0, 0}},
        {"ticks short after the overflows cancel", 9, {2, 3}, {2, 4}, {0, 0}},
        {"32-bit borrow", kMax32, {1, 0}, {0, 1}, {0, kMax32}},
        {"32-bit borrow keeps the rest", kMax32, {1, 10}, {0, kMax32}, {0, 11}},
    };
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Kc_TimeVal a = Make(c.a.overflow, c.a.ticks, 10, c.max);
        const Kc_TimeVal b = Make(c.b.overflow, c.b.ticks, 10, c.max);

        Kc_TimeVal compound(a);
        compound -= b;
        ExpectFields(compound, c.expected);
        EXPECT_TRUE(compound.IsValid());

        const Kc_TimeVal difference = a - b;
        ExpectFields(difference, c.expected);
        ExpectFields(a, c.a);
        ExpectFields(b, c.b);
        // The difference takes rate and maximum from its operands; a default value would have rate
        // 1.
        EXPECT_EQ(difference.GetTicksPerSecond(), 10u);
        EXPECT_EQ(difference.GetMaxTicks(), c.max);
    }
}

TEST(KcTimeVal, GetSecondsCountsWholeWraps)
{
    // Two wraps of 10 ticks and 3 more are 23 ticks, at 10 a second 2.3 seconds. With the 32-bit
    // maximum a wrap is 2^32 ticks, so max + 1 has to be formed in a wider type, as it would be 0
    // in 32 bits.
    struct {
        const char* name;
        Kc_TimeVal value;
        double seconds;
    } const cases[] = {
        {"default value with one wrap", Make(1, 0, 1, kMax32), 4294967296.0},
        {"default value, wraps and ticks", Make(2, 5, 1, kMax32), 2 * 4294967296.0 + 5},
        {"rate 10, maximum 9", Make(2, 3), 2.3},
        {"milliseconds past one wrap", Make(1, 1000, 1000, kMax32), 4294967.296 + 1.0},
        {"zero", Kc_TimeVal(1000, kMax32), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.value.GetSeconds(), c.seconds);
    }
}

TEST(KcTimeVal, CompatibilityNeedsRateAndMaximum)
{
    // The counters play no part: three wraps and 2 ticks are compatible with zero.
    EXPECT_TRUE(IsCompatible(Kc_TimeVal(10, 9), Make(3, 2)));
    EXPECT_FALSE(IsCompatible(Kc_TimeVal(10, 9), Kc_TimeVal(11, 9)));
    EXPECT_FALSE(IsCompatible(Kc_TimeVal(10, 9), Kc_TimeVal(10, 8)));
    EXPECT_FALSE(IsCompatible(Kc_TimeVal(), Kc_TimeVal(1000, kMax32)));
}

TEST(KcTimeVal, PrintWritesFourLabelledLines)
{
    // The labels are padded to 17 characters so that the equals signs line up, and the blanks are
    // part of the comparison.
    EXPECT_EQ(PrintToString(Kc_TimeVal()),
              " ticks_per_second=1\n"
              "        max_ticks=4294967295\n"
              "            ticks=0\n"
              "         overflow=0\n");
    EXPECT_EQ(PrintToString(Make(12, 7)),
              " ticks_per_second=10\n"
              "        max_ticks=9\n"
              "            ticks=7\n"
              "         overflow=12\n");
}

// Without a global interpreter a fatal report prints the backlog and ends
// the process with the reporter's code: -1 from the class reports (255 as
// a POSIX exit status), 1 from the plain ones.
TEST(KcTimeValDeathTest, MisuseIsFatal)
{
    // The patterns are regular expressions, hence the backslashes. Those for + and - start with ^
    // and expect status 1, so these operators must check compatibility themselves: leaving it to
    // += or -= would give the class report and status -1.
    struct {
        const char* name;
        void (*misuse)();
        int status;
        const char* pattern;
    } const cases[] = {
        {"SetTicks above the maximum",
         [] { Kc_TimeVal(10, 9).SetTicks(10); }, -1,
         "Fatal error occurred in Kc_TimeVal::SetTicks \\(File ext/nb/evkc, "
         "line 179\\)\nClass revision/date: 1.0.0/May-1998\nClass maintainer: KORVA "
         "maintainers\nERROR: Import _ticks bigger than max_ticks\\} panic\n\nFATAL ERROR"},
        {"operator+= of incompatible values",
         [] {
             Kc_TimeVal a(10, 9);
             a += Kc_TimeVal();
         },
         -1,
         "Kc_TimeVal::operator\\+= \\(File ext/nb/evkc, line 205\\)\nClass revision/date: "
         "1.0.0/May-1998\nClass maintainer: KORVA maintainers\nERROR: Attempt to add "
         "incompatible Kc_TimeVal's\n  \\*this is \\(10,9\\), time is \\(1,4294967295\\)\\} panic"},
        {"operator-= of incompatible values",
         [] {
             Kc_TimeVal a(10, 9);
             a -= Kc_TimeVal(10, 8);
         },
         -1,
         "Kc_TimeVal::operator-= \\(File ext/nb/evkc, line 226\\)\nClass revision/date: "
         "1.0.0/May-1998\nClass maintainer: KORVA maintainers\nERROR: Attempt to subtract "
         "incompatible Kc_TimeVal's\\} panic"},
        {"operator+ of incompatible values",
         [] { (void)(Kc_TimeVal(10, 9) + Kc_TimeVal(11, 9)); }, 1,
         "^Kc_Log Log \\{Attempt to add incompatible Kc_TimeVal's\\} panic\n\nFATAL ERROR"},
        {"operator- of incompatible values",
         [] { (void)(Kc_TimeVal(10, 9) - Kc_TimeVal(11, 9)); }, 1,
         "^Kc_Log Log \\{Attempt to subtract incompatible Kc_TimeVal's\\} panic\n\nFATAL "
         "ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.misuse(), ExitedWith(c.status), c.pattern);
    }
}

TEST(NbStopwatch, FirstReadingStartsTheWatch)
{
    Nb_Stopwatch watch;
    // Rate and maximum start out different from the stopwatch's own, so the checks show that Read
    // replaces the whole value and not just the ticks.
    Kc_TimeVal process(1, 1);
    Kc_TimeVal wall(1, 1);
    // The first reading becomes the base for later ones, so both totals are zero however high the
    // counters stand.
    watch.Read(123456, 4000000000u, process, wall);
    for (const Kc_TimeVal* total : {&process, &wall}) {
        EXPECT_EQ(total->GetTicksPerSecond(), 1000u);
        EXPECT_EQ(total->GetMaxTicks(), kMax32);
        ExpectFields(*total, {0, 0});
    }
}

TEST(NbStopwatch, TotalsGrowAcrossCounterWraps)
{
    struct Step {
        std::uint32_t processMs;
        std::uint32_t wallMs;
        Fields process;
        Fields wall;
    };
    // A reading adds the difference from the one before, modulo 2^32: from 0xFFFFFF00 to 0x100 is
    // 0x200, or 512 ticks. One wrap between two readings is therefore counted rightly, but a full
    // turn of the counter would go unseen. A repeated reading adds 0.
    const Step steps[] = {
        {100, 0xFFFFFF00u, {0, 0}, {0, 0}},
        // The wall counter wraps: 0x100 ticks before it and 0x100 after.
        {150, 0x00000100u, {0, 50}, {0, 512}},
        {150, 0x00000100u, {0, 50}, {0, 512}},
        // Now the process counter wraps, from 150 to 16.
        {16, 0x00000200u, {0, 50 + (kMax32 - 150) + 1 + 16}, {0, 768}},
        // Half-range steps: the totals pass 2^32 and count the wrap.
        {16, 0x80000200u, {0, 4294967212u}, {0, 0x80000300u}},
        {16, 0x00000200u, {0, 4294967212u}, {1, 0x300}},
        {16, 0x80000200u, {0, 4294967212u}, {1, 0x80000300u}},
        {16, 0x00000200u, {0, 4294967212u}, {2, 0x300}},
    };
    // One watch serves all steps, since each total builds on the reading before it; the order of
    // the rows matters.
    Nb_Stopwatch watch;
    Kc_TimeVal process;
    Kc_TimeVal wall;
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("reading " + std::to_string(index++));
        watch.Read(step.processMs, step.wallMs, process, wall);
        ExpectFields(process, step.process);
        ExpectFields(wall, step.wall);
    }
    EXPECT_DOUBLE_EQ(wall.GetSeconds(), (2 * 4294967296.0 + 0x300) / 1000);
}

// The process-wide watch starts on the first call in the process; no other
// test here calls Nb_ReadTimers.
TEST(NbReadTimers, FirstCallIsZeroAndWallTimeFollowsTheClock)
{
    Kc_TimeVal process;
    Kc_TimeVal wall;
    Nb_ReadTimers(process, wall);
    for (const Kc_TimeVal* total : {&process, &wall}) {
        EXPECT_EQ(total->GetTicksPerSecond(), 1000u);
        EXPECT_EQ(total->GetMaxTicks(), kMax32);
        ExpectFields(*total, {0, 0});
    }

    // A sleep of 30 ms lasts at least that long on the monotonic clock; the
    // two millisecond readings can lose one between them.
    timespec pause{0, 30 * 1000 * 1000};
    // When a signal interrupts the sleep, nanosleep stores the time left in pause, so the loop
    // sleeps just the rest.
    while (nanosleep(&pause, &pause) != 0) {
    }
    Kc_TimeVal processLater;
    Nb_ReadTimers(processLater, wall);
    EXPECT_GE(wall.GetSeconds(), 0.029);
    // A sleeping process may use next to no processor time, so no lower bound is set for this
    // total.
    EXPECT_TRUE(processLater.IsValid());

    // Totals only grow.
    Kc_TimeVal wallLater;
    Kc_TimeVal processLatest;
    Nb_ReadTimers(processLatest, wallLater);
    EXPECT_GE(wallLater.GetSeconds(), wall.GetSeconds());
    EXPECT_GE(processLatest.GetSeconds(), processLater.GetSeconds());
}

// The generator is the classic 15-bit one (state * 214013 + 2531011, bits
// 16 to 30): from seed 1 its outputs begin 41, 18467, 6334, and the 101st
// and 102nd, the first two after the hundred discarded, are 4833 and 31115.
TEST(NbUnifRand, SeedGivesAKnownRepeatableSequence)
{
    // A nonzero seed restarts the generator, and the same call returns the first number. Outputs
    // are divided by 32767, the largest of them, so 4833 gives about 0.1475.
    EXPECT_DOUBLE_EQ(Nb_UnifRand(1), 4833.0 / 32767);
    EXPECT_DOUBLE_EQ(Nb_UnifRand(0), 31115.0 / 32767);

    std::vector<double> first;
    first.push_back(Nb_UnifRand(12345));
    for (int i = 0; i < 20; ++i) {
        first.push_back(Nb_UnifRand(0));
    }
    std::vector<double> again;
    again.push_back(Nb_UnifRand(12345));
    for (int i = 0; i < 20; ++i) {
        again.push_back(Nb_UnifRand(0));
    }
    // Exact comparison works here, as the same integers are divided in the same way.
    EXPECT_EQ(first, again);
    EXPECT_DOUBLE_EQ(first[0], 26147.0 / 32767);
    EXPECT_DOUBLE_EQ(first[1], 26431.0 / 32767);
}

TEST(NbUnifRand, SeedZeroContinuesTheSequence)
{
    Nb_UnifRand(7);
    const double afterSeven = Nb_UnifRand(0);
    const double next = Nb_UnifRand(0);
    // The seeding call uses up the first number itself, so the comparison starts at the second one
    // both times.
    Nb_UnifRand(7);
    EXPECT_EQ(Nb_UnifRand(0), afterSeven);
    EXPECT_EQ(Nb_UnifRand(0), next);
}

TEST(NbUnifRand, ValuesStayInTheUnitInterval)
{
    Nb_UnifRand(99);
    // Both start at the wrong end, so the final checks pass only if draws really reach 0 and 1.
    double lowest = 1.0;
    double highest = 0.0;
    // From seed 99 both ends, 0 and 32767, come up within 2^17 draws.
    for (int i = 0; i < (1 << 17); ++i) {
        const double v = Nb_UnifRand(0);
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 1.0);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    // 0 / 32767 and 32767 / 32767 are exact in a double. The interval is closed, so code that
    // scales a draw to an index must allow for 1.0.
    EXPECT_EQ(lowest, 0.0);
    EXPECT_EQ(highest, 1.0);
}

// Only a fresh process shows the first-call seeding, so the check runs in a
// re-executed child. Without a global interpreter the clock seed is 0.
TEST(NbUnifRandDeathTest, FirstCallWithoutInterpreterSeedsWithZero)
{
    // With the fast style the child would be forked from this process and could inherit a
    // generator that is already seeded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The draws are compared inside the child and the outcome leaves it as exit code 0 or 1. The
    // empty pattern accepts the printed numbers, which help to explain a failure.
    EXPECT_EXIT(
        {
            const double first = Nb_UnifRand(0);
            const double second = Nb_UnifRand(0);
            std::fprintf(stderr, "first=%.17g second=%.17g\n", first, second);
            std::exit(first == 24167.0 / 32767 && second == 12236.0 / 32767 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
