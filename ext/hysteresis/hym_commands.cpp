// hym_commands.cpp -- Hym_Init, the class command hym_scalar and the
// instance commands that own one model each.
#include "hym_commands.h"

#include <charconv>
#include <initializer_list>
#include <cstring>

#include "hym_factories.h"
#include "hym_scalar.h"
#include "kc_cmd.h"
#include "kc_init.h"
#include "kc_scratch.h"
#include "nb_atof.h"

namespace {

const char pkgHym[] = "hym";
const char pkgKc[] = "Kc";
const char pkgNb[] = "Nb";
const char msgNeedsKc[] = "\n\t(hym " KC_RELEASE " needs Kc " KC_REQUIRED_RELEASE ")";
const char msgNeedsNb[] = "\n\t(hym " KC_RELEASE " needs Nb " KC_REQUIRED_RELEASE ")";
const char msgInInit[] = "\n    (in Hym_Init())";

const char cmdScalar[] = "hym_scalar";
const char classProcNew[] = "New";
const char msgNoValue[] = "no value given for parameter \"";
const char msgForProc[] = "proc\" to \"";
const char msgForObjref[] = "objref\" to \"";
const char msgForModel[] = "model\" to \"";
const char msgForMethod[] = "method\" to \"";
const char msgProcWord[] = " proc ";
const char msgQuote[] = "\"";
const char msgBlank[] = " ";
const char msgUsageHead[] = "\n'";
const char msgUsageLine[] = "' usage:\n\t";
const char msgUsageCall[] = " <class_proc> ?args?\n\nInvalid call:\n\t";
const char msgUsageInvalid[] = "\n\nInvalid class proc: ";
const char msgUsageValid[] = "\n\nValid class procs:\n\tNew";
const char msgUnknownModel[] = "unknown model: ";
const char msgUnknownMethod[] = "unknown method: ";
const char msgNoCommand[] = "can't create the instance command \"";
const char fmtInstance[] = "_%s%lld";
const char cmdRename[] = "rename";

// Shared by the number results; "%.17g" needs at most 24 characters.
const int resultSize = 200;
char resultBuffer[resultSize];

// Numbers the instance commands of every interpreter; never reused, and
// wide, so that no run makes enough instances to wrap it.
Tcl_WideInt instanceCount = 0;

int InitFailed(Tcl_Interp* interp, const char* needs = nullptr)
{
    if (needs != nullptr) {
        Tcl_AppendResult(interp, needs, nullptr);
    }
    Tcl_AddErrorInfo(interp, msgInInit);
    return TCL_ERROR;
}

using Factory = hym_ScalarPreisach* (*)(Tcl_Interp*, int, const char*[]);

struct Model {
    const char* name;
    Factory make;
};

const Model models[] = {
    {"cmh", Hym_NewCmh},
    {"cpm", Hym_NewCpm},
    {"dok", Hym_NewDok},
};

Factory FactoryFor(const char* name)
{
    for (const Model& m : models) {
        if (std::strcmp(name, m.name) == 0) {
            return m.make;
        }
    }
    return nullptr;
}

int SetNumber(Tcl_Interp* interp, double value)
{
    Hym_FormatNumber(resultBuffer, value);
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, resultBuffer, nullptr);
    return TCL_OK;
}

int ApplyH(Tcl_Interp*, hym_ScalarPreisach& model, const char* argv[])
{
    model.ApplyH(Nb_Atof(argv[2]));
    return TCL_OK;
}

// The full name of the command that holds model, as the word name reached
// it: looked up at global level (where an alias finds its target) and then
// in the current namespace; empty when neither lookup finds this model.
Tcl_Obj* InstanceName(Tcl_Interp* interp, const char* name, const hym_ScalarPreisach& model)
{
    Tcl_Obj* fullName = Tcl_NewObj();
    for (int flags : {TCL_GLOBAL_ONLY, 0}) {
        Tcl_Command token = Tcl_FindCommand(interp, name, nullptr, flags);
        Tcl_CmdInfo info;
        if (token != nullptr && Tcl_GetCommandInfoFromToken(token, &info) &&
            info.proc == Hym_InstanceCmd && info.clientData == &model) {
            Tcl_GetCommandFullName(interp, token, fullName);
            break;
        }
    }
    return fullName;
}

// The model is gone when this returns: nothing may touch it afterwards.
int Delete(Tcl_Interp* interp, hym_ScalarPreisach& model, const char* argv[])
{
    Tcl_Obj* fullName = InstanceName(interp, argv[0], model);
    Tcl_IncrRefCount(fullName);
    const char* name = Tcl_GetCharLength(fullName) > 0 ? Tcl_GetString(fullName) : argv[0];
    int code = Hym_DeleteInstance(interp, name);
    Tcl_DecrRefCount(fullName);
    return code;
}

int GetIrrM(Tcl_Interp* interp, hym_ScalarPreisach& model, const char*[])
{
    return SetNumber(interp, model.GetIrrM());
}

int GetRevM(Tcl_Interp* interp, hym_ScalarPreisach& model, const char*[])
{
    return SetNumber(interp, model.GetRevM());
}

struct Method {
    const char* name;
    int words;  // the command word and the method name included
    int (*handler)(Tcl_Interp*, hym_ScalarPreisach&, const char*[]);
    const char* usageTail;
};

const Method methods[] = {
    {"ApplyH", 3, ApplyH, " field"},
    {"Delete", 2, Delete, ""},
    {"GetIrrM", 2, GetIrrM, ""},
    {"GetRevM", 2, GetRevM, ""},
};

}  // namespace

char* Hym_FormatNumber(char* buffer, double value)
{
    // to_chars with a precision prints exactly what printf's "%.17g" does,
    // at a fraction of its cost on the path of every read-back.
    std::to_chars_result r =
        std::to_chars(buffer, buffer + Hym_NumberSize - 1, value, std::chars_format::general, 17);
    *r.ptr = '\0';
    return buffer;
}

int Hym_Init(Tcl_Interp* interp)
{
    if (!Kc_InitTclStubs(interp)) {
        return TCL_ERROR;
    }
    Kc_AutoBuf name, version;
    if (Tcl_PkgRequire(interp, name(pkgKc), version(Kc_RequiredRelease), 0) == nullptr) {
        return InitFailed(interp, msgNeedsKc);
    }
    if (Tcl_PkgRequire(interp, name(pkgNb), version(Kc_RequiredRelease), 0) == nullptr) {
        return InitFailed(interp, msgNeedsNb);
    }
    Kc_RegisterCommand(interp, name(cmdScalar), Hym_ScalarCmd);
    if (Tcl_PkgProvide(interp, name(pkgHym), version(Kc_Release)) != TCL_OK) {
        return InitFailed(interp);
    }
    return TCL_OK;
}

int Hym_ScalarCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc < 2) {
        return Kc_Error(interp, msgNoValue, msgForProc, argv[0], msgQuote);
    }
    if (std::strcmp(argv[1], classProcNew) == 0) {
        return Hym_ScalarNew(interp, argc, argv);
    }
    Tcl_AppendResult(interp, msgUsageHead, argv[0], msgUsageLine, argv[0], msgUsageCall, argv[0],
                     nullptr);
    for (int i = 1; i < argc; ++i) {
        Tcl_AppendResult(interp, msgBlank, argv[i], nullptr);
    }
    return Kc_Error(interp, msgUsageInvalid, argv[1], msgUsageValid);
}

int Hym_ScalarNew(Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc < 3) {
        return Kc_Error(interp, msgNoValue, msgForObjref, argv[0], msgProcWord, argv[1], msgQuote);
    }
    if (argc < 4) {
        return Kc_Error(interp, msgNoValue, msgForModel, argv[0], msgProcWord, argv[1], msgQuote);
    }
    Factory make = FactoryFor(argv[3]);
    if (make == nullptr) {
        return Kc_Error(interp, msgUnknownModel, argv[3]);
    }
    hym_ScalarPreisach* model = make(interp, argc, argv);
    if (model == nullptr) {
        return TCL_ERROR;
    }

    // The number is taken before the variable is set, since a write trace
    // on it may make instances of its own; it is handed back on failure
    // unless such a trace has taken a later one.
    const Tcl_WideInt number = instanceCount++;
    Tcl_Obj* name = Tcl_ObjPrintf(fmtInstance, argv[0], number);
    Tcl_IncrRefCount(name);
    const char* text = Tcl_GetString(name);
    int code = TCL_ERROR;
    if (Tcl_SetVar(interp, argv[2], text, TCL_LEAVE_ERR_MSG) == nullptr) {
        delete model;
    } else if (Tcl_CreateCommand(interp, text, Hym_InstanceCmd, model, Hym_InstanceDeleteProc) ==
               nullptr) {
        // Only an interpreter being deleted refuses a name like this one.
        delete model;
        Tcl_ResetResult(interp);
        Kc_Error(interp, msgNoCommand, text, msgQuote);
    } else {
        Tcl_ResetResult(interp);
        Tcl_SetObjResult(interp, name);
        code = TCL_OK;
    }
    if (code != TCL_OK && instanceCount == number + 1) {
        instanceCount = number;
    }
    Tcl_DecrRefCount(name);
    return code;
}

int Hym_InstanceCmd(ClientData model, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc < 2) {
        return Kc_Error(interp, msgNoValue, msgForMethod, argv[0], msgQuote);
    }
    for (const Method& method : methods) {
        if (std::strcmp(argv[1], method.name) != 0) {
            continue;
        }
        if (argc != method.words) {
            return Kc_WrongArgs(interp, argv[0], msgBlank, argv[1], method.usageTail);
        }
        return method.handler(interp, *static_cast<hym_ScalarPreisach*>(model), argv);
    }
    return Kc_Error(interp, msgUnknownMethod, argv[1]);
}

void Hym_InstanceDeleteProc(ClientData model)
{
    delete static_cast<hym_ScalarPreisach*>(model);
}

int Hym_DeleteInstance(Tcl_Interp* interp, const char* name)
{
    // Built as a proper list: a name with blanks or braces still names
    // this command and nothing else.
    Tcl_DString script;
    Tcl_DStringInit(&script);
    Tcl_DStringAppendElement(&script, cmdRename);
    Tcl_DStringAppendElement(&script, name);
    Tcl_DStringAppendElement(&script, "");
    int code = Tcl_EvalEx(interp, Tcl_DStringValue(&script), -1, TCL_EVAL_GLOBAL);
    Tcl_DStringFree(&script);
    return code;
}
