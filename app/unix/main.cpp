// main.cpp -- the program's entry on platforms without a desktop entry.
#include <tcl.h>

#include "kc_panic.h"
#include "korva_main.h"

int main(int argc, char** argv)
{
    Tcl_FindExecutable(argv[0]);
    Kc_InitPanicHandling(argv[0]);
    // Scripts must be able to write to stdout and stderr even when the
    // process was started without them.
    Kc_ReplaceMissingStdChannels();
    return AppMain(argc, argv);
}
