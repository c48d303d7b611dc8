// korva_main.h -- the start-up chain shared by the program's entries.
#ifndef KORVA_MAIN_H
#define KORVA_MAIN_H

#include <tcl.h>

#include "kc_platform.h"

// What standard input is, as the entry found it before the interpreter
// library touched it: a terminal, another character device (the null
// device of a desktop start), or a stream another program feeds (pipe,
// FIFO, socket, regular file). With no script named, a stream brings the
// commands, read as they arrive; with the toolkit it takes the place of
// the console window. An entry that does not tell keeps the console window
// where the toolkit is loaded, and else runs the whole input as one script.
void Kc_SetStandardInput(Kcp_Input kind);

// Runs the program on the argument vector; returns 0 if the main loop returns.
int AppMain(int argc, char** argv);

// Adds the console arguments when no script is named, creates the
// interpreter and runs the toolkit's main loop with appInit.
void Kc_Main(int argc, char** argv, Tcl_AppInitProc* appInit);

// Initialises Kc, Nb and hym in the interpreter and registers them as
// static packages.
int AppInit(Tcl_Interp* interp);

// Makes a null channel the standard channel which (0 input, 1 output,
// 2 error); panics when none can be made.
void Kc_SetNullStdChannel(int which);

// Gives each standard channel the process lacked at its start (missing,
// taken before the interpreter library opened the null device on it) a
// null channel.
void Kc_PrepareStdChannels(const bool missing[3]);

#endif
