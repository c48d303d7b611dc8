// kc_cmd.h -- the helpers every string-argument command procedure uses for
// its error results and its argument checks.
#ifndef KC_CMD_H
#define KC_CMD_H

#include <tcl.h>

// Appends the texts to the result and gives TCL_ERROR:
//   return Kc_Error(interp, "unknown method: ", argv[1]);
template <class... Texts>
int Kc_Error(Tcl_Interp* interp, const Texts*... texts)
{
    Tcl_AppendResult(interp, static_cast<const char*>(texts)..., static_cast<char*>(nullptr));
    return TCL_ERROR;
}

// True when the command got exactly count arguments after its name;
// otherwise the result reads "<name> must be called with <takes>", as in
// Kc_ArgCountIs(interp, argc, argv, 1, "1 argument: signal").
bool Kc_ArgCountIs(Tcl_Interp* interp, int argc, const char* argv[], int count,
                   const char* takes);

// "wrong # args: should be \"<usage>\"" in the result; gives TCL_ERROR.
// The usage is given as pieces, joined with no separator.
template <class... Pieces>
int Kc_WrongArgs(Tcl_Interp* interp, const Pieces*... usage)
{
    return Kc_Error(interp, "wrong # args: should be \"", usage..., "\"");
}

#endif
