// nb_init.cpp -- Nb_Init and the integer commands Nb_Gcd and Nb_RatApprox.
#include "nb_init.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "kc_cmd.h"
#include "kc_init.h"
#include "kc_scratch.h"
#include "nb_atof.h"

namespace {

const char pkgNb[] = "Nb";
const char pkgKc[] = "Kc";
const char msgNeedsKc[] = "\n\t(Nb " KC_RELEASE " needs Kc " KC_REQUIRED_RELEASE ")";
const char msgInInit[] = "\n    (in Nb_Init())";

const char cmdGcd[] = "Nb_Gcd";
const char cmdRatApprox[] = "Nb_RatApprox";
const char fmtGcdTakes[] = "2 arguments, m and n (%d arguments passed)";
const char fmtGcdNotPositive[] = "Nb_Gcd input must be two positive integers (got %d, %d)";
const char fmtRatApproxTakes[] = "2 arguments, x and steps (%d arguments passed)";
const char fmtInt[] = "%d";
const char fmtFraction[] = "%d %d";

// A remainder at or below 1/2147483647 ends the expansion.
const double smallestRemainder = 4.656612875245797e-10;

// Room for any of the texts above with two integers in them.
const int textSize = 1024;

int InitFailed(Tcl_Interp* interp)
{
    Tcl_AddErrorInfo(interp, msgInInit);
    return TCL_ERROR;
}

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

int Nb_GcdCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    char text[textSize];
    Tcl_ResetResult(interp);
    Kc_Snprintf(text, textSize, fmtGcdTakes, argc - 1);
    if (!Kc_ArgCountIs(interp, argc, argv, 2, text)) {
        return TCL_ERROR;
    }
    int m = Nb_Atoi(argv[1]);
    int n = Nb_Atoi(argv[2]);
    if (n < 1 || m < 1) {
        Kc_Snprintf(text, textSize, fmtGcdNotPositive, m, n);
        return Kc_Error(interp, text);
    }
    Kc_Snprintf(text, textSize, fmtInt, Nb_ComputeGcd(n, m));
    Tcl_AppendResult(interp, text, nullptr);
    return TCL_OK;
}

int Nb_RatApproxCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    char text[textSize];
    Tcl_ResetResult(interp);
    Kc_Snprintf(text, textSize, fmtRatApproxTakes, argc - 1);
    if (!Kc_ArgCountIs(interp, argc, argv, 2, text)) {
        return TCL_ERROR;
    }
    double x = Nb_Atof(argv[1]);
    std::int32_t numerator, denominator;
    Nb_ComputeRatApprox(x, Nb_Atoi(argv[2]), numerator, denominator);
    Kc_Snprintf(text, textSize, fmtFraction, numerator, denominator);
    Tcl_AppendResult(interp, text, nullptr);
    return TCL_OK;
}

int Nb_Init(Tcl_Interp* interp)
{
    if (!Kc_InitTclStubs(interp)) {
        return TCL_ERROR;
    }
    Kc_AutoBuf name, version;
    if (Tcl_PkgPresent(interp, name(pkgKc), version(Kc_RequiredRelease), 0) == nullptr) {
        Tcl_AppendResult(interp, msgNeedsKc, nullptr);
        return InitFailed(interp);
    }
    Kc_RegisterCommand(interp, name(cmdGcd), Nb_GcdCmd);
    Kc_RegisterCommand(interp, name(cmdRatApprox), Nb_RatApproxCmd);
    if (Tcl_PkgProvide(interp, name(pkgNb), version(Kc_Release)) != TCL_OK) {
        return InitFailed(interp);
    }
    return TCL_OK;
}
