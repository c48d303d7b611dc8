// kc_state.h -- the state the whole process shares: the global interpreter
// and the flags that decide whether the toolkit and the console are
// started. It lives in the base library, below every package, since Nb and
// the reports reach the global interpreter too.
#ifndef KC_STATE_H
#define KC_STATE_H

#include <tcl.h>

// The first interpreter Kc_Init ran in; null before that and after it was
// deleted.
Tcl_Interp* Kc_GlobalInterpreter();

// Kc_Init makes interp the global interpreter; Kc_InterpDeleted is called
// when it is deleted.
void Kc_SetGlobalInterpreter(Tcl_Interp* interp);

// Deletion callback of the global interpreter: forgets it. Any other
// interpreter is a broken invariant and panics.
void Kc_InterpDeleted(ClientData clientData, Tcl_Interp* interp);

// The toolkit flag: Kc_Init loads the toolkit while it is non-zero.
void Kc_SetLoadTk(int value);
int Kc_LoadTk();

// Set when no script was named, so the console is started and the command
// line handed to the script library.
void Kc_SetConsoleRequested(int value);
int Kc_ConsoleRequested();

// Whether such a start shows the toolkit's console window (1 at load). 0
// when standard input brings the commands: the main window is the normal
// one then, and standard input stays the script's.
void Kc_SetConsoleWindow(int value);
int Kc_ConsoleWindow();

#endif
