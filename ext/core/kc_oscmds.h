// kc_oscmds.h -- the Kc commands that reach the operating system: signal
// dispositions, a first-byte lock on the file behind a channel, and the
// process priority. Kc_Init registers them as Kc_IgnoreSignal,
// Kc_LockChannel, Kc_UnlockChannel and Kc_MakeNice.
#ifndef KC_OSCMDS_H
#define KC_OSCMDS_H

#include <tcl.h>

// Kc_IgnoreSignal signal: 1, 21 and 22 move the standard channels to the
// null device when they arrive; any other number is ignored from then on.
// TCL_ERROR with an empty result when the platform refuses the number.
int Kc_IgnoreSignalCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);

// Kc_LockChannel channel r|w, Kc_UnlockChannel channel r|w: "1" when the
// lock of the channel's handle for that direction was taken (released),
// "0" when it was already held (not held) or another channel holds it.
int Kc_LockChannelCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);
int Kc_UnlockChannelCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);

// Kc_MakeNice: the process goes to the lowest priority a user may set.
int Kc_MakeNiceCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
