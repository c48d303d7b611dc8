// kc_cmd.cpp -- argument count check shared by the Kc commands.
#include "kc_cmd.h"

bool Kc_ArgCountIs(Tcl_Interp* interp, int argc, const char* argv[], int count,
                   const char* takes)
{
    if (argc - 1 == count) {
        return true;
    }
    Kc_Error(interp, argv[0], " must be called with ", takes);
    return false;
}
