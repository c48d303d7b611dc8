// nb_init.h -- the Nb package: its initialisation, the script commands
// Nb_Gcd and Nb_RatApprox, and the integer routines behind them.
#ifndef NB_INIT_H
#define NB_INIT_H

#include <cstdint>

#include <tcl.h>

// Needs package Kc at 1.1 or a later 1.x; registers the two commands and
// provides Nb 1.2.0.0. On failure the result and errorInfo say why.
extern "C" int Nb_Init(Tcl_Interp* interp);

// Nb_Gcd m n: the greatest common divisor of two positive integers.
int Nb_GcdCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);

// Nb_RatApprox x steps: "numerator denominator" of a rational approximation.
int Nb_RatApproxCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);

// Greatest common divisor of |a| and |b|; gcd(a, 0) is |a|. The one
// magnitude that does not fit, 2^31, comes back as INT32_MIN.
std::int32_t Nb_ComputeGcd(std::int32_t a, std::int32_t b);

// Nearest-integer continued fraction of x with at most steps terms (fewer
// than 1 count as 1), as numerator/denominator in lowest terms with the
// denominator positive and the sign of x on the numerator. The expansion
// stops early when the remainder is 1/2147483647 or less, or when the next
// convergent would leave the 32-bit range; |x| of 2^31 - 0.5 or more gives
// +-2147483647/1, NaN gives 0/1.
void Nb_ComputeRatApprox(double x, std::int32_t steps, std::int32_t& numerator,
                         std::int32_t& denominator);

#endif
