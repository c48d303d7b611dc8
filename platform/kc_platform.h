// kc_platform.h -- the operating-system services the program needs, one
// name each, with one implementation file per platform chosen by the
// build (platform/unix/ here). Generic code includes only this header.
#ifndef KC_PLATFORM_H
#define KC_PLATFORM_H

#include <cstdint>

// ---- process ------------------------------------------------------------

// Identifier of the running process.
unsigned long Kcp_ProcessId();

// ---- standard handles (0 input, 1 output, 2 error) -----------------------

// Whether the process was started with this standard handle open.
bool Kcp_StdHandleOpen(int which);
// Puts the null device on a missing standard handle.
void Kcp_ReserveStdHandle(int which);

// ---- clocks -------------------------------------------------------------

// Milliseconds since an arbitrary fixed start; wraps at 2^32 like a 32-bit
// tick counter, so callers must allow for one reading below the last.
std::uint32_t Kcp_TickCount();

// ---- error box and ending the process ------------------------------------

// The warning sound that goes with an error box.
void Kcp_Beep();
// Shows text under title as an error the user must see, and returns once
// it has been seen. Needs neither the interpreter nor the heap, so a panic
// can use it at any time, even before the interpreter library is set up.
void Kcp_ShowErrorBox(const char* title, const char* text);
// Full path of the running program into buffer (size bytes); gives its
// length, or -1 with buffer empty when it cannot be found or does not fit.
int Kcp_ModulePath(char* buffer, int size);
// Ends the process at once with code: no exit handlers, no stdio flush.
[[noreturn]] void Kcp_ExitNow(int code);

#endif
