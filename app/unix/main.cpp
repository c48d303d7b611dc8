// main.cpp -- the program's entry on platforms without a desktop entry.
#include <tcl.h>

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
    Kc_InitPanicHandling(argv[0]);
    Kc_PrepareStdChannels(missing);
    return AppMain(argc, argv);
}
