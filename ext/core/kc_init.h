// kc_init.h -- initialisation of the Kc package and the process-wide state
// that goes with it: the global interpreter and the flags that decide
// whether the toolkit and the console are started.
#ifndef KC_INIT_H
#define KC_INIT_H

#include <cstdlib>

#include <tcl.h>

#include "kc_release.h"

// The release of the program and its three packages, and the release of
// Kc that Nb and hym require.
inline constexpr char Kc_Release[] = KC_RELEASE;
inline constexpr char Kc_RequiredRelease[] = KC_REQUIRED_RELEASE;

// The packages are linked into the shell, and also built as one library
// that any Tcl 8.6 loads (KORVA_LOADABLE_PACKAGE), which reaches Tcl
// through its stubs: each package's initialisation sets them up first.
// False, with the reason in the result, when the interpreter cannot serve.
inline bool Kc_InitTclStubs(Tcl_Interp* interp)
{
#ifdef USE_TCL_STUBS
    return Tcl_InitStubs(interp, "8.6", 0) != nullptr;
#else
    (void)interp;
    return true;
#endif
}

// Through the stubs table Tcl_Exit and Tcl_Panic are not declared as never
// returning, though they never return; this tells the compiler so.
[[noreturn]] inline void Kc_NotReached()
{
    std::abort();
}

// Finishes the start of an interpreter: Tcl's own library, the "null"
// channel, the toolkit when wanted, the Kc commands, the library search
// procedures, kc.tcl, the compile-time configuration values and, in the
// global interpreter with a console requested, the command-line parse.
// Start-up failures in the global interpreter end the process by a panic.
// C linkage: Tcl's load finds the entry of a loaded library by this name.
extern "C" int Kc_Init(Tcl_Interp* interp);

// The first interpreter Kc_Init ran in; null before that and after it was
// deleted.
Tcl_Interp* Kc_GlobalInterpreter();

// The toolkit flag: Kc_Init loads the toolkit while it is non-zero.
void Kc_SetLoadTk(int value);
int Kc_LoadTk();

// Set when no script was named, so the console is started and the command
// line handed to the script library.
void Kc_SetConsoleRequested(int value);

// Evaluates "Kc_InitScript package version" at the global level and gives
// its completion code.
int Kc_EvalInitScript(Tcl_Interp* interp, const char* package, const char* version);

// Deletion callback of the global interpreter: forgets it.
void Kc_InterpDeleted(ClientData clientData, Tcl_Interp* interp);

// Evaluates "Kc_Log Log <result> <type>" with the interpreter's result as
// one word; the outcome is not looked at.
void Kc_LogResult(Tcl_Interp* interp, const char* type);

#endif
