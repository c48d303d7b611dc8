// kc_nullchan.h -- a channel type that discards what is written to it and
// gives end of file to every read: the stand-in for missing standard
// channels, and the shared discard channel "null" of every interpreter.
#ifndef KC_NULLCHAN_H
#define KC_NULLCHAN_H

#include <tcl.h>

extern const Tcl_ChannelType Kc_NullChannelType;

// A new null channel "null<n>" (n counts from 0 over the whole process),
// readable and writable, registered in no interpreter; null on failure.
Tcl_Channel Kc_CreateNullChannel();

// Makes the one shared channel "null" known in interp, creating it on the
// first call. TCL_OK, or TCL_ERROR with the reason in the result.
int Kc_RegisterNullChannel(Tcl_Interp* interp);

#endif
