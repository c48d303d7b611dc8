// kc_winmain.cpp -- the desktop entry on Windows: the program's path, the
// standard channels the start-up record offers, and the split command line.
// Built only there; the splitting itself is portable and tested everywhere.
#include <windows.h>

#include <tcl.h>

#include "kc_cmdline.h"
#include "kc_panic.h"
#include "korva_main.h"

namespace {

char moduleFileName[1024];
Kc_ArgVector arguments;  // the interpreter keeps pointers into it

// A standard channel is kept only when the start-up record hands one over
// and it can tell its position; every other gets a null channel.
void PrepareStdChannels()
{
    static const int types[] = {TCL_STDIN, TCL_STDOUT, TCL_STDERR};
    bool replace[] = {true, true, true};
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    if (startup.dwFlags & STARTF_USESTDHANDLES) {
        for (int i = 0; i < 3; ++i) {
            Tcl_Channel channel = Tcl_GetStdChannel(types[i]);
            if (channel == nullptr) {
                continue;
            }
            if (Tcl_Tell(channel) >= 0) {
                replace[i] = false;
            } else {
                Tcl_UnregisterChannel(nullptr, channel);
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (replace[i]) {
            Kc_SetNullStdChannel(i);
        }
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    GetModuleFileNameA(nullptr, moduleFileName, sizeof moduleFileName);
    Kc_ForwardSlashes(moduleFileName);
    Kc_ForwardSlashes(commandLine);
    Kc_InitPanicHandling(moduleFileName);
    Tcl_FindExecutable(moduleFileName);
    PrepareStdChannels();
    Kc_SplitCommandLine(commandLine, moduleFileName, arguments);
    return AppMain(arguments.argc, arguments.argv);
}
