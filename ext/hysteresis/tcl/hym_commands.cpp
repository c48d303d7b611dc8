// hym_commands.cpp -- Hym_Init, the class command hym_scalar and the
// instance commands that own one model each.
#include "hym_commands.h"

#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "hym_factories.h"
#ifdef KORVA_HAVE_FIT
#include "hym_fitcmd.h"
#endif
#include "hym_models.h"
#include "hym_scalar.h"
#include "hym_studycmds.h"
#include "kc_cmd.h"
#include "kc_release.h"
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
const char msgNoCopy[] = "not enough memory to copy the model";
const char msgFieldHead[] = "expected a number at index ";
const char msgFieldTail[] = " of the field list but got \"";
const char msgTracesUsage[] = " ?on|off?";
const char msgTracesValue[] = "expected \"on\" or \"off\" but got \"";
const char cmdTraces[] = "hym_traces";
const char cmdModels[] = "hym_models";
#ifdef KORVA_HAVE_FIT
const char cmdFit[] = "hym_fit";
#endif
const char envTraces[] = "HYM_TRACES";
const char stateOn[] = "on";
const char stateOff[] = "off";
const char keyModel[] = "model";
const char keyIntegration[] = "integration";

// Numbers the instance commands of every interpreter; never reused, and
// wide, so that no run makes enough instances to wrap it.
Tcl_WideInt instanceCount = 0;

int SetNumber(Tcl_Interp* interp, double value)
{
    return Kc_SetRealResult(interp, value);
}

// Names a new instance command "_<prefix><number>" after model, stores the
// name in varName (if given, resolved in the caller's scope) and leaves it
// as the result. On failure model is destroyed and no number is used up.
int AddInstance(Tcl_Interp* interp, const char* prefix, const char* varName,
                hym_ScalarPreisach* model)
{
    // The number is taken before the variable is set, since a write trace
    // on it may make instances of its own; it is handed back on failure
    // unless such a trace has taken a later one.
    const Tcl_WideInt number = instanceCount++;
    Tcl_Obj* name = Tcl_ObjPrintf(fmtInstance, prefix, number);
    Tcl_IncrRefCount(name);
    const char* text = Tcl_GetString(name);
    int code = TCL_ERROR;
    if (varName != nullptr && Tcl_SetVar(interp, varName, text, TCL_LEAVE_ERR_MSG) == nullptr) {
        delete model;
    } else if (Tcl_CreateObjCommand(interp, text, Hym_InstanceCmd, model,
                                    Hym_InstanceDeleteProc) == nullptr) {
        // Only an interpreter being deleted refuses a name like this one.
        delete model;
        Kc_SetResult(interp, msgNoCommand, text, msgQuote);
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

// A field word: a number object that has no text yet (made by expr, incr
// or lappend of one) is read from its value, which is what Nb_Atof would
// read from its text; any other word goes through its text. strict: true
// only when the text is wholly a number (Nb_AtofStrict), else Nb_Atof's
// reading whatever the text.
bool ReadField(Tcl_Obj* word, double* field, bool strict)
{
    static const Tcl_ObjType* const doubleType = Tcl_GetObjType("double");
    static const Tcl_ObjType* const intType = Tcl_GetObjType("int");
    static const Tcl_ObjType* const wideType = Tcl_GetObjType("wideInt");
    if (word->bytes == nullptr && word->typePtr != nullptr &&
        (word->typePtr == doubleType || word->typePtr == intType || word->typePtr == wideType) &&
        Tcl_GetDoubleFromObj(nullptr, word, field) == TCL_OK) {
        return true;
    }
    const char* text = Tcl_GetString(word);
    if (strict) {
        return Nb_AtofStrict(text, field);
    }
    *field = Nb_Atof(text);
    return true;
}

hym_ScalarPreisach& ModelOf(ClientData model)
{
    return *static_cast<hym_ScalarPreisach*>(model);
}

int ApplyH(ClientData model, Tcl_Interp*, int, Tcl_Obj* const objv[])
{
    double field = 0;
    ReadField(objv[2], &field, false);
    ModelOf(model).ApplyH(field);
    return TCL_OK;
}

// A command brought in by "namespace import" forwards to another one: the
// command that "namespace origin" names. The caller's result survives.
Tcl_Command OriginOf(Tcl_Interp* interp, Tcl_Command token)
{
    if (token == nullptr) {
        return nullptr;
    }
    Tcl_Obj* fullName = Tcl_NewObj();
    Tcl_IncrRefCount(fullName);
    Tcl_GetCommandFullName(interp, token, fullName);
    Tcl_DString command;
    Tcl_DStringInit(&command);
    Tcl_DStringAppendElement(&command, "::namespace");
    Tcl_DStringAppendElement(&command, "origin");
    Tcl_DStringAppendElement(&command, Tcl_GetString(fullName));
    Tcl_DecrRefCount(fullName);
    Kc_EvalKeepingState(interp, Tcl_DStringValue(&command), TCL_EVAL_GLOBAL,
                        [interp, &token](int code, const char* origin) {
                            Tcl_Command found =
                                code == TCL_OK ? Tcl_FindCommand(interp, origin, nullptr,
                                                                 TCL_GLOBAL_ONLY)
                                               : nullptr;
                            if (found != nullptr) {
                                token = found;
                            }
                        });
    Tcl_DStringFree(&command);
    return token;
}

// The full name of the command that holds model, as the word name reached
// it: looked up at global level (where an alias finds its target) and then
// in the current namespace; empty when neither lookup finds this model.
Tcl_Obj* InstanceName(Tcl_Interp* interp, const char* name, const hym_ScalarPreisach& model)
{
    Tcl_Obj* fullName = Tcl_NewObj();
    for (int flags : {TCL_GLOBAL_ONLY, 0}) {
        Tcl_Command token = Tcl_FindCommand(interp, name, nullptr, flags);
        token = OriginOf(interp, token);
        Tcl_CmdInfo info;
        if (token != nullptr && Tcl_GetCommandInfoFromToken(token, &info) &&
            info.objProc == Hym_InstanceCmd && info.objClientData == &model) {
            Tcl_GetCommandFullName(interp, token, fullName);
            break;
        }
    }
    return fullName;
}

// A new instance with a copy of the model, its memory included.
int Clone(ClientData model, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    hym_ScalarPreisach* copy = ModelOf(model).Clone();
    if (copy == nullptr) {
        return Kc_Error(interp, msgNoCopy);
    }
    return AddInstance(interp, cmdScalar, objc == 3 ? Tcl_GetString(objv[2]) : nullptr, copy);
}

// The model's name and parameters as a dictionary, in the order of its options.
int Configure(ClientData data, Tcl_Interp* interp, int, Tcl_Obj* const[])
{
    const hym_ScalarPreisach& model = ModelOf(data);
    const hym_Parameters p = model.Parameters();
    const hym_ModelDescriptor* d = Hym_FindModel(model.Name());
    Tcl_Obj* dict = Tcl_NewListObj(0, nullptr);
    auto add = [interp, dict](const char* key, const char* value) {
        Tcl_ListObjAppendElement(interp, dict, Tcl_NewStringObj(key, -1));
        Tcl_ListObjAppendElement(interp, dict, Tcl_NewStringObj(value, -1));
    };
    add(keyModel, model.Name());
    char number[Hym_NumberSize];
    for (const hym_Option* o = d->options; *o != hym_Option::Count; ++o) {
        add(Hym_OptionName(*o), Hym_FormatNumber(number, Hym_ParameterValue(p, *o)));
    }
    if (d->integration) {
        add(keyIntegration, Hym_IntegrationName(p.integration));
    }
    Tcl_SetObjResult(interp, dict);
    return TCL_OK;
}

// The model is gone when this returns: nothing may touch it afterwards.
int Delete(ClientData model, Tcl_Interp* interp, int, Tcl_Obj* const objv[])
{
    const char* word = Tcl_GetString(objv[0]);
    Tcl_Obj* fullName = InstanceName(interp, word, ModelOf(model));
    Tcl_IncrRefCount(fullName);
    const char* name = Tcl_GetCharLength(fullName) > 0 ? Tcl_GetString(fullName) : word;
    int code = Hym_DeleteInstance(interp, name);
    Tcl_DecrRefCount(fullName);
    return code;
}

int GetIrrM(ClientData model, Tcl_Interp* interp, int, Tcl_Obj* const[])
{
    return SetNumber(interp, ModelOf(model).GetIrrM());
}

// The total magnetisation, irreversible plus reversible, read (and traced)
// as GetIrrM and GetRevM read it.
int GetM(ClientData model, Tcl_Interp* interp, int, Tcl_Obj* const[])
{
    double irrM = ModelOf(model).GetIrrM();
    return SetNumber(interp, irrM + ModelOf(model).GetRevM());
}

int GetRevM(ClientData model, Tcl_Interp* interp, int, Tcl_Obj* const[])
{
    return SetNumber(interp, ModelOf(model).GetRevM());
}

int Reset(ClientData model, Tcl_Interp*, int, Tcl_Obj* const[])
{
    ModelOf(model).Reset();
    return TCL_OK;
}

// Every field of the list in turn, each read as ApplyH, GetIrrM and GetRevM
// would read it; the fields are all read first, so a bad one changes nothing.
int Sweep(ClientData data, Tcl_Interp* interp, int, Tcl_Obj* const objv[])
{
    hym_ScalarPreisach& model = ModelOf(data);
    int count = 0;
    Tcl_Obj** words = nullptr;
    if (Tcl_ListObjGetElements(interp, objv[2], &count, &words) != TCL_OK) {
        return TCL_ERROR;
    }
    // The result is one Tcl string, whose length is an int: two numbers of
    // at most 24 characters and their blanks per field must fit.
    constexpr int kMostFields = (INT_MAX - 8) / 50;
    if (count > kMostFields) {
        const std::string most = std::to_string(kMostFields);
        const std::string got = std::to_string(count);
        return Kc_Error(interp, "expected at most ", most.c_str(),
                        " fields in one Sweep but got ", got.c_str(), ": sweep them in parts");
    }
    std::vector<double> fields(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!ReadField(words[i], &fields[static_cast<std::size_t>(i)], true)) {
            std::string index = std::to_string(i);
            return Kc_Error(interp, msgFieldHead, index.c_str(), msgFieldTail,
                            Tcl_GetString(words[i]), msgQuote);
        }
    }

    // Numbers need no quoting, so the two lists are built as text at once.
    std::string irrM = "{";
    std::string revM = "} {";
    irrM.reserve(fields.size() * 48 + 8);
    revM.reserve(fields.size() * 24 + 4);
    char number[Hym_NumberSize];
    const char* blank = "";
    for (double H : fields) {
        model.ApplyH(H);
        irrM.append(blank).append(Hym_FormatNumber(number, model.GetIrrM()));
        revM.append(blank).append(Hym_FormatNumber(number, model.GetRevM()));
        blank = " ";
    }
    irrM.append(revM).append("}");
    Tcl_SetObjResult(interp, Tcl_NewStringObj(irrM.data(), static_cast<int>(irrM.size())));
    return TCL_OK;
}

// A field word is read from its object: a field list keeps its numbers.
const Kc_Subcommand<Tcl_ObjCmdProc> methods[] = {
    {"ApplyH", ApplyH, 3, 3, " field"},
    {"Clone", Clone, 2, 3, " ?varName?"},
    {"Configure", Configure, 2, 2, ""},
    {"Delete", Delete, 2, 2, ""},
    {"GetIrrM", GetIrrM, 2, 2, ""},
    {"GetM", GetM, 2, 2, ""},
    {"GetRevM", GetRevM, 2, 2, ""},
    {"Reset", Reset, 2, 2, ""},
    {"Sweep", Sweep, 3, 3, " fields"},
    {},
};

int ScalarNew(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    return Hym_ScalarNew(interp, argc, argv);
}

// New checks its own words: each missing one has a message of its own.
const Kc_Subcommand<Tcl_CmdProc> classProcs[] = {
    {classProcNew, ScalarNew, 2, -1, ""},
    {},
};

// hym_models: the names of the models in the table's order.
int ModelsCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc != 1) {
        return Kc_WrongArgs(interp, Tcl_GetString(objv[0]));
    }
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const std::string& name : Hym_ModelNames()) {
        Tcl_ListObjAppendElement(nullptr, list,
                                 Tcl_NewStringObj(name.data(), static_cast<int>(name.size())));
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

// HYM_TRACES=off (or 0, no, false) in the environment starts the process
// with the traces off; read once, so a later interpreter keeps what a
// script has set since.
void ReadTracesFromEnvironment()
{
    static bool read = false;
    if (read) {
        return;
    }
    read = true;
    const char* value = std::getenv(envTraces);
    int on = 1;
    if (value != nullptr && Tcl_GetBoolean(nullptr, value, &on) == TCL_OK) {
        Hym_SetTraces(on != 0);
    }
}

}  // namespace

char* Hym_FormatNumber(char* buffer, double value)
{
    static_assert(Hym_NumberSize >= Kc_RealTextSize, "room for every number");
    return Kc_FormatReal(buffer, value);
}

int Hym_Init(Tcl_Interp* interp)
{
    if (!Kc_InitTclStubs(interp)) {
        return TCL_ERROR;
    }
    Kc_AutoBuf name, version;
    if (Tcl_PkgRequire(interp, name(pkgKc), version(Kc_RequiredRelease), 0) == nullptr) {
        return Kc_InitFailed(interp, msgInInit, msgNeedsKc);
    }
    if (Tcl_PkgRequire(interp, name(pkgNb), version(Kc_RequiredRelease), 0) == nullptr) {
        return Kc_InitFailed(interp, msgInInit, msgNeedsNb);
    }
    Kc_RegisterCommand(interp, name(cmdScalar), Hym_ScalarCmd);
    Kc_RegisterCommand(interp, name(cmdTraces), Hym_TracesCmd);
    Tcl_CreateObjCommand(interp, cmdModels, ModelsCmd, nullptr, nullptr);
#ifdef KORVA_HAVE_FIT
    Kc_RegisterCommand(interp, name(cmdFit), Hym_FitCmd);
#endif
    ReadTracesFromEnvironment();
    Hym_StudyInit(interp);
    if (Tcl_PkgProvide(interp, name(pkgHym), version(Kc_Release)) != TCL_OK) {
        return Kc_InitFailed(interp, msgInInit);
    }
    return TCL_OK;
}

int Hym_ScalarCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc < 2) {
        return Kc_Error(interp, msgNoValue, msgForProc, argv[0], msgQuote);
    }
    Tcl_Obj* word = Tcl_NewStringObj(argv[1], -1);
    Tcl_IncrRefCount(word);
    const Kc_Subcommand<Tcl_CmdProc>* classProc = Kc_FindSubcommand(word, classProcs);
    Tcl_DecrRefCount(word);
    if (classProc != nullptr) {
        return Kc_CallSubcommand(*classProc, nullptr, interp, argc, argv);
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
    const hym_ModelDescriptor* descriptor = Hym_FindModel(argv[3]);
    if (descriptor == nullptr) {
        return Kc_Error(interp, msgUnknownModel, argv[3]);
    }
    hym_ScalarPreisach* model = Hym_NewModel(*descriptor, interp, argc, argv);
    if (model == nullptr) {
        return TCL_ERROR;
    }

    return AddInstance(interp, argv[0], argv[2], model);
}

int Hym_InstanceCmd(ClientData model, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc < 2) {
        return Kc_Error(interp, msgNoValue, msgForMethod, Tcl_GetString(objv[0]), msgQuote);
    }
    const Kc_Subcommand<Tcl_ObjCmdProc>* method = Kc_FindSubcommand(objv[1], methods);
    if (method == nullptr) {
        return Kc_Error(interp, msgUnknownMethod, Tcl_GetString(objv[1]));
    }
    return Kc_CallSubcommand(*method, model, interp, objc, objv);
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

int Hym_TracesCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc > 2) {
        return Kc_WrongArgs(interp, argv[0], msgTracesUsage);
    }
    if (argc == 2) {
        int on = 0;
        if (Tcl_GetBoolean(nullptr, argv[1], &on) != TCL_OK) {
            return Kc_Error(interp, msgTracesValue, argv[1], msgQuote);
        }
        Hym_SetTraces(on != 0);
    }
    return Kc_SetResult(interp, Hym_TracesOn() ? stateOn : stateOff);
}
