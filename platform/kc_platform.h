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

#endif
