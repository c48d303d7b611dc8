// korva_main.cpp -- from the entry to the toolkit's main loop: console
// arguments, the interpreter, and the initialisation of the three packages.
#include "korva_main.h"

#include <cstring>
#include <exception>
#include <new>

#include <tk.h>

#include "hym_commands.h"
#include "kc_init.h"
#include "kc_nullchan.h"
#include "kc_platform.h"
#include "kc_scratch.h"
#include "nb_init.h"

namespace {

const char* const consoleArguments[] = {"-tk", "1", "-console"};
const char panicOutOfMemory[] = "Out of memory!\n";
const char panicException[] = "Uncaught standard exception: %s\nProbably out of memory.";
const char* const panicNoStdChannel[] = {
    "Couldn't create a standard input channel",
    "Couldn't create a standard output channel",
    "Couldn't create a standard error channel",
};

// "korva -help" and "korva -version" answer on the terminal: they need no
// toolkit and no console window, which would swallow the answer or fail
// without a display. Only as the first word: later, the word may be the
// value of a toolkit option, which only the toolkit's split can tell.
bool AsksForInformation(int argc, char** argv)
{
    return argc > 1 &&
           (std::strcmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "-version") == 0);
}

}  // namespace

void Kc_SetNullStdChannel(int which)
{
    static const int types[] = {TCL_STDIN, TCL_STDOUT, TCL_STDERR};
    Tcl_Channel channel = Kc_CreateNullChannel();
    if (channel == nullptr) {
        Kc_AutoBuf buf;
        Tcl_Panic(buf(panicNoStdChannel[which]));
    }
    // Held by the process, as the library holds the standard channels it makes.
    Tcl_RegisterChannel(nullptr, channel);
    Tcl_SetStdChannel(channel, types[which]);
}

void Kc_PrepareStdChannels(const bool missing[3])
{
    for (int which = 0; which < 3; ++which) {
        if (missing[which]) {
            if (!Kcp_StdHandleOpen(which)) {
                Kcp_ReserveStdHandle(which);
            }
            Kc_SetNullStdChannel(which);
        }
    }
}

int AppMain(int argc, char** argv)
{
    Kc_Main(argc, argv, AppInit);
    return 0;
}

void Kc_Main(int argc, char** argv, Tcl_AppInitProc* appInit)
{
    Kc_AutoBuf buf;
    if (AsksForInformation(argc, argv)) {
        Kc_SetConsoleRequested(1);
    } else if (argc <= 1 || argv[1][0] == '-') {
        // Lives until the process ends: the interpreter keeps these pointers.
        char** extended = new char*[argc + 4];
        std::memcpy(extended, argv, sizeof(char*) * argc);
        for (const char* word : consoleArguments) {
            extended[argc++] = strcpy(new char[std::strlen(word) + 1], word);
        }
        extended[argc] = nullptr;
        argv = extended;
        Kc_SetConsoleRequested(1);
    }
    try {
        Tcl_Interp* interp = Tcl_CreateInterp();
        Tk_MainEx(argc, argv, appInit, interp);
    } catch (const std::bad_alloc&) {
        Tcl_Panic(buf(panicOutOfMemory));
    } catch (const std::exception& e) {
        Tcl_Panic(buf(panicException), e.what());
    }
}

int AppInit(Tcl_Interp* interp)
{
    Kc_AutoBuf name;
    Kc_SetLoadTk(0);
    if (Kc_Init(interp) == TCL_ERROR) {
        return TCL_ERROR;
    }
    Tcl_StaticPackage(interp, name("Kc"), Kc_Init, nullptr);

    if (Nb_Init(interp) == TCL_ERROR) {
        Kc_LogResult(interp, "error");
    }
    Tcl_StaticPackage(interp, name("Nb"), Nb_Init, nullptr);

    if (Hym_Init(interp) == TCL_ERROR) {
        Kc_LogResult(interp, "panic");
        Tcl_Exit(1);
    }
    Tcl_StaticPackage(interp, name("hym"), Hym_Init, nullptr);
    return TCL_OK;
}
