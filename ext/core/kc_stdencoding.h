// kc_stdencoding.h -- standard channels that take the system encoding in
// force at their first use, as the interpreter library's own standard
// channels do, which it makes only when they are first needed. The shell
// makes its standard channels before any script runs, so a script that
// sets the system encoding first would otherwise still write in the old one.
#ifndef KC_STDENCODING_H
#define KC_STDENCODING_H

#include <tcl.h>

// Stacks on the standard channel which (0 input, 1 output, 2 error) a
// layer that passes everything through and notes the channel's first read
// or write. Gives the channel to make the standard one: the layer, which
// the interpreter library takes for the channel's top, or the channel
// itself when no layer can be stacked.
Tcl_Channel Kc_WatchStdChannel(Tcl_Channel channel, int which);

// Gives each watched standard channel that has not been read or written
// yet, and still has the encoding oldName, the system encoding now in force.
void Kc_StdChannelsFollow(const char* oldName);

// Makes the interpreter's encoding command carry the unused standard
// channels along when it changes the system encoding; nothing when no
// standard channel is watched.
void Kc_FollowSystemEncoding(Tcl_Interp* interp);

#endif
