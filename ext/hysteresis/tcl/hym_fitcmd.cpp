// hym_fitcmd.cpp -- hym_fit: options, data file and progress in script
// terms around the fit core of hym_fit.cpp.
#include "hym_fitcmd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "hym_commands.h"
#include "hym_datafile.h"
#include "hym_fit.h"
#include "hym_models.h"
#include "hym_progress.h"
#include "hym_studycmds.h"
#include "kc_cmd.h"
#include "nb_atof.h"

namespace {

// Runs a fit for a script: checks the model name, parses the options into a Request, reads the
// data file, calls Hym_Fit and turns its result into a dictionary. The option setters share one
// signature and are reached through a table; each fills part of the Request or leaves a message
// and gives false. ProgressReport carries every iteration back to the script or to the shared
// reporter, and remembers how a -progress command ended so that Hym_FitCmd can act on it after the
// fit returns.
const char msgUsage[] = " model file ?-option value ...?";
const char msgUnknownModel[] = "unknown model: ";
const char msgValueFor[] = "value for \"";
const char msgMissing[] = "\" missing";
const char msgUnknownOption[] = "unknown option \"";
const char msgExpected[] = "\": expected ";
const char msgInProgress[] = "\n    (-progress command of hym_fit)";
const char msgNoMemory[] = "not enough memory for the fit";
const char kFitLabel[] = "hym_fit";

// What the options set besides the fit's own settings.
struct Request {
    hym_FitSettings settings;
    Tcl_Obj* progress = nullptr;  // the -progress command prefix, if any

    Request() = default;
    // The destructor gives back one reference to progress, so a copy would give it back twice.
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request()
    {
        if (progress != nullptr) {
            Tcl_DecrRefCount(progress);
        }
    }
};

std::string Quoted(const char* text)
{
    return std::string("\"") + text + "\"";
}

// Returns TCL_ERROR so that a command can set its message and leave in one statement; the helpers
// that give bool or an index ignore the value.
int Failed(Tcl_Interp* interp, const std::string& message)
{
    Kc_SetResult(interp, message.c_str());
    return TCL_ERROR;
}

// The model's parameter names, as a message lists them.
std::string NamesOf(const std::string& model)
{
    std::string names;
    std::vector<std::string> used;
    for (int k = 0; k < hym_FitParameterCount; ++k) {
        if (Hym_FitModelHas(model, k)) {
            used.push_back(Hym_FitParameterNames[k]);
        }
    }
    // The last name is joined with " or ", the others with commas: three names a, b and c give "a,
    // b or c", two give "a or b", and one stands alone.
    for (std::size_t i = 0; i < used.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == used.size() ? " or " : ", ") + used[i];
    }
    return names;
}

// The index of a parameter the model has, or -1 with the message set.
int ParameterOf(Tcl_Interp* interp, const std::string& model, const char* name,
                const char* option)
{
    int k = Hym_FitParameterIndex(name);
    // The sign is tested first, so Hym_FitModelHas is not asked about index -1. A name that exists
    // but belongs to another model is refused with the same message.
    if (k < 0 || !Hym_FitModelHas(model, k)) {
        Failed(interp, "unknown parameter " + Quoted(name) + " in " + option + ": expected " +
                           NamesOf(model));
        return -1;
    }
    return k;
}

// A start value must be finite; a bound may be -Inf or Inf.
bool NumberOf(Tcl_Interp* interp, const char* text, const std::string& what, double& value,
              bool finite)
{
    // Text that is no number fails in either mode. With finite false, infinities pass and NaN is
    // still refused, so a bound can be compared with.
    if (Nb_AtofStrict(text, &value) && (finite ? std::isfinite(value) : !std::isnan(value))) {
        return true;
    }
    Failed(interp, std::string("expected a ") + (finite ? "finite " : "") + "number for " +
                       what + " but got " + Quoted(text));
    return false;
}

// A list of words, or false with the interpreter's message.
bool WordsOf(Tcl_Interp* interp, const char* text, std::vector<std::string>& words)
{
    int count = 0;
    const char** list = nullptr;
    if (Tcl_SplitList(interp, text, &count, &list) != TCL_OK) {
        return false;
    }
    words.assign(list, list + count);
    // Tcl_SplitList puts the pointers and the words in one block, so the words are copied into
    // strings first and a single Tcl_Free then releases everything.
    Tcl_Free(reinterpret_cast<char*>(list));
    return true;
}

// name value pairs, or false with the message set.
bool PairsOf(Tcl_Interp* interp, const char* text, const char* option,
             std::vector<std::string>& words)
{
    if (!WordsOf(interp, text, words)) {
        return false;
    }
    // An even count is what lets the callers step by two and read words[i + 1] without a further
    // check.
    if (words.size() % 2 != 0) {
        Failed(interp, std::string("expected name value pairs for ") + option + " but got " +
                           Quoted(text));
        return false;
    }
    return true;
}

bool SetFit(Tcl_Interp* interp, const char* value, Request& r)
{
    // "sigmak,hkb,ms" too: a shell passes it as one word without quoting.
    std::string list = value;
    std::replace(list.begin(), list.end(), ',', ' ');
    std::vector<std::string> names;
    if (!WordsOf(interp, list.c_str(), names)) {
        return false;
    }
    // The list is the whole choice, not an addition to the defaults: each flag is cleared before
    // the named ones are set. A second -fit therefore replaces the first, and an empty list leaves
    // no parameter marked.
    for (hym_FitSettings::Parameter& p : r.settings.parameters) {
        p.fit = false;
    }
    for (const std::string& name : names) {
        int k = ParameterOf(interp, r.settings.model, name.c_str(), "-fit");
        if (k < 0) {
            return false;
        }
        r.settings.parameters[k].fit = true;
    }
    return true;
}

bool SetStart(Tcl_Interp* interp, const char* value, Request& r)
{
    std::vector<std::string> words;
    if (!PairsOf(interp, value, "-start", words)) {
        return false;
    }
    // Pairs ahead of a bad one are already stored when this fails, but the command then ends and
    // its Request goes with it. A name given twice keeps the later value.
    for (std::size_t i = 0; i < words.size(); i += 2) {
        int k = ParameterOf(interp, r.settings.model, words[i].c_str(), "-start");
        if (k < 0) {
            return false;
        }
        hym_FitSettings::Parameter& p = r.settings.parameters[k];
        if (!NumberOf(interp, words[i + 1].c_str(), "\"" + words[i] + "\" in -start", p.start,
                      true)) {
            return false;
        }
        // Tells a start given by the script from the value the field held before, which may be
        // equal to it.
        p.hasStart = true;
    }
    return true;
}

bool SetBounds(Tcl_Interp* interp, const char* value, Request& r)
{
    std::vector<std::string> words;
    if (!PairsOf(interp, value, "-bounds", words)) {
        return false;
    }
    for (std::size_t i = 0; i < words.size(); i += 2) {
        int k = ParameterOf(interp, r.settings.model, words[i].c_str(), "-bounds");
        if (k < 0) {
            return false;
        }
        std::vector<std::string> range;
        // Each value is itself a list. For -bounds {ms {0 Inf}} the words are "ms" and "0 Inf",
        // and range becomes "0" and "Inf".
        if (!WordsOf(interp, words[i + 1].c_str(), range)) {
            return false;
        }
        const std::string what = "\"" + words[i] + "\" in -bounds";
        if (range.size() != 2) {
            Failed(interp, "expected {lower upper} for " + what + " but got " +
                               Quoted(words[i + 1].c_str()));
            return false;
        }
        hym_FitSettings::Parameter& p = r.settings.parameters[k];
        // Both ends must parse before hasLower and hasUpper are set, so a half-read range is never
        // marked as given.
        if (!NumberOf(interp, range[0].c_str(), what, p.lower, false) ||
            !NumberOf(interp, range[1].c_str(), what, p.upper, false)) {
            return false;
        }
        p.hasLower = p.hasUpper = true;
    }
    return true;
}

bool SetPositive(Tcl_Interp* interp, const char* value, const char* option, double& target)
{
    double v = 0;
    // target is written only once the number has passed, so a refused value leaves the setting as
    // it was. NaN, infinities, zero and negative numbers are refused.
    if (Nb_AtofStrict(value, &v) && std::isfinite(v) && v > 0) {
        target = v;
        return true;
    }
    Failed(interp, std::string("expected a finite number greater than 0 for \"") + option +
                       "\" but got " + Quoted(value));
    return false;
}

bool SetMaxfield(Tcl_Interp* interp, const char* value, Request& r)
{
    // Keeps the word as typed beside the number parsed from it. It is stored before the check,
    // which is harmless because a refused value ends the command.
    r.settings.maxfieldText = value;
    return SetPositive(interp, value, "-maxfield", r.settings.maxfield);
}

bool SetInterval(Tcl_Interp* interp, const char* value, Request& r)
{
    r.settings.intervalText = value;
    return SetPositive(interp, value, "-interval", r.settings.interval);
}

bool SetIntegration(Tcl_Interp* interp, const char* value, Request& r)
{
    // An empty string means the rule was accepted; otherwise the text is the complete message.
    const std::string fault = Hym_CheckIntegration(value, &r.settings.integration);
    if (fault.empty()) {
        return true;
    }
    Failed(interp, fault);
    return false;
}

bool SetMaxIterations(Tcl_Interp* interp, const char* value, Request& r)
{
    int n = 0;
    // The null interpreter keeps Tcl from writing its own message, as Failed writes one that names
    // the option. Zero, negative numbers and integers too large for an int are refused.
    if (Tcl_GetInt(nullptr, value, &n) == TCL_OK && n >= 1) {
        r.settings.maxIterations = n;
        return true;
    }
    Failed(interp, std::string("expected an integer of at least 1 for \"-maxiterations\" but got ") +
                       Quoted(value));
    return false;
}

bool SetProgress(Tcl_Interp*, const char* value, Request& r)
{
    // When -progress is given again the last one counts, so the reference to the earlier prefix is
    // released first.
    if (r.progress != nullptr) {
        Tcl_DecrRefCount(r.progress);
    }
    r.progress = Tcl_NewStringObj(value, -1);
    // A new object starts with no references; this one belongs to the Request and is released by
    // its destructor.
    Tcl_IncrRefCount(r.progress);
    return true;
}

using Option = Kc_Option<bool (*)(Tcl_Interp*, const char*, Request&)>;

// In the order the message for an unknown option lists them.
const Option options[] = {
    {"-bounds", SetBounds},       {"-fit", SetFit},
    {"-integration", SetIntegration}, {"-interval", SetInterval},
    {"-maxfield", SetMaxfield},   {"-maxiterations", SetMaxIterations},
    {"-progress", SetProgress},   {"-start", SetStart},
    {},
};

// -fit first, whatever its place, so that -start and -bounds may name any
// parameter; every other option in the order given.
int ParseOptions(Tcl_Interp* interp, int argc, const char* argv[], Request& r)
{
    // Both passes walk every option, so pass 0 already finds unknown names and missing values
    // before any setter but SetFit has run. For "-start {ms 1} -fit ms", pass 0 calls SetFit and
    // pass 1 calls SetStart.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 3; i < argc; i += 2) {
            const Option* found = Kc_FindOption(argv[i], options);
            if (found == nullptr) {
                return Failed(interp, std::string(msgUnknownOption) + argv[i] + msgExpected +
                                          Kc_TableNames(options));
            }
            // Options sit at argv[3], argv[5] and so on. With argc 6 the option at argv[5] has no
            // value after it.
            if (i + 1 == argc) {
                return Failed(interp, std::string(msgValueFor) + argv[i] + msgMissing);
            }
            const bool isFit = found->action == SetFit;
            // True for -fit in pass 0 and for the others in pass 1, so each setter runs once per
            // option given.
            if (isFit == (pass == 0) && !found->action(interp, argv[i + 1], r)) {
                return TCL_ERROR;
            }
        }
    }
    return TCL_OK;
}

// Through the interpreter's file names, CSV by the name as the studies read it.
bool ReadTable(Tcl_Interp*, const char* path, hym_DataTable& table, hym_DataError& error)
{
    Tcl_Obj* name = Tcl_NewStringObj(path, -1);
    // Held while the file is read, so that a reference taken and dropped on the way cannot free
    // the name.
    Tcl_IncrRefCount(name);
    // An instrument's FORC export with its drift corrected, as the studies read it.
    const bool ok = Hym_ReadDataPath(name, table, error) &&
                    Hym_CorrectData(table, hym_Corrections(), error);
    Tcl_DecrRefCount(name);
    return ok;
}

// Reports each iteration to the -progress command, or, when there is none,
// through the reporter the studies use.
class ProgressReport {
public:
    // Borrows the command without a reference of its own, so the Request that holds it must
    // outlive this object.
    ProgressReport(Tcl_Interp* interp_, Tcl_Obj* command_)
        : interp(interp_), command(command_), shown(interp_, kFitLabel)
    {
    }

    ~ProgressReport()
    {
        // Call sets result and options together, and only for TCL_ERROR, so testing one is enough.
        if (result != nullptr) {
            Tcl_DecrRefCount(result);
            Tcl_DecrRefCount(options);
        }
    }

    // A copy would release the kept result and options twice; the fit's callback therefore
    // captures the report by reference.
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    // Gives true to go on and false to stop. The shared reporter cannot stop the fit from here,
    // only a -progress command can.
    bool operator()(int iteration, double cost, double seconds)
    {
        if (command != nullptr) {
            return Call(iteration, cost, seconds);
        }
        char text[128];
        std::snprintf(text, sizeof text, "hym_fit: iteration %d, cost %.6g, %.1f s", iteration,
                      cost, seconds);
        shown.Show(text);
        return true;
    }

    int code = TCL_OK;  // of the -progress command that stopped the fit
    Tcl_Obj* result = nullptr;
    Tcl_Obj* options = nullptr;

private:
    bool Call(int iteration, double cost, double seconds)
    {
        // The arguments are appended to a copy, because the prefix is used again at the next
        // iteration. A prefix "log a" at iteration 3 runs as "log a 3 cost seconds".
        Tcl_Obj* call = Tcl_DuplicateObj(command);
        Tcl_IncrRefCount(call);
        char number[Hym_NumberSize];
        Tcl_ListObjAppendElement(nullptr, call, Tcl_NewIntObj(iteration));
        // Tcl_NewStringObj copies the characters, so the one buffer can serve the next number too.
        Tcl_ListObjAppendElement(nullptr, call, Tcl_NewStringObj(Hym_FormatNumber(number, cost), -1));
        Tcl_ListObjAppendElement(nullptr, call,
                                 Tcl_NewStringObj(Hym_FormatNumber(number, seconds), -1));
        int c = Tcl_EvalObjEx(interp, call, TCL_EVAL_GLOBAL);
        Tcl_DecrRefCount(call);
        // continue counts as success here. Any other code stops the fit and is kept in code for
        // Hym_FitCmd to sort out.
        if (c == TCL_OK || c == TCL_CONTINUE) {
            Tcl_ResetResult(interp);
            return true;
        }
        code = c;
        if (c == TCL_ERROR) {
            // The order matters: the extra trace line must be added before the return options are
            // captured, or they would lack it, and both objects need a reference before
            // Tcl_ResetResult lets go of the result.
            Tcl_AddErrorInfo(interp, msgInProgress);
            options = Tcl_GetReturnOptions(interp, c);
            Tcl_IncrRefCount(options);
            result = Tcl_GetObjResult(interp);
            Tcl_IncrRefCount(result);
        }
        Tcl_ResetResult(interp);
        return false;
    }

    Tcl_Interp* interp;
    Tcl_Obj* command;
    hym_Progress shown;  // nothing is shown while a -progress command is given
};

// value is expected to be a fresh object, which the dictionary then owns; dict must not be shared
// yet, as Tcl_DictObjPut demands.
void Put(Tcl_Obj* dict, const char* key, Tcl_Obj* value)
{
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj(key, -1), value);
}

// Seventeen significant digits let a script read back exactly the same double; 0.1 becomes
// 0.10000000000000001.
Tcl_Obj* Number(double value)
{
    char text[Hym_NumberSize];
    return Tcl_NewStringObj(Hym_FormatNumber(text, value), -1);
}

// The dictionary comes back without a reference, ready for Tcl_SetObjResult to take over.
Tcl_Obj* ResultDict(const hym_FitResult& r)
{
    Tcl_Obj* dict = Tcl_NewDictObj();
    Put(dict, "model", Tcl_NewStringObj(r.model.c_str(), -1));
    Tcl_Obj* fitted = Tcl_NewListObj(0, nullptr);
    for (int k = 0; k < hym_FitParameterCount; ++k) {
        // Only parameters the model uses get entries, in pairs such as ms and ms_err. The names of
        // the fitted ones are collected in the same pass and stored later under "fit".
        if (!r.used[k]) {
            continue;
        }
        const std::string name = Hym_FitParameterNames[k];
        Put(dict, name.c_str(), Number(r.value[k]));
        Put(dict, (name + "_err").c_str(), Number(r.error[k]));
        if (r.fitted[k]) {
            Tcl_ListObjAppendElement(nullptr, fitted, Tcl_NewStringObj(name.c_str(), -1));
        }
    }
    if (r.hasSigma) {
        Put(dict, "sigma", Number(r.sigma));
        Put(dict, "sigma_err", Number(r.sigmaError));
    }
    Put(dict, "rms", Number(r.rms));
    Put(dict, "iterations", Tcl_NewIntObj(r.iterations));
    Put(dict, "seconds", Number(r.seconds));
    Put(dict, "converged", Tcl_NewIntObj(r.converged ? 1 : 0));
    Put(dict, "reason", Tcl_NewStringObj(r.reason.c_str(), -1));
    Put(dict, "fit", fitted);
    // The start values are a dictionary of their own, since the plain names already hold the final
    // values.
    Tcl_Obj* start = Tcl_NewDictObj();
    for (int k = 0; k < hym_FitParameterCount; ++k) {
        if (r.used[k]) {
            Put(start, Hym_FitParameterNames[k], Number(r.start[k]));
        }
    }
    Put(dict, "start", start);
    Put(dict, "maxfield", Number(r.maxfield));
    Put(dict, "interval", Number(r.interval));
    Put(dict, "integration", Tcl_NewStringObj(Hym_IntegrationName(r.integration), -1));
    Put(dict, "points", Tcl_NewLongObj(r.points));
    Put(dict, "curves", Tcl_NewIntObj(r.curves));
    Put(dict, "model_seconds", Number(r.modelSeconds));
    Tcl_Obj* m = Tcl_NewListObj(0, nullptr);
    for (double v : r.fittedM) {
        Tcl_ListObjAppendElement(nullptr, m, Number(v));
    }
    Put(dict, "mfit", m);
    return dict;
}

}  // namespace

int Hym_FitCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc < 3) {
        return Kc_WrongArgs(interp, argv[0], msgUsage);
    }
    if (!Hym_IsModelName(argv[1])) {
        return Kc_Error(interp, msgUnknownModel, argv[1]);
    }
    Request request;
    // Must come before ParseOptions, because -fit, -start and -bounds check their names against
    // this model. Parsing in turn comes before the file is read, so a mistyped option costs no
    // reading.
    request.settings.model = argv[1];
    if (ParseOptions(interp, argc, argv, request) != TCL_OK) {
        return TCL_ERROR;
    }
    hym_DataTable table;
    hym_DataError readError;
    if (!ReadTable(interp, argv[2], table, readError)) {
        // An empty problem: the CSV converter's own message is the result.
        return readError.problem.empty() ? TCL_ERROR : Failed(interp, readError.Message());
    }
    // Declared after request, so it is destroyed first and its borrowed command stays valid. It
    // lies outside the try block and is captured by reference, so its code can be read once
    // Hym_Fit returns.
    ProgressReport report(interp, request.progress);
    request.settings.progress = [&report](int i, double cost, double s) {
        return report(i, cost, s);
    };
    try {
        hym_FitResult result = Hym_Fit(Hym_FitDataOf(table), request.settings);
        // A failed -progress command outranks whatever the fit returned: its own result and return
        // options, with the error trace, become those of hym_fit.
        if (report.code == TCL_ERROR) {
            Tcl_SetObjResult(interp, report.result);
            Tcl_SetReturnOptions(interp, report.options);
            return TCL_ERROR;
        }
        // After break the result is still handed out, so a script can end a fit early and keep it.
        // Another code, such as 5, becomes an error that names the number.
        if (report.code != TCL_OK && report.code != TCL_BREAK) {
            return Failed(interp, "the -progress command of hym_fit returned with code " +
                                      std::to_string(report.code));
        }
        Tcl_SetObjResult(interp, ResultDict(result));
        return TCL_OK;
    } catch (const hym_FitError& e) {
        // Exceptions end here because Tcl, which calls this command, is C code and cannot pass
        // them on.
        return Failed(interp, e.what());
    } catch (const std::bad_alloc&) {
        return Failed(interp, msgNoMemory);
    }
}
