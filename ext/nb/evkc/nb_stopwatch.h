// nb_stopwatch.h -- running totals of process time and wall time.
//
// Both clocks are read as 32-bit millisecond counters that wrap; the
// totals are Kc_TimeVal at 1000 ticks per second and keep counting past
// each wrap.
#ifndef NB_STOPWATCH_H
#define NB_STOPWATCH_H

#include <cstdint>

#include "kc_timeval.h"

// The accumulating part of Nb_ReadTimers, fed with clock readings by its
// caller so that any pair of readings, a wrap included, can be replayed.
class Nb_Stopwatch {
public:
    Nb_Stopwatch();

    // Adds the time since the previous readings to the totals and gives
    // the totals; the first call only starts the watch and gives zero.
    void Read(std::uint32_t processMs, std::uint32_t wallMs, Kc_TimeVal& process,
              Kc_TimeVal& wall);

private:
    Kc_TimeVal processTotal;
    Kc_TimeVal processLast;
    Kc_TimeVal wallTotal;
    Kc_TimeVal wallLast;
    bool firstCall;
};

// Process time and wall time passed since the first call of the process;
// the first call gives zero for both and starts the watch.
void Nb_ReadTimers(Kc_TimeVal& process, Kc_TimeVal& wall);

#endif
