// kc_toolkit.cpp -- the toolkit's entry points, from its library opened on
// first use or, where the toolkit is linked in, its own.
#include "kc_toolkit.h"

#ifndef KORVA_TOOLKIT_LIBRARY

#include <tk.h>

namespace {

const Kc_ToolkitProcs linked = {Tk_Init, Tk_SafeInit, Tk_MainEx, Tk_InitConsoleChannels,
                                Tk_CreateConsoleWindow, Tk_MainLoop};

}  // namespace

const Kc_ToolkitProcs* Kc_Toolkit(Tcl_Interp*) { return &linked; }

const Kc_ToolkitProcs* Kc_ToolkitIfLoaded() { return &linked; }

#else

#include <string>

#include "kc_platform.h"

namespace {

const char kLibrary[] = KORVA_TOOLKIT_LIBRARY;

Kc_ToolkitProcs procs;
bool found = false;

template <class Proc>
bool Find(void* library, const char* name, Proc*& proc, std::string& missing)
{
    proc = reinterpret_cast<Proc*>(Kcp_LibrarySymbol(library, name));
    if (proc == nullptr) {
        missing += missing.empty() ? " " : ", ";
        missing += name;
    }
    return proc != nullptr;
}

// Fills the table from the library; the reason it cannot, else empty.
std::string Open(bool loadedOnly)
{
    char why[1024] = "";
    void* library = Kcp_OpenSystemLibrary(kLibrary, loadedOnly, why, sizeof why);
    if (library == nullptr) {
        return std::string("couldn't load the toolkit's library: ") + why;
    }
    Kc_ToolkitProcs table;
    std::string missing;
    Find(library, "Tk_Init", table.init, missing);
    Find(library, "Tk_SafeInit", table.safeInit, missing);
    Find(library, "Tk_MainEx", table.mainEx, missing);
    Find(library, "Tk_InitConsoleChannels", table.initConsoleChannels, missing);
    Find(library, "Tk_CreateConsoleWindow", table.createConsoleWindow, missing);
    Find(library, "Tk_MainLoop", table.mainLoop, missing);
    if (!missing.empty()) {
        return std::string("the toolkit's library ") + kLibrary + " lacks" + missing;
    }
    procs = table;
    found = true;
    return std::string();
}

}  // namespace

const Kc_ToolkitProcs* Kc_Toolkit(Tcl_Interp* interp)
{
    if (!found) {
        std::string why = Open(false);
        if (!found) {
            if (interp != nullptr) {
                Tcl_SetObjResult(interp, Tcl_NewStringObj(why.c_str(), -1));
            }
            return nullptr;
        }
    }
    return &procs;
}

const Kc_ToolkitProcs* Kc_ToolkitIfLoaded()
{
    if (!found) {
        Open(true);
    }
    return found ? &procs : nullptr;
}

#endif
