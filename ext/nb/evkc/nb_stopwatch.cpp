// nb_stopwatch.cpp -- Nb_ReadTimers over the C library's process clock and
// the platform's millisecond tick count.
#include "nb_stopwatch.h"

#include <ctime>

#include "kc_platform.h"

namespace {

const std::uint32_t kTicksPerSecond = 1000;
const std::uint32_t kMaxTicks = UINT32_MAX;

// A reading taken against the last one: a smaller count means the 32-bit
// counter has wrapped once since.
Kc_TimeVal Reading(const Kc_TimeVal& last, std::uint32_t ms)
{
    Kc_TimeVal reading(last);
    if (ms < last.GetTicks()) {
        // One tick past the maximum carries a wrap into the overflow count.
        Kc_TimeVal oneTick(kTicksPerSecond, kMaxTicks);
        oneTick.SetTicks(1);
        reading.SetTicks(kMaxTicks);
        reading += oneTick;
    }
    reading.SetTicks(ms);
    return reading;
}

// clock() in milliseconds, cut to 32 bits like a tick counter. Splitting
// off whole seconds keeps the scaling exact whatever CLOCKS_PER_SEC is.
std::uint32_t ProcessMs()
{
    static std::uint32_t lastGood = 0;
    const std::clock_t now = std::clock();
    // An unavailable clock repeats the last reading: no time passes.
    if (now == static_cast<std::clock_t>(-1)) {
        return lastGood;
    }
    const std::uint64_t units = static_cast<std::uint64_t>(now);
    const std::uint64_t perSecond = static_cast<std::uint64_t>(CLOCKS_PER_SEC);
    const std::uint64_t ms = units / perSecond * 1000u + units % perSecond * 1000u / perSecond;
    lastGood = static_cast<std::uint32_t>(ms);
    return lastGood;
}

} // namespace

Nb_Stopwatch::Nb_Stopwatch()
    : processTotal(kTicksPerSecond, kMaxTicks),
      processLast(kTicksPerSecond, kMaxTicks),
      wallTotal(kTicksPerSecond, kMaxTicks),
      wallLast(kTicksPerSecond, kMaxTicks),
      firstCall(true)
{
}

void Nb_Stopwatch::Read(std::uint32_t processMs, std::uint32_t wallMs, Kc_TimeVal& process,
                        Kc_TimeVal& wall)
{
    Kc_TimeVal processNow = Reading(processLast, processMs);
    Kc_TimeVal wallNow = Reading(wallLast, wallMs);
    if (!firstCall) {
        processTotal += processNow - processLast;
        wallTotal += wallNow - wallLast;
    }
    firstCall = false;
    processLast = processNow;
    wallLast = wallNow;
    process = processTotal;
    wall = wallTotal;
}

void Nb_ReadTimers(Kc_TimeVal& process, Kc_TimeVal& wall)
{
    static Nb_Stopwatch watch;
    watch.Read(ProcessMs(), Kcp_TickCount(), process, wall);
}
