// kc_init.h -- initialisation of the Kc package. The process-wide state it
// sets (the global interpreter, the toolkit and console flags) is in
// kc_state.h of the base library.
#ifndef KC_INIT_H
#define KC_INIT_H

#include <tcl.h>

#include "kc_release.h"
#include "kc_state.h"

// Finishes the start of an interpreter: Tcl's own library, the "null"
// channel, the toolkit when wanted, the Kc commands, the library search
// procedures, kc.tcl, the compile-time configuration values and, in the
// global interpreter with a console requested, the command-line parse.
// Start-up failures in the global interpreter end the process by a panic.
// C linkage: Tcl's load finds the entry of a loaded library by this name.
extern "C" int Kc_Init(Tcl_Interp* interp);

// Evaluates "Kc_InitScript package version" at the global level and gives
// its completion code.
int Kc_EvalInitScript(Tcl_Interp* interp, const char* package, const char* version);

#endif
