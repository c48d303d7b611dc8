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

// The signal handler; its argument is ignored. It makes the process ignore
// the three signals and marks the move, which runs at the interpreter's
// next safe point: the C standard streams and the global interpreter's
// standard channels go to the null device that the script library names,
// or, failing that, the C streams alone go to the platform's null device.
void Kc_NullStdChannels(int number);

#endif
