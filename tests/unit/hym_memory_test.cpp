// Tests of the Preisach memory: segments given and stacks left by each field.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hym_memory.h"

namespace {

using Stack = std::vector<double>;
using Segments = std::vector<hym_Segment>;

struct Step {
    double H;
    Segments segments;
    Stack maxima;
    Stack minima;
};

void RunSteps(hym_PreisachMemory& memory, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        SCOPED_TRACE(step.H);
        EXPECT_EQ(memory.Advance(step.H), step.segments);
        EXPECT_EQ(memory.Maxima(), step.maxima);
        EXPECT_EQ(memory.Minima(), step.minima);
    }
}

}  // namespace

TEST(HymMemory, StartsInNegativeSaturation)
{
    hym_PreisachMemory memory(200);
    EXPECT_EQ(memory.Maxima(), Stack{200});
    EXPECT_EQ(memory.Minima(), Stack{-200});
    EXPECT_EQ(memory.LastH(), -200);
}

TEST(HymMemory, WorkedExample)
{
    hym_PreisachMemory memory(200);
    RunSteps(memory, {
        {100, {{-200, 100, -200}}, {200, 100}, {-200}},
        {-50, {{100, -50, 100}}, {200, 100}, {-200, -50}},
        {50, {{-50, 50, -50}}, {200, 100, 50}, {-200, -50}},
        {70, {{50, 50, -50}, {50, 70, -50}}, {200, 100, 70}, {-200, -50}},
        {120, {{70, 70, -50}, {70, 100, -50}, {100, 120, -200}}, {200, 120}, {-200}},
        // The same field again gives nothing and changes nothing.
        {120, {}, {200, 120}, {-200}},
    });
}

TEST(HymMemory, ExactEqualityWipesPairs)
{
    hym_PreisachMemory memory(200);
    RunSteps(memory, {
        {100, {{-200, 100, -200}}, {200, 100}, {-200}},
        {-50, {{100, -50, 100}}, {200, 100}, {-200, -50}},
        {20, {{-50, 20, -50}}, {200, 100, 20}, {-200, -50}},
        {0, {{20, 0, 20}}, {200, 100, 20}, {-200, -50, 0}},
        // Falling onto the stored minimum -50 wipes it with its maximum 20.
        {-50, {{0, 0, 20}, {0, -50, 20}, {-50, -50, 100}}, {200, 100}, {-200, -50}},
        // Rising onto the stored maximum 100 wipes it with its minimum -50.
        {100, {{-50, 100, -50}, {100, 100, -200}}, {200, 100}, {-200}},
    });
}

TEST(HymMemory, FallBelowMaxfield)
{
    hym_PreisachMemory memory(200);
    memory.Advance(100);
    RunSteps(memory, {
        {-210, {{100, -200, 100}, {-200, -210, 200}}, {200}, {-210}},
        {-1e300, {{-210, -210, 200}, {-210, -1e300, 200}}, {200}, {-1e300}},
        {-HUGE_VAL, {{-1e300, -1e300, 200}, {-1e300, -HUGE_VAL, 200}}, {200}, {-HUGE_VAL}},
        {0, {{-HUGE_VAL, 0, -HUGE_VAL}}, {200, 0}, {-HUGE_VAL}},
    });
}

TEST(HymMemory, RiseToMaxfieldSaturates)
{
    // Whatever the history, the edges stay and the whole plane is swept.
    hym_PreisachMemory memory(200);
    for (double H : {100.0, -50.0, 50.0, -250.0, 30.0}) {
        memory.Advance(H);
    }
    // The first such field sweeps the plane; once saturated, a further one
    // only takes the running maximum's place and sweeps nothing.
    bool first = true;
    for (double H : {200.0, 1e300, HUGE_VAL, 500.0, 500.0}) {
        SCOPED_TRACE(H);
        Segments given;
        auto start = memory.Advance(H, [&given](const hym_Segment& s) { given.push_back(s); });
        EXPECT_EQ(start, first ? hym_PreisachMemory::Start::FromNegativeSaturation
                               : hym_PreisachMemory::Start::Unchanged);
        EXPECT_EQ(given, first ? (Segments{{-200, 200, -200}}) : Segments());
        EXPECT_EQ(memory.Maxima(), (Stack{200, H}));
        EXPECT_EQ(memory.Minima(), Stack{-200});
        EXPECT_EQ(memory.LastH(), H);
        first = false;
    }
    // Falling again works from the edges: any later field is sound.
    RunSteps(memory, {
        {10, {{500, 10, 500}}, {200, 500}, {-200, 10}},
        {-300, {{10, 10, 500}, {10, -200, 500}, {-200, -300, 200}}, {200}, {-300}},
        {199, {{-300, 199, -300}}, {200, 199}, {-300}},
    });
}

TEST(HymMemory, NanChangesNothing)
{
    hym_PreisachMemory memory(200);
    memory.Advance(30);
    EXPECT_TRUE(memory.Advance(std::nan("")).empty());
    EXPECT_EQ(memory.LastH(), 30);
    EXPECT_EQ(memory.Advance(-10), (Segments{{30, -10, 30}}));
}

TEST(HymMemory, CopyIsIndependent)
{
    hym_PreisachMemory memory(200);
    memory.Advance(100);
    hym_PreisachMemory copy = memory;
    memory.Advance(-50);
    EXPECT_EQ(copy.Minima(), Stack{-200});
    EXPECT_EQ(copy.Advance(150), (Segments{{100, 100, -200}, {100, 150, -200}}));
    EXPECT_EQ(memory.Minima(), (Stack{-200, -50}));
}
