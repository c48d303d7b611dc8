// kc_platform.h -- the operating-system services the program needs, one
// name each, with one implementation file per platform chosen by the
// build (platform/unix/ here). Generic code includes only this header.
#ifndef KC_PLATFORM_H
#define KC_PLATFORM_H

// ---- process ------------------------------------------------------------

// Identifier of the running process.
unsigned long Kcp_ProcessId();

#endif
