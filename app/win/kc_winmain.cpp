// kc_winmain.cpp -- the desktop entry on Windows: the program's path, the
// standard channels the start-up record offers, and the split command line.
// Built only there; the splitting itself is portable and tested everywhere.
#include <windows.h>

#include <tcl.h>

#include "kc_cmdline.h"
#include "kc_panic.h"
#include "kc_platform.h"
#include "korva_main.h"

namespace {

char moduleFileName[1024];
Kc_ArgVector arguments;  // the interpreter keeps pointers into it

// A standard channel is kept when the start-up record hands one over that
// can tell its position, or when the handle behind it is usable at all:
// pipes and consoles cannot tell a position, and a redirection may come
// without the record's flag, yet a script's output must reach them. Every
// other gets a null channel.
void PrepareStdChannels()
{
    static const int types[] = {TCL_STDIN, TCL_STDOUT, TCL_STDERR};
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    const bool handedOver = (startup.dwFlags & STARTF_USESTDHANDLES) != 0;
    for (int i = 0; i < 3; ++i) {
        Tcl_Channel channel = Tcl_GetStdChannel(types[i]);
        if (channel != nullptr) {
            if ((handedOver && Tcl_Tell(channel) >= 0) || Kcp_StdHandleOpen(i)) {
                continue;
            }
            Tcl_UnregisterChannel(nullptr, channel);
        }
        Kc_SetNullStdChannel(i);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    // GetModuleFileNameA; a path too long for the buffer leaves it empty
    // rather than cut.
    Kcp_ModulePath(moduleFileName, sizeof moduleFileName);
    Kc_ForwardSlashes(moduleFileName);
    Kc_ForwardSlashes(commandLine);
    Kc_InitPanicHandling(moduleFileName);
    Tcl_FindExecutable(moduleFileName);
    PrepareStdChannels();
    Kc_SplitCommandLine(commandLine, moduleFileName, arguments);
    return AppMain(arguments.argc, arguments.argv);
}
