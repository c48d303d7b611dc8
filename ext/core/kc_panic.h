// kc_panic.h -- the program's panic procedure, the header it puts before
// every panic text, the error box, and the two script commands on them.
#ifndef KC_PANIC_H
#define KC_PANIC_H

#include <tcl.h>

// Builds the first header "<pid> <programPath> 1.2.0.0 panic:\n" and makes
// Kc_PanicProc the interpreter library's panic procedure.
void Kc_InitPanicHandling(const char* programPath);

// Shows the header and the formatted message, cut to 20 lines and 4095
// characters, in the error box; then ends the process with code 1 without
// running exit handlers.
[[noreturn]] void Kc_PanicProc(const char* format, ...) TCL_FORMAT_PRINTF(1, 2);

// Cuts text in place after lineLimit newlines or where only the marker
// "(message truncated)" still fits in its bufferSize-byte buffer; gives text.
char* Kc_TruncateMessage(char* text, int lineLimit, unsigned bufferSize);

// Beeps and shows text in the error box titled "KORVA Error"; gives 0.
int Kc_ShowErrorBox(const char* text);

// Ends a start that cannot go on, with code 1 after the exit handlers: the
// text goes to the standard error descriptor (unless onStandardError says
// it is there already) and, on a display, into the error box.
[[noreturn]] void Kc_FailStart(const char* text, bool onStandardError);

// Replaces the panic header with a copy of text.
void Kc_StorePanicHeader(const char* text);
// The current panic header; null until one was stored.
const char* Kc_GetPanicHeader();

// Kc_WindowsMessageBox message: the error box with the message.
int Kc_WindowsMessageBoxCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
// Kc_SetPanicHeader header: the header of every later panic.
int Kc_SetPanicHeaderCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
