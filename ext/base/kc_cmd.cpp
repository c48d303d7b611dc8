// kc_cmd.cpp -- the command toolkit shared by the packages.
#include "kc_cmd.h"

#include <charconv>

#include "kc_scratch.h"

namespace {

const char kMustBeCalledWith[] = " must be called with ";
const char kRegisterRefusedHead[] = "Unable to register command ->";
const char kRegisterRefusedTail[] = "<- with Tcl interpreter";

}  // namespace

bool Kc_ArgCountIs(Tcl_Interp* interp, int argc, const char* argv[], int count,
                   const char* takes)
{
    if (argc - 1 == count) {
        return true;
    }
    Kc_Error(interp, argv[0], kMustBeCalledWith, takes);
    return false;
}

int Kc_SetIntResult(Tcl_Interp* interp, long long value)
{
    char text[Kc_RealTextSize];
    std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value);
    *r.ptr = '\0';
    return Kc_SetResult(interp, text);
}

char* Kc_FormatReal(char* text, double value)
{
    // to_chars with a precision prints exactly what printf's "%.17g" does,
    // at a fraction of its cost on the path of every read-back.
    std::to_chars_result r = std::to_chars(text, text + Kc_RealTextSize - 1, value,
                                           std::chars_format::general, 17);
    *r.ptr = '\0';
    return text;
}

int Kc_SetRealResult(Tcl_Interp* interp, double value)
{
    char text[Kc_RealTextSize];
    return Kc_SetResult(interp, Kc_FormatReal(text, value));
}

int Kc_InitFailed(Tcl_Interp* interp, const char* where, const char* needs)
{
    if (needs != nullptr) {
        Tcl_AppendResult(interp, needs, static_cast<char*>(nullptr));
    }
    Kc_AutoBuf line(where);
    Tcl_AddErrorInfo(interp, line);
    return TCL_ERROR;
}

int Kc_RegisterCommand(Tcl_Interp* interp, const char* name, Tcl_CmdProc* proc)
{
    Kc_AutoBuf nameCopy(name);
    if (Tcl_CreateCommand(interp, nameCopy, proc, nullptr, nullptr) != nullptr) {
        return TCL_OK;
    }
    Kc_SetResult(interp, kRegisterRefusedHead, name, kRegisterRefusedTail);
    return TCL_ERROR;
}

int Kc_EvalList(Tcl_Interp* interp, int flags, std::initializer_list<const char*> words)
{
    Tcl_DString command;
    Tcl_DStringInit(&command);
    for (const char* word : words) {
        Tcl_DStringAppendElement(&command, word);
    }
    int code = Tcl_EvalEx(interp, Tcl_DStringValue(&command), Tcl_DStringLength(&command), flags);
    Tcl_DStringFree(&command);
    return code;
}
