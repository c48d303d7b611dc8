// nb_init.cpp -- Nb_Init and the integer commands Nb_Gcd and Nb_RatApprox;
// the routines behind them are in nb_math.cpp.
#include "nb_init.h"

#include <cstdint>

#include "kc_cmd.h"
#include "kc_release.h"
#include "kc_scratch.h"
#include "nb_atof.h"
#include "nb_math.h"

namespace {

// Makes two integer routines callable from Tcl scripts and announces them as a package. Each
// command checks its argument count, reads its arguments with the lenient number readers, calls
// the interpreter-free routine and leaves the answer or an error text as the result. Nb_Init must
// find the required package before it registers the commands, and it provides its own package
// last.
const char pkgNb[] = "Nb";
const char pkgKc[] = "Kc";
const char msgNeedsKc[] = "\n\t(Nb " KC_RELEASE " needs Kc " KC_REQUIRED_RELEASE ")";
const char msgInInit[] = "\n    (in Nb_Init())";

const char cmdGcd[] = "Nb_Gcd";
const char cmdRatApprox[] = "Nb_RatApprox";
const char fmtGcdTakes[] = "2 arguments, m and n (%d arguments passed)";
const char fmtGcdNotPositive[] = "Nb_Gcd input must be two positive integers (got %d, %d)";
const char fmtRatApproxTakes[] = "2 arguments, x and steps (%d arguments passed)";
const char fmtFraction[] = "%d %d";

// Room for any of the texts above with two integers in them.
const int textSize = 1024;

}  // namespace

int Nb_GcdCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    char text[textSize];
    Tcl_ResetResult(interp);
    Kc_Snprintf(text, textSize, fmtGcdTakes, argc - 1);
    if (!Kc_ArgCountIs(interp, argc, argv, 2, text)) {
        return TCL_ERROR;
    }
    // Text without digits reads as 0 and is refused below, while a value beyond int is clamped:
    // 3000000000 counts as 2147483647.
    int m = Nb_Atoi(argv[1]);
    int n = Nb_Atoi(argv[2]);
    if (n < 1 || m < 1) {
        Kc_Snprintf(text, textSize, fmtGcdNotPositive, m, n);
        return Kc_Error(interp, text);
    }
    return Kc_SetIntResult(interp, Nb_ComputeGcd(n, m));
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
    // For x = 0.75, one step gives "1 1" and two steps give "3 4". A step count below 1 works as
    // 1.
    Nb_ComputeRatApprox(x, Nb_Atoi(argv[2]), numerator, denominator);
    Kc_Snprintf(text, textSize, fmtFraction, numerator, denominator);
    return Kc_SetResult(interp, text);
}

int Nb_Init(Tcl_Interp* interp)
{
    if (!Kc_InitTclStubs(interp)) {
        return TCL_ERROR;
    }
    Kc_AutoBuf name, version;
    // Tcl_PkgPresent does not load a package, so Kc must already be in the interpreter.
    if (Tcl_PkgPresent(interp, name(pkgKc), version(Kc_RequiredRelease), 0) == nullptr) {
        return Kc_InitFailed(interp, msgInInit, msgNeedsKc);
    }
    Kc_RegisterCommand(interp, name(cmdGcd), Nb_GcdCmd);
    Kc_RegisterCommand(interp, name(cmdRatApprox), Nb_RatApproxCmd);
    if (Tcl_PkgProvide(interp, name(pkgNb), version(Kc_Release)) != TCL_OK) {
        return Kc_InitFailed(interp, msgInInit);
    }
    return TCL_OK;
}
