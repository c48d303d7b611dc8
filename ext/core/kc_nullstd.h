// kc_nullstd.h -- the signal handler that moves every standard stream and
// channel onto the null device once the terminal is gone (hang-up, or a
// background process touching the terminal).
#ifndef KC_NULLSTD_H
#define KC_NULLSTD_H

// Whether Kc_NullStdChannels handles the signal number: 1, 21 and 22
// (on Linux SIGHUP, SIGTTIN and SIGTTOU).
bool Kc_IsNullStdSignal(int number);

// Installs Kc_NullStdChannels for the signal number; false when the
// platform refuses it. Must run on the interpreter's thread, which is
// where the move is later carried out.
bool Kc_ArmNullStdChannels(int number);

// Makes each standard channel that the process has (missing is true for
// those it started without) a channel on a handle of its own. Closing such
// a channel leaves the standard handle on the null device, so the numbers
// 0, 1 and 2 never go to a file a script opens. Runs before the
// interpreter library makes its own standard channels.
void Kc_OpenStdChannels(const bool missing[3]);

// The signal handler; its argument is ignored. It makes the process ignore
// the three signals, puts the null device on the standard handles and on
// those of the channels Kc_OpenStdChannels made, and marks the move, which
// runs at the interpreter's next safe point: the C standard streams and the global interpreter's
// standard channels go to the null device that the script library names
// (a slot holding a file the script opened keeps it), or, failing that, the
// C streams alone go to the platform's null device.
void Kc_NullStdChannels(int number);

#endif
