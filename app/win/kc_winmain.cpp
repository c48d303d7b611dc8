// kc_winmain.cpp -- the desktop entry on Windows: the program's path, the
// standard channels the start-up record offers, and the split command line.
// Built only there; the splitting itself is portable and tested everywhere.
#include <windows.h>

#include <tcl.h>
#include <tk.h>

#include <cstdio>

#include "kc_cmdline.h"
#include "kc_nullstd.h"
#include "kc_panic.h"
#include "kc_platform.h"
#include "korva_main.h"

namespace {

char moduleFileName[1024];
Kc_ArgVector arguments;  // the interpreter keeps pointers into it
bool stderrMissing = true;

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

// The toolkit's main shows a start-up script's error in a box that waits
// for a click; a run in a batch file, its error stream in a log, would wait
// for ever and log nothing. With a standard error to write to, the script
// runs here instead, its error goes there as on other platforms, and the
// process ends with 1. A start without one (a double-click) keeps the box.
int WinAppInit(Tcl_Interp* interp)
{
    // Only a script named on the command line is set before AppInit, and
    // only the toolkit's main runs one: standard input as a script is the
    // plain interpreter main's, which reports its errors itself.
    bool named = Tcl_GetStartupScript(nullptr) != nullptr;
    int code = AppInit(interp);
    const char* encoding = nullptr;
    Tcl_Obj* script = Tcl_GetStartupScript(&encoding);
    if (code != TCL_OK || !named || script == nullptr || stderrMissing) {
        return code;
    }
    Tcl_ResetResult(interp);
    if (Tcl_FSEvalFileEx(interp, script, encoding) != TCL_OK) {
        Tcl_AddErrorInfo(interp, "");
        if (Tcl_Channel error = Tcl_GetStdChannel(TCL_STDERR)) {
            Tcl_WriteChars(error, "Error in startup script: ", -1);
            Tcl_WriteChars(error, Tcl_GetVar2(interp, "errorInfo", nullptr, TCL_GLOBAL_ONLY), -1);
            Tcl_WriteChars(error, "\n", 1);
        }
        Tcl_DeleteInterp(interp);
        Tcl_Exit(1);
    }
    // What the toolkit's main does after the script.
    if (Tcl_Channel output = Tcl_GetStdChannel(TCL_STDOUT)) {
        Tcl_Flush(output);
    }
    Tcl_ResetResult(interp);
    Tk_MainLoop();
    Tcl_DeleteInterp(interp);
    Tcl_Exit(0);
    return TCL_OK;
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
    Kcp_UseStandardNumberTexts();
    Kc_InitPanicHandling(moduleFileName);
    Tcl_FindExecutable(moduleFileName);
    // The script's standard channels take handles of their own, so that
    // closing one leaves the standard handle on the null device: a file the
    // script opens next can never take the handle value that the C
    // library's streams still write to.
    bool missing[3];
    PrepareStdChannels(missing);
    Kc_OpenStdChannels(missing);
    stderrMissing = missing[2];
    Kc_SplitCommandLine(commandLine, moduleFileName, arguments);
    Kc_Main(arguments.argc, arguments.argv, WinAppInit);
    return 0;
}
