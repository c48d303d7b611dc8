// kc_state.cpp -- the global interpreter and the toolkit and console flags.
#include "kc_state.h"

#include "kc_scratch.h"

namespace {

Tcl_Interp* globalInterpreter = nullptr;
#ifdef KORVA_LOADABLE_PACKAGE
// Loaded into another program's Tcl, Kc brings the toolkit only when its
// arguments ask for it (-tk 1): whether there are windows is the host's
// choice, and tclsh without a display must not fail on them.
int loadTk = 0;
#else
int loadTk = 1;
#endif
int consoleRequested = 0;
int consoleWindow = 1;

const char kGlobalMismatch[] = "Global interpreter mismatch!";

}  // namespace

Tcl_Interp* Kc_GlobalInterpreter() { return globalInterpreter; }

void Kc_SetGlobalInterpreter(Tcl_Interp* interp) { globalInterpreter = interp; }

void Kc_InterpDeleted(ClientData, Tcl_Interp* interp)
{
    if (interp != globalInterpreter) {
        Kc_AutoBuf format("%s");
        Tcl_Panic(format, kGlobalMismatch);
    }
    globalInterpreter = nullptr;
}

void Kc_SetLoadTk(int value) { loadTk = value; }

int Kc_LoadTk() { return loadTk; }

void Kc_SetConsoleRequested(int value) { consoleRequested = value; }

int Kc_ConsoleRequested() { return consoleRequested; }

void Kc_SetConsoleWindow(int value) { consoleWindow = value; }

int Kc_ConsoleWindow() { return consoleWindow; }
