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
// Whether the standard handle is a terminal.
bool Kcp_StdHandleIsTerminal(int which);
// What standard input is: a terminal, another character device (the null
// device a desktop start gives), or a stream another program feeds (a pipe,
// FIFO, socket or regular file). A handle the process lacks counts as a
// device. Unix only: the Windows entry keeps its own rule.
enum class Kcp_Input { terminal, device, stream };
Kcp_Input Kcp_StdinKind();
// A second handle on the file behind a standard handle, numbered above the
// standard ones and not inherited by programs the process runs; null when
// it cannot be made. The interpreter's channels take it as their handle.
void* Kcp_DuplicateStdHandle(int which);
// Opens the null device once, so that Kcp_NullStdHandle and Kcp_NullHandle
// need no open later; false when it cannot be opened.
bool Kcp_OpenNullHandle();
// Puts the null device, opened by Kcp_OpenNullHandle, on a standard handle
// or on a handle from Kcp_DuplicateStdHandle. Both are safe in a signal
// handler; nothing happens before Kcp_OpenNullHandle succeeded.
void Kcp_NullStdHandle(int which);
void Kcp_NullHandle(void* handle);

// ---- priority, signals, standard streams ---------------------------------

// Moves the whole process to the lowest scheduling priority an ordinary
// user may set.
void Kcp_LowerPriority();

// Installs handler for the signal number, or makes the process ignore it;
// false when the platform refuses the number. Kcp_IgnoreSignal may be
// called from inside a signal handler.
bool Kcp_CatchSignal(int number, void (*handler)(int));
bool Kcp_IgnoreSignal(int number);

// A signal's handling as found, to be put back by Kcp_RestoreSignal, which
// also frees it; null when the platform refuses the number.
struct kcp_SavedSignal;
kcp_SavedSignal* Kcp_SaveSignal(int number);
bool Kcp_SavedSignalIgnored(const kcp_SavedSignal* saved);
void Kcp_RestoreSignal(kcp_SavedSignal* saved);

// Hands a signal's work to a thread of its own: Kcp_RelaySignal, safe in a
// signal handler, makes that thread call deliver once. For work that takes
// locks, which a handler must not. Started once; false if it cannot be.
bool Kcp_StartSignalRelay(void (*deliver)());
void Kcp_RelaySignal();

// Path of the platform's null device.
const char* Kcp_NullDevicePath();
// Reopens the C standard streams on path: input for reading, output and
// error for appending. False, with the streams left alone, when path
// cannot be opened both ways.
bool Kcp_ReopenStdStreams(const char* path);

// Makes the C library print a double's exponent with two digits at least
// (1e-06, not 1e-006), as C99 has it, for every module of the process that
// prints through the system's C library.
void Kcp_UseStandardNumberTexts();

// ---- file locks -----------------------------------------------------------

// Exclusive, non-waiting lock on the first byte of the file behind handle
// (an operating-system handle as the interpreter's channels give it), seen
// by other processes locking the same file; true when it was obtained.
// The lock belongs to the open file: closing the handle releases it.
bool Kcp_LockFirstByte(void* handle);
// Releases that lock; true when the call succeeded.
bool Kcp_UnlockFirstByte(void* handle);

// ---- clocks -------------------------------------------------------------

// Milliseconds since an arbitrary fixed start; wraps at 2^32 like a 32-bit
// tick counter, so callers must allow for one reading below the last.
std::uint32_t Kcp_TickCount();

// ---- error box and ending the process ------------------------------------

// The warning sound that goes with an error box.
void Kcp_Beep();
// Shows text under title as an error the user must see, and returns once
// it has been seen. Needs no interpreter, so a panic can use it at any
// time, even before the interpreter library is set up.
void Kcp_ShowErrorBox(const char* title, const char* text);
// The same without the standard error stream: only where a display shows it.
void Kcp_ShowErrorWindow(const char* title, const char* text);
// Whether a display for windows can be reached now (on X, whether $DISPLAY
// opens).
bool Kcp_DisplayAvailable();
// The file name by which the process reads its standard input as a file.
const char* Kcp_StdinFileName();
// The path with every symbolic link in it resolved, absolute, into buffer
// (size bytes); gives its length, or -1 with buffer empty when the path
// cannot be resolved or does not fit.
int Kcp_RealPath(const char* path, char* buffer, int size);
// Full path of the running program into buffer (size bytes); gives its
// length, or -1 with buffer empty when it cannot be found or does not fit.
int Kcp_ModulePath(char* buffer, int size);
// The path of the executable or shared library whose code holds address,
// into buffer (size bytes); gives its length, or -1 with buffer empty.
// Unix only, like the three below: Windows links their users in.
int Kcp_LibraryPathOf(const void* address, char* buffer, int size);
// Opens the shared library at path, its symbols bound at once and kept to
// itself; null when it cannot, with the reason in error (size bytes).
void* Kcp_OpenLibrary(const char* path, char* error, int size);
// Opens a library the way a linked-in one is opened: found by the system's
// search, its symbols visible to every library loaded later; with
// loadedOnly, only if it is mapped already. Null when it cannot, with the
// reason in error (size bytes).
void* Kcp_OpenSystemLibrary(const char* name, bool loadedOnly, char* error, int size);
// The address of a symbol of an opened library; null when it has none.
void* Kcp_LibrarySymbol(void* library, const char* name);
// Ends the process at once with code: no exit handlers, no stdio flush.
[[noreturn]] void Kcp_ExitNow(int code);

#endif
