// nb_init.h -- the Nb package: its initialisation and the script commands
// Nb_Gcd and Nb_RatApprox; the integer routines behind them are in
// nb_math.h.
#ifndef NB_INIT_H
#define NB_INIT_H

#include <tcl.h>

#include "nb_math.h"

// Needs package Kc at 1.1 or a later 1.x; registers the two commands and
// provides Nb 1.2.0.0. On failure the result and errorInfo say why.
extern "C" int Nb_Init(Tcl_Interp* interp);

// Nb_Gcd m n: the greatest common divisor of two positive integers.
int Nb_GcdCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);

// Nb_RatApprox x steps: "numerator denominator" of a rational approximation.
int Nb_RatApproxCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
