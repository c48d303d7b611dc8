// nb_math.cpp -- the pure routines of Nb: greatest common divisor,
// continued-fraction approximation, degree cosine and sine, case-blind
// comparison. They call no Tcl, so C++ programs and the unit tests link
// them without an interpreter.
#include "nb_math.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <utility>

namespace {

// A remainder at or below 1/2147483647 ends the expansion.
const double smallestRemainder = 4.656612875245797e-10;

const double kRadiansPerDegree = 0.017453292519943295;

// Largest angle whose whole degrees fit the 32-bit reduction.
const double kMaxWholeDegrees = 2147483647.0;

std::uint32_t Magnitude(std::int32_t v)
{
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

// Nearest integer, halves away from zero.
double RoundHalfAway(double v)
{
    return v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
}

bool Fits32(std::int64_t v)
{
    return v >= -INT32_MAX && v <= INT32_MAX;
}

}  // namespace

std::int32_t Nb_ComputeGcd(std::int32_t a, std::int32_t b)
{
    std::uint32_t x = Magnitude(a);
    std::uint32_t y = Magnitude(b);
    while (y != 0) {
        std::uint32_t r = x % y;
        x = y;
        y = r;
    }
    return x > INT32_MAX ? INT32_MIN : static_cast<std::int32_t>(x);
}

// The terms t0, t1, ... give the value t0 + s0/(t1 + s1/(t2 + ...)), s_k
// the sign of t_k. Its convergents are built forward, so no term is stored
// and each one is known to fit before it is taken; those of a continued
// fraction with unit partial numerators are in lowest terms already.
void Nb_ComputeRatApprox(double x, std::int32_t steps, std::int32_t& numerator,
                         std::int32_t& denominator)
{
    const std::int32_t count = steps < 1 ? 1 : steps;
    const double y = std::fabs(x);
    denominator = 1;
    if (std::isnan(y)) {
        numerator = 0;
        return;
    }
    const double first = RoundHalfAway(y);
    if (first > INT32_MAX) {
        numerator = x < 0 ? -INT32_MAX : INT32_MAX;
        return;
    }

    std::int64_t p = static_cast<std::int64_t>(first), q = 1;
    std::int64_t pBefore = 1, qBefore = 0;
    std::int64_t sign = 1;  // of the last term; t0 is never negative
    double e = y - first;
    for (std::int32_t k = 1; k < count && std::fabs(e) > smallestRemainder; ++k) {
        const double r = 1 / e;
        const double term = RoundHalfAway(r);
        if (!(std::fabs(term) <= INT32_MAX)) {
            break;
        }
        const std::int64_t t = static_cast<std::int64_t>(term);
        // |t|, |p| and |q| are below 2^31, so these cannot overflow 64 bits.
        const std::int64_t pNext = t * p + sign * pBefore;
        const std::int64_t qNext = t * q + sign * qBefore;
        if (!Fits32(pNext) || !Fits32(qNext)) {
            break;
        }
        pBefore = p;
        qBefore = q;
        p = pNext;
        q = qNext;
        sign = t < 0 ? -1 : 1;
        e = std::fabs(r) - std::fabs(term);
    }
    if (q < 0) {
        p = -p;
        q = -q;
    }
    if (x < 0) {
        p = -p;
    }
    numerator = static_cast<std::int32_t>(p);
    denominator = static_cast<std::int32_t>(q);
}

void Nb_CosSinDeg(double angle, double& cosine, double& sine)
{
    if (!std::isfinite(angle)) {
        cosine = sine = std::nan("");
        return;
    }
    double sign = 1.0;
    if (angle < 0.0) {
        sign = -1.0;
        angle = -angle;
    }
    // fmod is exact, so taking whole turns off first loses nothing and keeps
    // the whole degrees in 32 bits.
    if (angle >= kMaxWholeDegrees) {
        angle = std::fmod(angle, 360.0);
    }
    std::int32_t whole = static_cast<std::int32_t>(std::floor(angle));
    const double fraction = angle - whole;
    whole %= 360;
    const int quadrant = whole >= 270 ? 4 : whole >= 180 ? 3 : whole >= 90 ? 2 : 1;

    double phi = (whole % 90) + fraction;
    bool swap = false;
    if (phi > 45.0) {
        phi = 90.0 - phi;
        swap = true;
    }
    if (quadrant == 2 || quadrant == 4) {
        swap = !swap;
    }

    double c = 1.0;
    double n = 0.0;
    if (phi != 0.0) {
        c = std::cos(phi * kRadiansPerDegree);
        n = std::sin(phi * kRadiansPerDegree);
    }
    if (swap) {
        std::swap(c, n);
    }
    if (quadrant == 2 || quadrant == 3) {
        c = -c;
    }
    if (quadrant == 3 || quadrant == 4) {
        n = -n;
    }
    cosine = c;
    sine = sign * n;
}

int Nb_StrCaseCmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // tolower is defined only for unsigned char values; the fold is
        // then compared as signed characters.
        const signed char ca =
            static_cast<signed char>(std::tolower(static_cast<unsigned char>(*a)));
        const signed char cb =
            static_cast<signed char>(std::tolower(static_cast<unsigned char>(*b)));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == '\0') {
            return 0;
        }
    }
}
