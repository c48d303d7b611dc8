// kc_toolkit.h -- the toolkit's entry points that the shell calls itself.
//
// On Unix the shell maps the toolkit's library only when something needs
// it (the console, -tk 1, a script's "package require Tk"), so that a
// script that opens no window starts without it and its display and font
// libraries. Elsewhere the toolkit is linked in and these are its own.
#ifndef KC_TOOLKIT_H
#define KC_TOOLKIT_H

#include <tcl.h>

struct Kc_ToolkitProcs {
    Tcl_PackageInitProc* init;
    Tcl_PackageInitProc* safeInit;
    void (*mainEx)(int argc, char** argv, Tcl_AppInitProc* appInit, Tcl_Interp* interp);
    void (*initConsoleChannels)(Tcl_Interp* interp);
    int (*createConsoleWindow)(Tcl_Interp* interp);
    void (*mainLoop)();
};

// The toolkit, its library opened on the first call. Null when it cannot
// be opened; then interp, if given, holds the reason as its result.
const Kc_ToolkitProcs* Kc_Toolkit(Tcl_Interp* interp);

// The toolkit when its library is in the process already (a script loaded
// it), else null; never opens it.
const Kc_ToolkitProcs* Kc_ToolkitIfLoaded();

#endif
