// kc_timeval.h -- a time value counted in ticks of a fixed rate.
//
// The tick counter wraps from max_ticks to 0 and the wraps are counted,
// so readings of 32-bit millisecond counters can be added up past their
// wrap-around. Arithmetic is defined only between compatible values (same
// rate, same maximum); mixing others is a fatal report.
#ifndef KC_TIMEVAL_H
#define KC_TIMEVAL_H

#include <cstdint>
#include <cstdio>

#include "kc_messages.h"

class Kc_TimeVal {
public:
    // Named by every report of the class.
    static const ClassDoc classdoc;

    // Rate 1, maximum 2^32 - 1, zero time.
    Kc_TimeVal();
    Kc_TimeVal(std::uint32_t ticksPerSecond, std::uint32_t maxTicks);

    // Zero time; rate and maximum unchanged.
    void Reset();
    // Sets the ticks within the current wrap; a count above max_ticks is fatal.
    void SetTicks(std::uint32_t count);
    bool IsValid() const { return ticks <= max_ticks; }
    double GetSeconds() const;

    std::uint32_t GetTicksPerSecond() const { return ticks_per_second; }
    std::uint32_t GetMaxTicks() const { return max_ticks; }
    std::uint32_t GetTicks() const { return ticks; }
    std::uint32_t GetOverflow() const { return overflow; }

    Kc_TimeVal& operator+=(const Kc_TimeVal& other);
    // Never goes below zero: a negative difference gives zero time.
    Kc_TimeVal& operator-=(const Kc_TimeVal& other);

    // The four fields, one labelled line each; flushes the stream.
    void Print(std::FILE* stream) const;

private:
    std::uint32_t ticks_per_second;
    std::uint32_t max_ticks;
    std::uint32_t ticks;
    std::uint32_t overflow;
};

bool IsCompatible(const Kc_TimeVal& a, const Kc_TimeVal& b);
Kc_TimeVal operator+(const Kc_TimeVal& a, const Kc_TimeVal& b);
Kc_TimeVal operator-(const Kc_TimeVal& a, const Kc_TimeVal& b);

#endif
