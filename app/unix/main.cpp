// main.cpp -- the program's entry on platforms without a desktop entry.
#include <cstring>

#include <tcl.h>

#include "kc_nullstd.h"

#include "kc_panic.h"
#include "kc_platform.h"
#include "korva_main.h"

int main(int argc, char** argv)
{
    // A program started with no words at all still gets its own path.
    static char modulePath[1024];
    static char* noWords[] = {modulePath, nullptr};
    if (argc < 1) {
        Kcp_ModulePath(modulePath, sizeof modulePath);
        argc = 1;
        argv = noWords;
    }
    // Looked at before the interpreter library puts the null device on
    // missing handles itself; scripts must be able to write to stdout and
    // stderr even when the process was started without them.
    bool missing[3];
    for (int which = 0; which < 3; ++which) {
        missing[which] = !Kcp_StdHandleOpen(which);
    }
    Tcl_FindExecutable(argv[0]);
    // The library search starts beside the real program, not beside a
    // symbolic link to it that the user put on the path.
    static char realPath[4096];
    const char* found = Tcl_GetNameOfExecutable();
    if (found != nullptr && Kcp_RealPath(found, realPath, sizeof realPath) > 0 &&
        std::strcmp(found, realPath) != 0) {
        Tcl_FindExecutable(realPath);
    }
    Kc_InitPanicHandling(argv[0]);
    Kc_SetStandardInput(Kcp_StdinKind());
    Kc_PrepareStdChannels(missing);
    Kc_OpenStdChannels(missing);
    return AppMain(argc, argv);
}
