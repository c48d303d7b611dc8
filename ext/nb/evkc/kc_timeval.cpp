// kc_timeval.cpp -- Kc_TimeVal arithmetic with wrap-around and borrow.
#include "kc_timeval.h"

// Keeps a time as ticks plus a count of full wraps, so its length is overflow * (max_ticks + 1) +
// ticks, in units of 1 / ticks_per_second. Addition carries into the wrap count and subtraction
// borrows from it. Both first test through IsCompatible that rate and maximum agree, since ticks
// of different scales cannot be combined. The free operators copy their left operand and leave the
// arithmetic to the member operators.
const ClassDoc Kc_TimeVal::classdoc("Kc_TimeVal", kc_class_maintainer, "1.0.0", "May-1998");

namespace {

// Reports name the unit's directory, as the other evkc classes do.
const char kSourcePath[] = "ext/nb/evkc";

// The reports carry fixed line numbers so that their log texts do not move
// with every edit of this file.
const int kSetTicksLine = 179;
const int kAddLine = 205;
const int kSubtractLine = 226;

// A fatal report with no interpreter ends the process with this code.
const int kFatalExitCode = -1;
const int kPlainExitCode = 1;

const char kSetTicksMethod[] = "SetTicks";
const char kAddMethod[] = "operator+=";
const char kSubtractMethod[] = "operator-=";

const char kTicksTooBig[] = "Import _ticks bigger than max_ticks";
const char kAddIncompatibleDetail[] =
    "Attempt to add incompatible Kc_TimeVal's\n  *this is (%lu,%lu), time is (%lu,%lu)";
const char kAddIncompatible[] = "Attempt to add incompatible Kc_TimeVal's";
const char kSubtractIncompatible[] = "Attempt to subtract incompatible Kc_TimeVal's";

const char kPrintFormat[] =
    " ticks_per_second=%lu\n"
    "        max_ticks=%lu\n"
    "            ticks=%lu\n"
    "         overflow=%lu\n";

// The %lu formats need an unsigned long, and a variadic call would not widen a uint32_t to it.
unsigned long Lu(std::uint32_t value) { return static_cast<unsigned long>(value); }

} // namespace

Kc_TimeVal::Kc_TimeVal() : ticks_per_second(1), max_ticks(UINT32_MAX), ticks(0), overflow(0) {}

Kc_TimeVal::Kc_TimeVal(std::uint32_t ticksPerSecond, std::uint32_t maxTicks)
    : ticks_per_second(ticksPerSecond), max_ticks(maxTicks), ticks(0), overflow(0)
{
}

void Kc_TimeVal::Reset()
{
    ticks = 0;
    overflow = 0;
}

void Kc_TimeVal::SetTicks(std::uint32_t count)
{
    if (count > max_ticks) {
        FatalError(kFatalExitCode, kSetTicksMethod, classdoc, kSourcePath, kSetTicksLine, "%s",
                   kTicksTooBig);
    }
    // The wrap count stays as it is, so a new counter reading can be stored after a wrap has been
    // carried.
    ticks = count;
}

double Kc_TimeVal::GetSeconds() const
{
    // max_ticks + 1 overflows 32 bits for the default maximum: add in double.
    double wrap = static_cast<double>(max_ticks) + 1.0;
    // With rate 1000, maximum 999, 2 wraps and 500 ticks this is (2 * 1000 + 500) / 1000 = 2.5
    // seconds.
    return (static_cast<double>(overflow) * wrap + static_cast<double>(ticks)) /
           static_cast<double>(ticks_per_second);
}

Kc_TimeVal& Kc_TimeVal::operator+=(const Kc_TimeVal& other)
{
    if (!IsCompatible(*this, other)) {
        FatalError(kFatalExitCode, kAddMethod, classdoc, kSourcePath, kAddLine,
                   kAddIncompatibleDetail, Lu(ticks_per_second), Lu(max_ticks),
                   Lu(other.ticks_per_second), Lu(other.max_ticks));
    }
    overflow += other.overflow;
    // Tests for a carry without forming the sum, which could exceed 32 bits. With maximum 999, 700
    // + 500 finds 499 < 700, so one wrap is carried and 700 - 499 - 1 = 200 ticks remain.
    if (max_ticks - other.ticks >= ticks) {
        ticks += other.ticks;
    } else {
        // ticks + other.ticks - (max_ticks + 1), ordered to stay in range.
        ++overflow;
        ticks = ticks - (max_ticks - other.ticks) - 1;
    }
    return *this;
}

Kc_TimeVal& Kc_TimeVal::operator-=(const Kc_TimeVal& other)
{
    if (!IsCompatible(*this, other)) {
        FatalError(kFatalExitCode, kSubtractMethod, classdoc, kSourcePath, kSubtractLine, "%s",
                   kSubtractIncompatible);
    }
    if (overflow < other.overflow) {
        Reset();
        return *this;
    }
    overflow -= other.overflow;
    if (ticks >= other.ticks) {
        ticks -= other.ticks;
    } else if (overflow == 0) {
        // The wrap counts were equal and there is nothing to borrow from, so the difference is
        // negative and becomes zero.
        Reset();
    } else {
        --overflow;
        // A borrowed wrap is worth max_ticks + 1 ticks. With maximum 999, 2 wraps and 100 ticks
        // less 300 ticks leave 1 wrap and 699 + 100 + 1 = 800 ticks.
        ticks = (max_ticks - other.ticks) + ticks + 1;
    }
    return *this;
}

void Kc_TimeVal::Print(std::FILE* stream) const
{
    std::fprintf(stream, kPrintFormat, Lu(ticks_per_second), Lu(max_ticks), Lu(ticks),
                 Lu(overflow));
    std::fflush(stream);
}

bool IsCompatible(const Kc_TimeVal& a, const Kc_TimeVal& b)
{
    return a.GetTicksPerSecond() == b.GetTicksPerSecond() && a.GetMaxTicks() == b.GetMaxTicks();
}

Kc_TimeVal operator+(const Kc_TimeVal& a, const Kc_TimeVal& b)
{
    // Tested ahead of operator+= so that a mismatch is reported as a plain error, not as that
    // operator's fatal one.
    if (!IsCompatible(a, b)) {
        PlainError(kPlainExitCode, "%s", kAddIncompatible);
    }
    Kc_TimeVal sum(a);
    sum += b;
    return sum;
}

Kc_TimeVal operator-(const Kc_TimeVal& a, const Kc_TimeVal& b)
{
    if (!IsCompatible(a, b)) {
        PlainError(kPlainExitCode, "%s", kSubtractIncompatible);
    }
    Kc_TimeVal difference(a);
    difference -= b;
    return difference;
}
