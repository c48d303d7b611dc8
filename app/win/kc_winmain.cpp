// kc_winmain.cpp -- the desktop entry on Windows: the program's path, the
// standard channels the start-up record offers, and the split command line.
// Built only there; the splitting itself is portable and tested everywhere.
#include <windows.h>

#include <tcl.h>

#include <cstdio>

#include "kc_cmdline.h"
#include "kc_nullstd.h"
#include "kc_panic.h"
#include "kc_platform.h"
#include "korva_main.h"

namespace {

char moduleFileName[1024];
Kc_ArgVector arguments;  // the interpreter keeps pointers into it

// A standard channel is kept when the handle behind it is usable at all, or
// when the start-up record hands one over that can tell its position:
// pipes and consoles cannot tell a position, and a redirection may come
// without the record's flag, yet a script's output must reach them. Every
// other gets a null channel and is noted in missing.
void PrepareStdChannels(bool missing[3])
{
    static const int types[] = {TCL_STDIN, TCL_STDOUT, TCL_STDERR};
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    const bool handedOver = (startup.dwFlags & STARTF_USESTDHANDLES) != 0;
    for (int i = 0; i < 3; ++i) {
        missing[i] = false;
        if (Kcp_StdHandleOpen(i)) {
            continue;
        }
        Tcl_Channel channel = Tcl_GetStdChannel(types[i]);
        if (channel != nullptr) {
            if (handedOver && Tcl_Tell(channel) >= 0) {
                continue;
            }
            Tcl_UnregisterChannel(nullptr, channel);
        }
        Kc_SetNullStdChannel(i);
        missing[i] = true;
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    // GetModuleFileNameA; a path too long for the buffer leaves it empty
    // rather than cut.
    Kcp_ModulePath(moduleFileName, sizeof moduleFileName);
    // The C library buffers the error stream of a program without a console;
    // the models' traces must keep their place among the script's own text.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    Kc_ForwardSlashes(moduleFileName);
    Kc_ForwardSlashes(commandLine);
    Kc_InitPanicHandling(moduleFileName);
    Tcl_FindExecutable(moduleFileName);
    // The script's standard channels take handles of their own, so that
    // closing one leaves the standard handle on the null device: a file the
    // script opens next can never take the handle value that the C
    // library's streams still write to.
    bool missing[3];
    PrepareStdChannels(missing);
    Kc_OpenStdChannels(missing);
    Kc_SplitCommandLine(commandLine, moduleFileName, arguments);
    return AppMain(arguments.argc, arguments.argv);
}
