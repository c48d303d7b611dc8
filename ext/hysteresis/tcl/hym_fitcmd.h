// hym_fitcmd.h -- the hym_fit command: a model's parameters fitted to the
// readings of a data file.
#ifndef HYM_FITCMD_H
#define HYM_FITCMD_H

#include <tcl.h>

// hym_fit model file ?-option value ...?: reads the file (whitespace
// columns, or CSV with a header when its name ends in .csv), fits the
// model and gives a dictionary of the parameters, their standard errors
// and how the fit went. Every error leaves the interpreter's state alone.
int Hym_FitCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
