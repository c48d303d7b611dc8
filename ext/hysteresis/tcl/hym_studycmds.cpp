// hym_studycmds.cpp -- hym_datafile and hym_forc: thin bindings that turn
// lists into curves and back, and data-file errors into script errors.
#include "hym_studycmds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hym_datafile.h"
#include "hym_forc.h"
#include "hym_progress.h"
#include "kc_cmd.h"

// The readers and writers below all resolve a script's path here, so a name means the same file to
// each of them. On failure native is left as it was and no message is set, because the function
// has no interpreter to put one in: the caller words it.
bool Hym_NativePath(Tcl_Obj* path, std::filesystem::path& native)
{
    // The interpreter's own resolution: "~", the system encoding, and on
    // Windows the wide name.
    const void* name = Tcl_FSGetNativePath(path);
    // Tcl gives no native form for a path that belongs to another file system, such as one mounted
    // inside an archive, so there is nothing the C++ streams could open.
    if (name == nullptr) {
        return false;
    }
#ifdef _WIN32
    // Tcl hands back an untyped pointer whose characters are wide on Windows and narrow elsewhere,
    // so the compiler can't catch a cast that doesn't match the platform. The string belongs to
    // the path object; building a filesystem::path copies it, and native stays valid after that
    // object changes.
    native = std::filesystem::path(static_cast<const wchar_t*>(name));
#else
    native = std::filesystem::path(static_cast<const char*>(name));
#endif
    return true;
}

// Reports failure through error alone and leaves the interpreter's result untouched, so the caller
// chooses how a script sees it. The name as the script wrote it goes along with the native path
// and is the one used in error.file here.
bool Hym_ReadDataPath(Tcl_Obj* path, hym_DataTable& table, hym_DataError& error,
                      const hym_DataOptions& options)
{
    std::filesystem::path native;
    if (!Hym_NativePath(path, native)) {
        error.file = Tcl_GetString(path);
        error.line = 0;
        error.problem = "cannot be opened for reading: not a file of the system's own";
        return false;
    }
    return Hym_ReadDataFile(native, Tcl_GetString(path), table, error, options);
}

namespace {

const char kCmdDataFile[] = "hym_datafile";
const char kCmdForc[] = "hym_forc";
const char kCmdInterrupt[] = "hym_interrupt";
const char kCmdProgress[] = "hym_progress";
// The two pieces go round the name the script gave: kMustBe starts with the quote that closes it,
// so method Foo gives: unknown method "Foo": must be, and then the table's names.
const char kUnknownMethod[] = "unknown method \"";
const char kMustBe[] = "\": must be ";

using Method = Kc_Subcommand<Tcl_ObjCmdProc>;

// The one way into all four commands: objv[1] picks the table entry and the whole of objv is
// passed on unshifted. Every handler therefore finds its first own argument at objv[2], and the
// counts in the method tables include the command and the method word.
int Dispatch(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], const Method* methods)
{
    if (objc < 2) {
        return Kc_WrongArgs(interp, Tcl_GetString(objv[0]), " method ?arg ...?");
    }
    const Method* method = Kc_FindSubcommand(objv[1], methods);
    if (method == nullptr) {
        // The string from Kc_TableNames is a temporary that lives until the end of this full
        // expression, so its c_str() may be passed here but must not be kept in a variable for
        // later.
        return Kc_Error(interp, kUnknownMethod, Tcl_GetString(objv[1]), kMustBe,
                        Kc_TableNames(methods).c_str());
    }
    // The handlers get a null ClientData and ignore it; what has to last between calls is kept in
    // the interpreter's associated data instead.
    return Kc_CallSubcommand(*method, nullptr, interp, objc, objv);
}

// nan, when given, stands for every NaN: a diagram's undefined nodes
// then cost a list slot each, not an object.
Tcl_Obj* DoubleList(const double* values, std::size_t count, Tcl_Obj* nan = nullptr)
{
    // The list is new and unshared, so appending to it can't fail and no interpreter is needed for
    // a message. It is returned with a reference count of zero: the caller must hand it to a list,
    // a dict or the result.
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (std::size_t k = 0; k < count; ++k) {
        // A shared nan object gains one reference for each element that holds it. The caller keeps
        // a reference of its own while several lists are built, as ForcDistribution does.
        Tcl_ListObjAppendElement(nullptr, list,
                                 nan != nullptr && std::isnan(values[k])
                                     ? nan
                                     : Tcl_NewDoubleObj(values[k]));
    }
    return list;
}

void DictPut(Tcl_Obj* dict, const char* key, Tcl_Obj* value)
{
    // The dict takes a reference to the new key and to value, so callers can pass freshly made
    // objects without freeing them. The dict itself must be unshared, which holds for the result
    // dicts built in this file.
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj(key, -1), value);
}

// For errors of reading, correcting or arranging data. The result is the full message, and the
// error code is the list HYM DATAFILE file line, so a script can catch the error and find the
// place without parsing the text.
int DataError(Tcl_Interp* interp, const hym_DataError& error)
{
    const std::string message = error.Message();
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message.data(), static_cast<int>(message.size())));
    // Tcl_SetErrorCode takes a variable number of strings and stops at the null pointer, so it has
    // to stay last. The text from to_string lives until the call returns.
    Tcl_SetErrorCode(interp, "HYM", "DATAFILE", error.file.c_str(),
                     std::to_string(error.line).c_str(), nullptr);
    return TCL_ERROR;
}

// A write error in the words the studies have always used, and the error
// code a script can tell it by.
int WriteError(Tcl_Interp* interp, const hym_DataError& error)
{
    // Takes error.problem alone where DataError takes error.Message(), and gives the code HYMSTUDY
    // FILE file with no line. Scripts that match either code depend on the two functions staying
    // apart.
    Tcl_SetObjResult(interp, Tcl_NewStringObj(error.problem.data(),
                                              static_cast<int>(error.problem.size())));
    Tcl_SetErrorCode(interp, "HYMSTUDY", "FILE", error.file.c_str(), nullptr);
    return TCL_ERROR;
}

// Returns TCL_ERROR so that a command can return the call itself; the bool helpers ignore that
// value and return false. The error code is not set here.
int Problem(Tcl_Interp* interp, const std::string& problem)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(problem.c_str(), -1));
    return TCL_ERROR;
}

// A finite number from obj, or an error naming what and where.
bool FiniteNumber(Tcl_Interp* interp, Tcl_Obj* obj, const std::string& what, double& value)
{
    // Tcl reads words such as "Inf" as numbers, so a successful conversion is not enough and
    // isfinite is asked as well. The null interpreter keeps Tcl's own message out, as Problem
    // writes one that names the place.
    if (Tcl_GetDoubleFromObj(nullptr, obj, &value) != TCL_OK || !std::isfinite(value)) {
        Problem(interp, "expected a finite number for " + what + " but got \"" +
                            Tcl_GetString(obj) + "\"");
        return false;
    }
    return true;
}

// The curves of a list of {Hr {H ...} {M ...}}.
bool CurvesOf(Tcl_Interp* interp, Tcl_Obj* list, std::vector<hym_ForcCurve>& curves)
{
    int count;
    Tcl_Obj** items;
    // Only this outer call leaves Tcl's own message, as there is no curve to name yet. Inside the
    // loop the interpreter is null and the messages carry the curve's number.
    if (Tcl_ListObjGetElements(interp, list, &count, &items) != TCL_OK) {
        return false;
    }
    // All curves are made at once and then filled in place. An empty list gives no curves and
    // true, so whether that is enough is left to the function that uses them. After a failure
    // curves is partly filled and must not be used.
    curves.assign(count, hym_ForcCurve());
    for (int c = 0; c < count; ++c) {
        const std::string where = "curve " + std::to_string(c + 1);
        int parts, nh, nm;
        Tcl_Obj** part;
        Tcl_Obj** hs;
        Tcl_Obj** ms;
        // The order of the tests matters: part[1] and part[2] may be touched only once the list is
        // known to have three parts, and nh and nm are compared only after both calls have set
        // them. Two empty lists pass, giving a curve without points.
        if (Tcl_ListObjGetElements(nullptr, items[c], &parts, &part) != TCL_OK || parts != 3 ||
            Tcl_ListObjGetElements(nullptr, part[1], &nh, &hs) != TCL_OK ||
            Tcl_ListObjGetElements(nullptr, part[2], &nm, &ms) != TCL_OK || nh != nm) {
            Problem(interp, "expected " + where +
                                " as {Hr {H ...} {M ...}} with as many M as H values");
            return false;
        }
        hym_ForcCurve& curve = curves[c];
        if (!FiniteNumber(interp, part[0], "Hr of " + where, curve.hr)) {
            return false;
        }
        // One length serves both vectors because unequal lists were refused above.
        curve.h.resize(nh);
        curve.m.resize(nh);
        // Messages count curves and points from 1: a bad second value in the first curve's H list
        // is reported as "H of curve 1, point 2".
        for (int k = 0; k < nh; ++k) {
            const std::string point = " of " + where + ", point " + std::to_string(k + 1);
            if (!FiniteNumber(interp, hs[k], "H" + point, curve.h[k]) ||
                !FiniteNumber(interp, ms[k], "M" + point, curve.m[k])) {
                return false;
            }
        }
    }
    return true;
}

// Writes the shape that CurvesOf reads, so the result of ReadCurves can be passed straight to Grid
// and Distribution. The line number a curve carries from its file is not part of the list and is
// lost on the way.
Tcl_Obj* CurvesObj(const std::vector<hym_ForcCurve>& curves)
{
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const hym_ForcCurve& c : curves) {
        Tcl_Obj* parts[3] = {Tcl_NewDoubleObj(c.hr), DoubleList(c.h.data(), c.h.size()),
                             DoubleList(c.m.data(), c.m.size())};
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(3, parts));
    }
    return list;
}

// The six parts stand in the order GridOf expects, so a script can give the result of hym_forc
// Grid, or the grid of a diagram, back as -grid or write it to a file.
Tcl_Obj* GridObj(const hym_ForcGrid& g)
{
    Tcl_Obj* parts[6] = {Tcl_NewDoubleObj(g.hr0), Tcl_NewDoubleObj(g.dhr), Tcl_NewIntObj(g.nhr),
                         Tcl_NewDoubleObj(g.h0),  Tcl_NewDoubleObj(g.dh),  Tcl_NewIntObj(g.nh)};
    return Tcl_NewListObj(6, parts);
}

// Used for both the -grid option and the grid of a diagram to be written, which is why an error in
// either speaks of -grid. The fields of g may be partly set when it returns false.
bool GridOf(Tcl_Interp* interp, Tcl_Obj* list, hym_ForcGrid& g)
{
    static const char expected[] =
        "expected -grid {hr0 dhr nhr h0 dh nh}: first field, step and count of nodes for Hr "
        "and for H, steps greater than 0, counts of at least 1, but got \"";
    int count;
    Tcl_Obj** items;
    // Each conversion runs only if those before it succeeded, so items is not indexed unless it
    // holds six elements. Steps are tested as !(x > 0) because that also refuses a NaN, which x <=
    // 0 would let through. A grid of one node by one node is allowed.
    if (Tcl_ListObjGetElements(nullptr, list, &count, &items) != TCL_OK || count != 6 ||
        Tcl_GetDoubleFromObj(nullptr, items[0], &g.hr0) != TCL_OK ||
        Tcl_GetDoubleFromObj(nullptr, items[1], &g.dhr) != TCL_OK ||
        Tcl_GetIntFromObj(nullptr, items[2], &g.nhr) != TCL_OK ||
        Tcl_GetDoubleFromObj(nullptr, items[3], &g.h0) != TCL_OK ||
        Tcl_GetDoubleFromObj(nullptr, items[4], &g.dh) != TCL_OK ||
        Tcl_GetIntFromObj(nullptr, items[5], &g.nh) != TCL_OK || !std::isfinite(g.hr0) ||
        !std::isfinite(g.h0) || !(g.dhr > 0) || !(g.dh > 0) || !std::isfinite(g.dhr) ||
        !std::isfinite(g.dh) || g.nhr < 1 || g.nh < 1) {
        Kc_Error(interp, expected, Tcl_GetString(list), "\"");
        return false;
    }
    return true;
}

// Reads path, or the text given with -text under the name path.
bool ReadTable(Tcl_Obj* path, Tcl_Obj* text, hym_DataTable& table, hym_DataError& error,
               const hym_DataOptions& options = hym_DataOptions())
{
    // With a text the path is not opened or even resolved and serves as the name in messages
    // alone, so it need not exist.
    if (text == nullptr) {
        return Hym_ReadDataPath(path, table, error, options);
    }
    // The stream copies the text, so the Tcl object may change while the reading runs, for
    // instance through a -progress command.
    std::istringstream in(Tcl_GetString(text));
    return Hym_ReadData(in, Tcl_GetString(path), table, error, options);
}

// The options of reading and correcting a data file.
struct ReadRequest {
    // Filled by the option functions below one at a time, then used by ReadRequested. What an
    // option doesn't set keeps the default of its type.
    hym_DataOptions options;
    hym_Corrections corrections;
    // These three pointers borrow objects from the command's words without taking a reference, so
    // a request must not outlive the command. Null means that the option was not given.
    Tcl_Obj* text = nullptr;
    Tcl_Obj* warning = nullptr;  // ReadCurves: the variable for a warning
    Tcl_Obj* progress = nullptr;  // a command, called with the part read
};

// Returns false, so an option function can return the call itself. The parts join up as: expected
// keep or drop for "-first" but got "x".
bool BadValue(Tcl_Interp* interp, const char* expected, const char* option, Tcl_Obj* value)
{
    Kc_Error(interp, "expected ", expected, " for \"", option, "\" but got \"",
             Tcl_GetString(value), "\"");
    return false;
}

// The reading options, each setting its part of the request from its value.
using ReadOption = Kc_Option<bool (*)(Tcl_Interp*, const char*, Tcl_Obj*, ReadRequest&)>;

// Only remembers the object; its characters are read later by ReadTable, after all options have
// been accepted.
bool ReadText(Tcl_Interp*, const char*, Tcl_Obj* value, ReadRequest& request)
{
    request.text = value;
    return true;
}

bool ReadWarning(Tcl_Interp*, const char*, Tcl_Obj* value, ReadRequest& request)
{
    request.warning = value;
    return true;
}

bool ReadProgress(Tcl_Interp*, const char*, Tcl_Obj* value, ReadRequest& request)
{
    request.progress = value;
    return true;
}

// Hym_FormatNamed both tests the word and stores the format it stands for, so there is no list of
// names here to keep in step except the one in the message.
bool ReadFormat(Tcl_Interp* interp, const char* option, Tcl_Obj* value, ReadRequest& request)
{
    if (!Hym_FormatNamed(Tcl_GetString(value), request.options.format)) {
        return BadValue(interp, "automatic, columns, csv or micromag", option, value);
    }
    return true;
}

// The word is checked against all three names first. The choice below can therefore treat whatever
// is neither none nor scale as offset; a new name has to be added in both places.
bool ReadDrift(Tcl_Interp* interp, const char* option, Tcl_Obj* value, ReadRequest& request)
{
    const std::string word = Tcl_GetString(value);
    if (word != "none" && word != "scale" && word != "offset") {
        return BadValue(interp, "none, scale or offset", option, value);
    }
    request.corrections.drift = word == "none"    ? hym_Drift::none
                                : word == "scale" ? hym_Drift::scale
                                                  : hym_Drift::offset;
    return true;
}

// Both words are accepted so that a script can pass its setting through unconditionally; keep sets
// dropFirst to false again if an earlier -first drop was given.
bool ReadFirst(Tcl_Interp* interp, const char* option, Tcl_Obj* value, ReadRequest& request)
{
    const std::string word = Tcl_GetString(value);
    if (word != "keep" && word != "drop") {
        return BadValue(interp, "keep or drop", option, value);
    }
    request.corrections.dropFirst = word == "drop";
    return true;
}

// Checks only that there are two elements. Whether they name known units is not tested here, so a
// wrong name passes this function even though the message lists the names.
bool ReadUnits(Tcl_Interp* interp, const char* option, Tcl_Obj* value, ReadRequest& request)
{
    int count;
    Tcl_Obj** items;
    if (Tcl_ListObjGetElements(nullptr, value, &count, &items) != TCL_OK || count != 2) {
        return BadValue(interp, "{field moment}: Oe, mT, T or A/m and emu or Am2", option, value);
    }
    request.corrections.fieldUnit = Tcl_GetString(items[0]);
    request.corrections.momentUnit = Tcl_GetString(items[1]);
    return true;
}

bool ReadSlope(Tcl_Interp* interp, const char* option, Tcl_Obj* value, ReadRequest& request)
{
    hym_Corrections& c = request.corrections;
    // The word auto has to be looked for before the conversion, which would refuse it. A number
    // may be negative or zero but must be finite.
    if (std::strcmp(Tcl_GetString(value), "auto") == 0) {
        c.autoSlope = true;
    } else if (Tcl_GetDoubleFromObj(nullptr, value, &c.slope) != TCL_OK ||
               !std::isfinite(c.slope)) {
        return BadValue(interp, "a finite number or auto", option, value);
    }
    return true;
}

bool ReadPer(Tcl_Interp* interp, const char* option, Tcl_Obj* value, ReadRequest& request)
{
    hym_Corrections& c = request.corrections;
    int count;
    Tcl_Obj** items;
    // The count is tested before items[0] is converted, so an empty list is refused without
    // reading past its end. The amount has to be above 0 and finite; as with the steps of a grid,
    // the negated test also catches a NaN.
    if (Tcl_ListObjGetElements(nullptr, value, &count, &items) != TCL_OK || count < 1 ||
        count > 2 || Tcl_GetDoubleFromObj(nullptr, items[0], &c.per) != TCL_OK ||
        !(c.per > 0) || !std::isfinite(c.per)) {
        return BadValue(interp, "{value ?unit?} of a mass or volume greater than 0", option,
                        value);
    }
    // A value given without its unit clears perUnit, so a unit from an earlier -per in the same
    // call does not linger.
    c.perUnit = count == 2 ? Tcl_GetString(items[1]) : "";
    return true;
}

// Turns the script's column numbers, counted from 1, into indexes from 0: {3 4} adds 2 and 3. An
// empty list adds nothing, and a repeated -nan adds to the earlier columns where other options
// replace theirs.
bool ReadNan(Tcl_Interp* interp, const char* option, Tcl_Obj* value, ReadRequest& request)
{
    int count;
    Tcl_Obj** items;
    if (Tcl_ListObjGetElements(nullptr, value, &count, &items) != TCL_OK) {
        // A count of -1 marks failure for both causes, a value that is no list and an element that
        // is no column number. Here it also makes the loop run no times, and both cases end in the
        // one message below.
        count = -1;
    }
    for (int n = 0; n < count; ++n) {
        int column;
        if (Tcl_GetIntFromObj(nullptr, items[n], &column) != TCL_OK || column < 1) {
            count = -1;
            break;
        }
        request.options.nanColumns.push_back(column - 1);
    }
    if (count < 0) {
        return BadValue(interp, "column numbers from 1 up", option, value);
    }
    return true;
}

// In the order the message for an unknown option lists them: hym_datafile
// Read takes -nan, hym_forc ReadCurves -warning.
const ReadOption kFileReadOptions[] = {
    {"-nan", ReadNan},     {"-text", ReadText},   {"-format", ReadFormat},
    {"-drift", ReadDrift}, {"-first", ReadFirst}, {"-units", ReadUnits},
    {"-slope", ReadSlope}, {"-per", ReadPer},     {"-progress", ReadProgress},
    {},
};

// The empty entry ends the table. The search and the listing of names are given a bare pointer
// with no length, so without that entry they would run past the array. The functions are the same
// as for a file's Read; only -nan and -warning differ.
const ReadOption kCurveReadOptions[] = {
    {"-text", ReadText},   {"-format", ReadFormat}, {"-drift", ReadDrift},
    {"-first", ReadFirst}, {"-units", ReadUnits},   {"-slope", ReadSlope},
    {"-per", ReadPer},     {"-progress", ReadProgress}, {"-warning", ReadWarning},
    {},
};

// Words from objv[from] on as "-option value" pairs; curves says which
// command: hym_forc ReadCurves or hym_datafile Read.
bool ReadOptionsOf(Tcl_Interp* interp, int from, int objc, Tcl_Obj* const objv[], bool curves,
                   const char* usage, ReadRequest& request)
{
    // The table decides what each command accepts and what its error message lists, so -warning
    // given to hym_datafile Read is refused as unknown and never silently ignored.
    const ReadOption* table = curves ? kCurveReadOptions : kFileReadOptions;
    for (int k = from; k < objc; k += 2) {
        const char* option = Tcl_GetString(objv[k]);
        // Tested before the option is looked up, so a single word left over gives the usage text
        // whatever the word is. Past this point objv[k + 1] exists.
        if (k + 1 >= objc) {
            Kc_WrongArgs(interp, Tcl_GetString(objv[0]), usage);
            return false;
        }
        const ReadOption* found = Kc_FindOption(option, table);
        if (found == nullptr) {
            Kc_Error(interp, "unknown option \"", option, "\": must be ",
                     Kc_TableNames(table).c_str());
            return false;
        }
        // The options are applied in the order given, so of two equal ones the later normally
        // wins. The first bad value ends the command with the message the option function left.
        if (!found->action(interp, option, objv[k + 1], request)) {
            return false;
        }
    }
    return true;
}

// Calls a -progress command with the words appended; false, with failed
// set, when it fails: its error stops the work and is the command's result.
bool CallProgress(Tcl_Interp* interp, Tcl_Obj* progress, std::initializer_list<Tcl_Obj*> words,
                  bool& failed)
{
    // The words are appended to a copy because Tcl forbids changing a shared list, and because the
    // script's own command would otherwise grow by these words at each call. The new word objects
    // are owned by the copy and go with it.
    Tcl_Obj* command = Tcl_DuplicateObj(progress);
    Tcl_IncrRefCount(command);
    for (Tcl_Obj* word : words) {
        Tcl_ListObjAppendElement(nullptr, command, word);
    }
    // Runs at global level, so the command can't see the local variables of the procedure that
    // called the reader or writer. The reference taken above keeps the words alive during the
    // script.
    const int code = Tcl_EvalObjEx(interp, command, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(command);
    // Only an error stops the work. Other codes, such as a break or a return, count as going on,
    // and the value the script returns is not looked at.
    failed = code == TCL_ERROR;
    return !failed;
}

// A -progress command called with the parts done and the parts in all.
std::function<bool(std::size_t, std::size_t)> CountingProgress(Tcl_Interp* interp,
                                                                Tcl_Obj* progress, bool& failed)
{
    // Cleared here even when there is no command, because the callers test failed after any
    // failure of the work and would otherwise read an unset variable.
    failed = false;
    if (progress == nullptr) {
        // An empty function tells the callers that no progress is wanted: they test it before
        // calling or before counting totals.
        return {};
    }
    // The function keeps a reference to the caller's failed and borrows progress, so it may be
    // used only while the calling command runs. When it returns false, failed is true and the
    // script's error is already the interpreter's result.
    return [interp, progress, &failed](std::size_t done, std::size_t total) {
        return CallProgress(interp, progress,
                            {Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(done)),
                             Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(total))},
                            failed);
    };
}

// Reads and corrects as the request says. An error of the -progress
// command stops the reading and is the command's result: failed is set.
bool ReadRequested(Tcl_Interp* interp, Tcl_Obj* path, ReadRequest& request,
                   hym_DataTable& table, hym_DataError& error, bool& failed)
{
    failed = false;
    if (request.progress != nullptr) {
        // The function stored in the options refers to this call's request, interp and failed by
        // reference, so it must not be called once ReadRequested has returned.
        request.options.progress = [&](double part) {
            return CallProgress(interp, request.progress,
                                {std::isnan(part) ? Tcl_NewObj() : Tcl_NewDoubleObj(part)},
                                failed);
        };
    }
    // The corrections run only on a table that was read whole. Either step may fill error, but
    // when failed is set the result already holds the script's error and the caller must not
    // replace it with this one.
    return ReadTable(path, request.text, table, error, request.options) &&
           Hym_CorrectData(table, request.corrections, error);
}

Tcl_Obj* StringObj(const std::string& text)
{
    return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

int DataFileRead(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char usage[] =
        " Read path ?-nan columns? ?-text text? ?-format f? ?-drift d? ?-first f? ?-units u? "
        "?-slope s? ?-per p? ?-progress command?";
    ReadRequest request;
    // The options start at objv[3], after the command, the method and the path. All are checked
    // before the file is touched, so a misspelt option costs no reading.
    if (!ReadOptionsOf(interp, 3, objc, objv, false, usage, request)) {
        return TCL_ERROR;
    }
    hym_DataTable table;
    hym_DataError error;
    bool failed;
    if (!ReadRequested(interp, objv[2], request, table, error, failed)) {
        // Tells the two failures apart: with failed set the script's own error stands as it is,
        // else the data error becomes the result.
        return failed ? TCL_ERROR : DataError(interp, error);
    }
    Tcl_Obj* columns = Tcl_NewListObj(0, nullptr);
    for (const std::string& name : table.columns) {
        Tcl_ListObjAppendElement(nullptr, columns, Tcl_NewStringObj(name.c_str(), -1));
    }
    // The two lists run side by side: element r of lines[b] is the line in the file that row r of
    // blocks[b] was read from.
    Tcl_Obj* blocks = Tcl_NewListObj(0, nullptr);
    Tcl_Obj* lines = Tcl_NewListObj(0, nullptr);
    for (hym_DataBlock& block : table.blocks) {
        Tcl_Obj* rows = Tcl_NewListObj(0, nullptr);
        Tcl_Obj* rowLines = Tcl_NewListObj(0, nullptr);
        for (std::size_t r = 0; r < block.Rows(); ++r) {
            // Values lie row after row in one vector, so a row starts at r times the width: in a
            // block three wide, row 2 starts at index 6.
            Tcl_ListObjAppendElement(nullptr, rows,
                                     DoubleList(&block.values[r * block.width], block.width));
            Tcl_ListObjAppendElement(nullptr, rowLines, Tcl_NewWideIntObj(block.lines[r]));
        }
        Tcl_ListObjAppendElement(nullptr, blocks, rows);
        Tcl_ListObjAppendElement(nullptr, lines, rowLines);
        // Each block once: the table and the lists are never both whole.
        std::vector<double>().swap(block.values);
        std::vector<long>().swap(block.lines);
    }
    Tcl_Obj* units = Tcl_NewListObj(0, nullptr);
    // Units are given as a pair or not at all: without a field unit the list stays empty, and a
    // script can test its length in place of looking for a missing key.
    if (!table.fieldUnit.empty()) {
        Tcl_ListObjAppendElement(nullptr, units, StringObj(table.fieldUnit));
        Tcl_ListObjAppendElement(nullptr, units, StringObj(table.momentUnit));
    }
    Tcl_Obj* calibration = Tcl_NewListObj(0, nullptr);
    // A calibration reading becomes {H M line}, the same form that writing a micromag file
    // accepts, so the dict from Read can be changed and passed to Write.
    for (const hym_Reading& r : table.calibration) {
        Tcl_Obj* parts[3] = {Tcl_NewDoubleObj(r.h), Tcl_NewDoubleObj(r.m),
                             Tcl_NewWideIntObj(r.line)};
        Tcl_ListObjAppendElement(nullptr, calibration, Tcl_NewListObj(3, parts));
    }
    // All keys are put even when their lists are empty, so a script may read them without asking
    // whether they exist.
    Tcl_Obj* result = Tcl_NewDictObj();
    DictPut(result, "file", Tcl_NewStringObj(table.file.c_str(), -1));
    DictPut(result, "columns", columns);
    DictPut(result, "blocks", blocks);
    DictPut(result, "lines", lines);
    DictPut(result, "format", StringObj(table.format));
    DictPut(result, "units", units);
    DictPut(result, "calibration", calibration);
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

// A set whose every curve holds one applied field has no step along H:
// most often a file whose columns are not Hr H M.
bool SomeCurveRises(const std::vector<hym_ForcCurve>& curves, const std::string& file,
                    hym_DataError& error)
{
    // One curve with two different fields is enough to accept the set. Each curve is compared with
    // its own first field; an empty curve has no element to compare, so h[0] is not read and the
    // search simply goes on.
    for (const hym_ForcCurve& c : curves) {
        if (std::find_if(c.h.begin(), c.h.end(), [&c](double h) { return h != c.h[0]; }) !=
            c.h.end()) {
            return true;
        }
    }
    error.file = file;
    // Points at the first curve's line, or at no line when there are no curves at all, a case that
    // also ends in this error.
    error.line = curves.empty() ? 0 : curves[0].line;
    error.problem = "expected reversal curves of two or more applied fields, but every curve "
                    "holds one: are the columns Hr H M, or H M with a blank line after each curve?";
    return false;
}

int ForcReadCurves(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char usage[] =
        " ReadCurves path ?-text text? ?-format f? ?-drift d? ?-first f? ?-units u? ?-slope s? "
        "?-per p? ?-progress command? ?-warning varName?";
    ReadRequest request;
    if (!ReadOptionsOf(interp, 3, objc, objv, true, usage, request)) {
        return TCL_ERROR;
    }
    hym_DataTable table;
    hym_DataError error;
    std::vector<hym_ForcCurve> curves;
    std::string warning;
    bool failed;
    // As in DataFileRead, an error of the -progress command has to be passed on unchanged, and
    // only a data error is worded here.
    if (!ReadRequested(interp, objv[2], request, table, error, failed)) {
        return failed ? TCL_ERROR : DataError(interp, error);
    }
    // The check for rising fields runs only on curves that were made successfully. Both steps
    // report through the same error, so one return serves them.
    if (!Hym_ForcCurvesOf(table, curves, error, 3, &warning) ||
        !SomeCurveRises(curves, table.file, error)) {
        return DataError(interp, error);
    }
    // The variable is set on each successful read, whatever the text, so nothing from an earlier
    // file stays in it. A variable that can't be written, such as an array's name, makes the
    // command fail with Tcl's message although the file was read.
    if (request.warning != nullptr &&
        Tcl_ObjSetVar2(interp, request.warning, nullptr, StringObj(warning),
                       TCL_LEAVE_ERR_MSG) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, CurvesObj(curves));
    return TCL_OK;
}

// The three hym_interrupt methods pass straight to the functions that Ctrl+C handling shares
// across the process; nothing is kept per interpreter here. A script has to pair watch with
// release, best in a finally clause, or Ctrl+C stays a mere mark.
int InterruptWatch(ClientData, Tcl_Interp*, int, Tcl_Obj* const[])
{
    Hym_InterruptWatch();
    return TCL_OK;
}

int InterruptRelease(ClientData, Tcl_Interp*, int, Tcl_Obj* const[])
{
    Hym_InterruptRelease();
    return TCL_OK;
}

// Only reports whether a request came since the watch began; acting on it is up to the script
// between two parts of its work.
int InterruptPending(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const[])
{
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(Hym_InterruptPending()));
    return TCL_OK;
}

// Gives the grid that Distribution would work out for the same curves without -grid, as both call
// Hym_ForcGridOf. A script can thus look at it or change it before the longer computation.
int ForcGrid(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const objv[])
{
    std::vector<hym_ForcCurve> curves;
    hym_ForcGrid grid;
    std::string problem;
    if (!CurvesOf(interp, objv[2], curves)) {
        return TCL_ERROR;
    }
    if (!Hym_ForcGridOf(curves, grid, problem)) {
        return Problem(interp, problem);
    }
    Tcl_SetObjResult(interp, GridObj(grid));
    return TCL_OK;
}

// A number of at least low for option, or an error naming it.
bool NumberAtLeast(Tcl_Interp* interp, Tcl_Obj* obj, const char* option, double low,
                   double& value)
{
    // Written as !(value >= low) so that a NaN fails too; isfinite then refuses infinity. The
    // bound itself is accepted: with low 1, the value 1 passes and 0.99 does not.
    if (Tcl_GetDoubleFromObj(nullptr, obj, &value) != TCL_OK || !(value >= low) ||
        !std::isfinite(value)) {
        // The stream prints the bound in its short form, so 1 appears as "1", where to_string
        // would give "1.000000".
        std::ostringstream text;
        text << "expected a number of at least " << low << " for \"" << option << "\" but got \""
             << Tcl_GetString(obj) << "\"";
        Problem(interp, text.str());
        return false;
    }
    return true;
}

// The options of hym_forc Distribution, each setting its part from its value.
struct DistributionRequest {
    hym_ForcOptions options;
    hym_ForcGrid grid;
    // Says whether grid was filled by -grid. Without it grid holds nothing usable until
    // Hym_ForcGridOf has set it.
    bool haveGrid = false;
    Tcl_Obj* progress = nullptr;
};

using DistributionOption = Kc_Option<bool (*)(Tcl_Interp*, Tcl_Obj*, DistributionRequest&)>;

bool DistributionSf(Tcl_Interp* interp, Tcl_Obj* value, DistributionRequest& request)
{
    return NumberAtLeast(interp, value, "-sf", 1, request.options.sf);
}

// The flag follows the result of the check, so a grid that was refused is not marked as given.
bool DistributionGrid(Tcl_Interp* interp, Tcl_Obj* value, DistributionRequest& request)
{
    request.haveGrid = GridOf(interp, value, request.grid);
    return request.haveGrid;
}

bool DistributionEdges(Tcl_Interp* interp, Tcl_Obj* value, DistributionRequest& request)
{
    const char* text = Tcl_GetString(value);
    // Once the word is known to be one of the two, testing for extrapolate alone settles it; mask
    // gives false.
    if (std::strcmp(text, "mask") != 0 && std::strcmp(text, "extrapolate") != 0) {
        Kc_Error(interp, "expected mask or extrapolate for \"-edges\" but got \"", text, "\"");
        return false;
    }
    request.options.extrapolate = std::strcmp(text, "extrapolate") == 0;
    return true;
}

bool DistributionExtend(Tcl_Interp* interp, Tcl_Obj* value, DistributionRequest& request)
{
    // Tcl's booleans are taken in all their spellings, such as 1, yes, on or true. The int it
    // fills is turned into a bool when stored.
    int on;
    if (Tcl_GetBooleanFromObj(nullptr, value, &on) != TCL_OK) {
        Kc_Error(interp, "expected a boolean for \"-extend\" but got \"", Tcl_GetString(value),
                 "\"");
        return false;
    }
    request.options.extend = on != 0;
    return true;
}

bool DistributionSmoothing(Tcl_Interp* interp, Tcl_Obj* value, DistributionRequest& request)
{
    int count;
    Tcl_Obj** items;
    double v[5];
    // Either five numbers or an empty list is allowed. The loop stops at the first bad element
    // because ok is part of its condition, so a single message covers a wrong count, a non-number
    // and a number out of range.
    bool ok = Tcl_ListObjGetElements(nullptr, value, &count, &items) == TCL_OK &&
              (count == 5 || count == 0);
    for (int c = 0; ok && c < count; ++c) {
        // The limit depends on the place: the first four must be at least 1, the fifth, at index
        // 4, at least 0. So {3 3 4 4 0} passes, while {0.5 3 4 4 0} fails at its first element.
        ok = Tcl_GetDoubleFromObj(nullptr, items[c], &v[c]) == TCL_OK && std::isfinite(v[c]) &&
             v[c] >= (c == 4 ? 0 : 1);
    }
    if (!ok) {
        Kc_Error(interp,
                 "expected {sc0 sc1 sb0 sb1 lambda}, smoothing factors of at least "
                 "1 and lambda of at least 0, or {} for \"-smoothing\" but got \"",
                 Tcl_GetString(value), "\"");
        return false;
    }
    // An empty list leaves the options as they are, so a script can always pass -smoothing and use
    // {} to mean that it has no factors of its own. The array v is read only when all five places
    // were filled.
    if (count == 5) {
        hym_ForcOptions& o = request.options;
        o.sc0 = v[0], o.sc1 = v[1], o.sb0 = v[2], o.sb1 = v[3];
        o.lambda = v[4];
    }
    return true;
}

bool DistributionFit(Tcl_Interp* interp, Tcl_Obj* value, DistributionRequest& request)
{
    const char* text = Tcl_GetString(value);
    if (std::strcmp(text, "auto") != 0 && std::strcmp(text, "general") != 0) {
        Kc_Error(interp, "expected auto or general for \"-fit\" but got \"", text, "\"");
        return false;
    }
    // The word auto gives false, which is also how -fit general can be taken back by a later -fit
    // auto in the same call.
    request.options.generalOnly = std::strcmp(text, "general") == 0;
    return true;
}

bool DistributionProgress(Tcl_Interp*, Tcl_Obj* value, DistributionRequest& request)
{
    request.progress = value;
    return true;
}

// In the order the message for an unknown option lists them.
const DistributionOption kDistributionOptions[] = {
    {"-sf", DistributionSf},         {"-grid", DistributionGrid},
    {"-edges", DistributionEdges},   {"-extend", DistributionExtend},
    {"-smoothing", DistributionSmoothing}, {"-fit", DistributionFit},
    {"-progress", DistributionProgress},
    {},
};

int ForcDistribution(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char usage[] =
        " Distribution curves ?-sf N? ?-grid grid? ?-edges mask|extrapolate? ?-extend bool?"
        " ?-smoothing {sc0 sc1 sb0 sb1 lambda}? ?-fit auto|general? ?-progress command?";
    DistributionRequest request;
    // Goes through the options like ReadOptionsOf does. They are dealt with before the curves are
    // converted, so a bad option is reported without first walking through what may be a very long
    // list.
    for (int k = 3; k < objc; k += 2) {
        const char* option = Tcl_GetString(objv[k]);
        if (k + 1 >= objc) {
            return Kc_WrongArgs(interp, Tcl_GetString(objv[0]), usage);
        }
        const DistributionOption* found = Kc_FindOption(option, kDistributionOptions);
        if (found == nullptr) {
            return Kc_Error(interp, "unknown option \"", option, "\": must be ",
                            Kc_TableNames(kDistributionOptions).c_str());
        }
        if (!found->action(interp, objv[k + 1], request)) {
            return TCL_ERROR;
        }
    }
    hym_ForcOptions& options = request.options;
    const bool haveGrid = request.haveGrid;
    hym_ForcGrid& grid = request.grid;
    bool failed;
    // Must stay in this scope: the function put into the options below refers to counting, and
    // counting refers to failed, so all three have to live until the computation returns.
    const auto counting = CountingProgress(interp, request.progress, failed);
    if (counting) {
        // Only adapts the int counts of the computation to the size_t pair CountingProgress takes.
        // Without a command options.progress stays as it was, and no call is made through an empty
        // function.
        options.progress = [&counting](int done, int rows) {
            return counting(static_cast<std::size_t>(done), static_cast<std::size_t>(rows));
        };
    }
    std::vector<hym_ForcCurve> curves;
    std::string problem;
    if (!CurvesOf(interp, objv[2], curves)) {
        return TCL_ERROR;
    }
    hym_ForcDiagram diagram;
    // A given grid is used as it is and Hym_ForcGridOf is skipped. If either step fails the second
    // is not reached or its diagram is not used; the text in problem becomes the result unless the
    // script's own error already is.
    if ((!haveGrid && !Hym_ForcGridOf(curves, grid, problem)) ||
        !Hym_ForcDistribution(curves, grid, options, diagram, problem)) {
        return failed ? TCL_ERROR : Problem(interp, problem);
    }
    Tcl_Obj* rows = Tcl_NewListObj(0, nullptr);
    Tcl_Obj* errors = Tcl_NewListObj(0, nullptr);
    // One object serves for all undefined nodes of both tables. The reference taken here keeps it
    // alive while the lists are built and, given back below, frees it if no node turned out to be
    // NaN.
    Tcl_Obj* nan = Tcl_NewDoubleObj(std::numeric_limits<double>::quiet_NaN());
    Tcl_IncrRefCount(nan);
    for (int i = 0; i < grid.nhr; ++i) {
        // The nodes lie row by row, nh to a row: with nh 50, row 2 starts at index 100. The
        // product is formed as size_t so that a large grid does not overflow an int.
        const std::size_t row = static_cast<std::size_t>(i) * grid.nh;
        Tcl_ListObjAppendElement(nullptr, rows, DoubleList(&diagram.rho[row], grid.nh, nan));
        Tcl_ListObjAppendElement(nullptr, errors, DoubleList(&diagram.rhoErr[row], grid.nh, nan));
    }
    Tcl_DecrRefCount(nan);
    Tcl_Obj* result = Tcl_NewDictObj();
    // This is the grid really used, whether given or worked out, so the result holds all that
    // WriteDiagram needs to place the values.
    DictPut(result, "grid", GridObj(grid));
    // A whole SF reads as before.
    DictPut(result, "sf",
            options.sf == std::floor(options.sf) ? Tcl_NewIntObj(static_cast<int>(options.sf))
                                                 : Tcl_NewDoubleObj(options.sf));
    DictPut(result, "rho", rows);
    DictPut(result, "rho_err", errors);
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

// ---- writing ----------------------------------------------------------------

// Every NaN text the interpreter or a C library gives: "NaN", "-nan",
// "nan(0x8000)".
bool IsNanText(const char* text)
{
    // A single sign is skipped, then three letters in either case are wanted, followed by the end
    // or an opening bracket. So "-NaN" and "nan(0x8000)" match and "nano" does not. The tests stop
    // at the first mismatch, so a shorter text is not read past its end.
    if (*text == '-' || *text == '+') {
        ++text;
    }
    return (text[0] == 'n' || text[0] == 'N') && (text[1] == 'a' || text[1] == 'A') &&
           (text[2] == 'n' || text[2] == 'N') && (text[3] == '\0' || text[3] == '(');
}

// A value to write: a number, or NaN (the distribution's "undefined",
// which Tcl_GetDoubleFromObj refuses).
bool ValueOf(Tcl_Interp* interp, Tcl_Obj* obj, double& value)
{
    // Tried first and without an interpreter, as almost all values are plain numbers and a failure
    // here may still turn out to be a NaN. Unlike FiniteNumber it lets an infinite value through.
    if (Tcl_GetDoubleFromObj(nullptr, obj, &value) == TCL_OK) {
        return true;
    }
    if (IsNanText(Tcl_GetString(obj))) {
        value = std::nan("");
        return true;
    }
    // Converts once more, knowing that it fails, only to have Tcl leave its message in the
    // interpreter.
    Tcl_GetDoubleFromObj(interp, obj, &value);
    return false;
}

// The values of a list of rows, each of width numbers, row after row.
bool RowsOf(Tcl_Interp* interp, Tcl_Obj* list, int width, std::vector<double>& values,
            std::size_t& rows)
{
    int count;
    Tcl_Obj** items;
    if (Tcl_ListObjGetElements(interp, list, &count, &items) != TCL_OK) {
        return false;
    }
    // Sized from the number of rows and the expected width before any row is looked at. A caller
    // that uses the same vector for block after block keeps its memory, and old values are
    // overwritten because every row must have exactly width elements.
    values.resize(static_cast<std::size_t>(count) * width);
    rows = count;
    for (int r = 0; r < count; ++r) {
        int n;
        Tcl_Obj** row;
        if (Tcl_ListObjGetElements(interp, items[r], &n, &row) != TCL_OK) {
            return false;
        }
        // Rows that are too short or too long are refused, as the flat vector has no place to say
        // where a row ends. The row is counted from 1 within its own block.
        if (n != width) {
            Problem(interp, "expected rows of " + std::to_string(width) +
                                " values, one per column, but row " + std::to_string(r + 1) +
                                " has " + std::to_string(n));
            return false;
        }
        for (int c = 0; c < width; ++c) {
            // The index is row times width plus column: with width 3, column 1 of row 2 goes to
            // index 7.
            if (!ValueOf(interp, row[c], values[static_cast<std::size_t>(r) * width + c])) {
                return false;
            }
        }
    }
    return true;
}

// For keys that may be absent: false leaves value untouched, so a field of the layout keeps its
// default. The length is taken from Tcl, so the text is copied whole.
bool StringOf(Tcl_Obj* dict, const char* key, std::string& value)
{
    Tcl_Obj* item = nullptr;
    if (Tcl_DictObjGet(nullptr, dict, Tcl_NewStringObj(key, -1), &item) != TCL_OK ||
        item == nullptr) {
        return false;
    }
    int size;
    const char* text = Tcl_GetStringFromObj(item, &size);
    value.assign(text, size);
    return true;
}

// The header of a file to write from a dict with columns, and maybe units
// and comment; -format from the words after it, and -progress where
// progress is given.
bool LayoutOf(Tcl_Interp* interp, Tcl_Obj* data, Tcl_Obj* const options[], int count,
              hym_DataLayout& layout, Tcl_Obj** progress = nullptr)
{
    int size;
    // Asking for the size is the test that data is a dict at all. Once it has passed, the lookups
    // by key that follow here and in the callers can ignore their return codes and test for a null
    // pointer.
    if (Tcl_DictObjSize(nullptr, data, &size) != TCL_OK) {
        Problem(interp, "expected the data as a dict with columns and blocks but got " +
                            Hym_QuotedText(Tcl_GetString(data)));
        return false;
    }
    Tcl_Obj* columns = nullptr;
    int width;
    Tcl_Obj** names;
    Tcl_DictObjGet(nullptr, data, Tcl_NewStringObj("columns", -1), &columns);
    // The number of names fixes the width that each row must have later, so at least one is
    // needed. The test for null comes first because the key may be missing.
    if (columns == nullptr || Tcl_ListObjGetElements(nullptr, columns, &width, &names) != TCL_OK ||
        width < 1) {
        Problem(interp, "expected the data's columns as a list of one or more names");
        return false;
    }
    for (int c = 0; c < width; ++c) {
        layout.columns.emplace_back(Tcl_GetString(names[c]));
    }
    // Both are optional, so the results are ignored. For a micromag file the same units key is
    // read a second time, as a pair, by WriteMicroMag.
    StringOf(data, "units", layout.units);
    StringOf(data, "comment", layout.comment);
    for (int k = 0; k < count; k += 2) {
        const char* option = Tcl_GetString(options[k]);
        // Taken only when the caller can use it. Open passes no place for a progress command, so
        // there the word falls through to the message for unknown options, which then names
        // -format alone.
        if (progress != nullptr && std::strcmp(option, "-progress") == 0 && k + 1 < count) {
            *progress = options[k + 1];
            continue;
        }
        if (std::strcmp(option, "-format") != 0 || k + 1 >= count) {
            Kc_Error(interp, "unknown option \"", option, "\": must be -format",
                     progress != nullptr ? " or -progress" : "");
            return false;
        }
        const char* format = Tcl_GetString(options[k + 1]);
        // A format that can only be asked for when reading, such as automatic, is refused here.
        // Without -format the layout keeps the format it starts with.
        if (std::strcmp(format, "columns") == 0) {
            layout.format = hym_DataFormat::columns;
        } else if (std::strcmp(format, "csv") == 0) {
            layout.format = hym_DataFormat::csv;
        } else if (std::strcmp(format, "micromag") == 0) {
            layout.format = hym_DataFormat::micromag;
        } else {
            Kc_Error(interp, "expected columns, csv or micromag for \"-format\" but got \"",
                     format, "\"");
            return false;
        }
    }
    return true;
}

// What a script holds by handle ("datafile1", "progress1"): one table per
// kind in the interpreter's associated data under key.
template <class Object>
struct Handles {
    std::map<std::string, Object> open;
    // Only counts up, so a handle is not given twice: after datafile1 is closed the next is
    // datafile2, and a script that still holds the old name gets an error, not another file.
    unsigned long count = 0;

    // Takes the object over by value; the callers move their pointer in, and from then on the
    // table owns it until the entry is erased or the interpreter ends.
    std::string Add(const char* kind, Object object)
    {
        std::string handle = kind + std::to_string(++count);
        open[handle] = std::move(object);
        return handle;
    }
};

// What the interpreter's end does to what is still open: a writer removes
// its temporary file; a reporter, no longer able to show anything, only
// gives Ctrl+C back.
void Forget(std::unique_ptr<hym_DataWriter>&) {}
void Forget(std::shared_ptr<hym_Progress>& reporter)
{
    // The interpreter is on its way out when this runs, so Done, which would still update the
    // display, can't be used.
    reporter->Abandon();
}

template <class Object>
void DeleteHandles(ClientData data, Tcl_Interp*)
{
    // Tcl calls this when the interpreter is deleted. Each object is first told through Forget,
    // then deleting the table destroys what it holds; the unique_ptr of a writer needs no more
    // than that.
    auto* handles = static_cast<Handles<Object>*>(data);
    for (auto& entry : handles->open) {
        Forget(entry.second);
    }
    delete handles;
}

template <class Object>
Handles<Object>& HandlesOf(Tcl_Interp* interp, const char* key)
{
    // The table is made at first use and found again by key. The pointer comes back untyped, so a
    // key must belong to one type of object only; using it with another would misread the memory.
    // WritersOf and ReportersOf fix the pairs.
    auto* handles = static_cast<Handles<Object>*>(Tcl_GetAssocData(interp, key, nullptr));
    if (handles == nullptr) {
        handles = new Handles<Object>;
        Tcl_SetAssocData(interp, key, DeleteHandles<Object>, handles);
    }
    return *handles;
}

using Writers = Handles<std::unique_ptr<hym_DataWriter>>;

Writers& WritersOf(Tcl_Interp* interp)
{
    return HandlesOf<std::unique_ptr<hym_DataWriter>>(interp, "hym_datafile writers");
}

// The pointer is borrowed from the table and holds only until the entry is erased. On null the
// message is already set, so the caller just returns the error.
hym_DataWriter* WriterOf(Tcl_Interp* interp, Tcl_Obj* handle)
{
    Writers& writers = WritersOf(interp);
    auto found = writers.open.find(Tcl_GetString(handle));
    if (found == writers.open.end()) {
        Kc_Error(interp, "expected an open data file's handle but got \"", Tcl_GetString(handle),
                 "\"");
        return nullptr;
    }
    return found->second.get();
}

// Shared by Write, which keeps its writer on the stack, and Open, which puts it in the table. On
// false the message is set and the caller lets the writer go.
bool OpenWriter(Tcl_Interp* interp, hym_DataWriter& writer, Tcl_Obj* path,
                const hym_DataLayout& layout)
{
    std::filesystem::path native;
    hym_DataError error;
    const std::string name = Tcl_GetString(path);
    if (!Hym_NativePath(path, native)) {
        Problem(interp, "can't write \"" + name + "\": not a file of the system's own");
        return false;
    }
    if (!writer.Open(native, name, layout, error)) {
        WriteError(interp, error);
        return false;
    }
    return true;
}

// The values of a grid-shaped list (nhr rows of nh) named what.
bool GridValues(Tcl_Interp* interp, Tcl_Obj* rhoObj, const hym_ForcGrid& grid, const char* what,
                std::vector<double>& rho)
{
    // Like RowsOf, but the number of rows is fixed by the grid as well, and the messages name the
    // table, so a script can tell a bad rho from a bad rho_err.
    int nrows;
    Tcl_Obj** rows;
    if (Tcl_ListObjGetElements(interp, rhoObj, &nrows, &rows) != TCL_OK) {
        return false;
    }
    // The sizes are compared before rho is resized, so a huge grid that doesn't match the data
    // costs no memory.
    if (nrows != grid.nhr) {
        Problem(interp, std::string("expected ") + what + " as " + std::to_string(grid.nhr) +
                            " rows of the grid but got " + std::to_string(nrows));
        return false;
    }
    rho.resize(static_cast<std::size_t>(grid.nhr) * grid.nh);
    for (int i = 0; i < nrows; ++i) {
        int n;
        Tcl_Obj** values;
        if (Tcl_ListObjGetElements(interp, rows[i], &n, &values) != TCL_OK) {
            return false;
        }
        // A row that doesn't match the grid would shift all later values by some nodes, so it is
        // refused here. NaN values are welcome, since ValueOf accepts them for undefined nodes.
        if (n != grid.nh) {
            Problem(interp, "expected row " + std::to_string(i + 1) + " of " + what + " with " +
                                std::to_string(grid.nh) + " values but got " + std::to_string(n));
            return false;
        }
        for (int j = 0; j < n; ++j) {
            if (!ValueOf(interp, values[j], rho[static_cast<std::size_t>(i) * grid.nh + j])) {
                return false;
            }
        }
    }
    return true;
}

// A diagram as hym_forc Distribution gives it ({grid rho ?rho_err?}), its
// rows over the domain H >= Hr.
int WriteDiagram(Tcl_Interp* interp, Tcl_Obj* path, const hym_DataLayout& layout, Tcl_Obj* gridObj,
                 Tcl_Obj* rhoObj, Tcl_Obj* errObj, Tcl_Obj* progress)
{
    hym_ForcGrid grid;
    // Checked first because the grid gives the sizes against which the tables are measured below.
    if (!GridOf(interp, gridObj, grid)) {
        return TCL_ERROR;
    }
    if (layout.format == hym_DataFormat::micromag) {
        return Problem(interp, "expected -format columns or csv for a FORC diagram: an "
                               "instrument's file holds readings, not a diagram");
    }
    // The layout's columns must match the rows to be written: five values, and a sixth when errors
    // are given. For data with rho_err and only five names the command therefore fails before a
    // file is opened.
    const std::size_t width = errObj != nullptr ? 6 : 5;
    if (layout.columns.size() != width) {
        return Problem(interp, errObj != nullptr
                                   ? "expected 6 columns for a diagram's rows Hr H Hc Hu rho rho_err"
                                   : "expected 5 columns for a diagram's rows Hr H Hc Hu rho");
    }
    // err stays empty without rho_err, and a null pointer is then passed on in its place.
    std::vector<double> rho, err;
    if (!GridValues(interp, rhoObj, grid, "rho", rho) ||
        (errObj != nullptr && !GridValues(interp, errObj, grid, "rho_err", err))) {
        return TCL_ERROR;
    }
    std::filesystem::path native;
    if (!Hym_NativePath(path, native)) {
        return Problem(interp, std::string("can't write \"") + Tcl_GetString(path) +
                                   "\": not a file of the system's own");
    }
    hym_DataError error;
    bool failed;
    // The progress function is made within the call, and making it clears failed, so the test
    // after a failure reads a set value. It lives as long as the call needs it.
    if (!Hym_WriteDataFile(native, Tcl_GetString(path), layout,
                           Hym_DiagramBlocks(grid.hr0, grid.dhr, grid.nhr, grid.h0, grid.dh,
                                             grid.nh, rho, errObj != nullptr ? &err : nullptr),
                           {}, error, CountingProgress(interp, progress, failed))) {
        return failed ? TCL_ERROR : WriteError(interp, error);
    }
    Tcl_SetObjResult(interp, path);
    return TCL_OK;
}

// An instrument's file of blocks (a list of lists of rows), with the
// data's units {field moment} and calibration readings {H M ?line?}.
int WriteMicroMag(Tcl_Interp* interp, Tcl_Obj* path, Tcl_Obj* data, const hym_DataLayout& layout,
                  int nblocks, Tcl_Obj* const blocks[])
{
    hym_DataTable table;
    // The width comes from the number of column names; every block is checked against it by
    // RowsOf.
    table.width = static_cast<int>(layout.columns.size());
    Tcl_Obj* unitsObj = nullptr;
    Tcl_Obj* calibrationObj = nullptr;
    Tcl_DictObjGet(nullptr, data, Tcl_NewStringObj("units", -1), &unitsObj);
    Tcl_DictObjGet(nullptr, data, Tcl_NewStringObj("calibration", -1), &calibrationObj);
    int count = 0;
    Tcl_Obj** items = nullptr;
    // A missing key and an empty list are both fine and leave the units unset. One unit alone is
    // refused, as a field unit without a moment unit would not tell how to read the data.
    if (unitsObj != nullptr &&
        (Tcl_ListObjGetElements(nullptr, unitsObj, &count, &items) != TCL_OK ||
         (count != 0 && count != 2))) {
        return Problem(interp, "expected the data's units as {field moment} but got " +
                                   Hym_QuotedText(Tcl_GetString(unitsObj)));
    }
    if (count == 2) {
        table.fieldUnit = Tcl_GetString(items[0]);
        table.momentUnit = Tcl_GetString(items[1]);
    }
    // count and items are used again here, so the units have to be taken out above this point.
    if (calibrationObj != nullptr &&
        Tcl_ListObjGetElements(nullptr, calibrationObj, &count, &items) == TCL_OK) {
        for (int k = 0; k < count; ++k) {
            int n;
            Tcl_Obj** parts;
            hym_Reading reading;
            // Two or three parts are accepted so that readings from hym_datafile Read, which carry
            // a line, can be passed back unchanged. The third part is not looked at.
            if (Tcl_ListObjGetElements(nullptr, items[k], &n, &parts) != TCL_OK || n < 2 ||
                n > 3 || Tcl_GetDoubleFromObj(nullptr, parts[0], &reading.h) != TCL_OK ||
                Tcl_GetDoubleFromObj(nullptr, parts[1], &reading.m) != TCL_OK) {
                return Problem(interp, "expected calibration reading " + std::to_string(k + 1) +
                                           " as {H M ?line?} but got " +
                                           Hym_QuotedText(Tcl_GetString(items[k])));
            }
            table.calibration.push_back(reading);
        }
    } else if (calibrationObj != nullptr) {
        return Problem(interp, "expected the data's calibration readings as a list of {H M ?line?}");
    }
    for (int b = 0; b < nblocks; ++b) {
        hym_DataBlock block;
        block.width = table.width;
        std::size_t rows;
        if (!RowsOf(interp, blocks[b], table.width, block.values, rows)) {
            return TCL_ERROR;
        }
        block.lines.assign(rows, 0);
        table.blocks.push_back(std::move(block));
    }
    std::filesystem::path native;
    if (!Hym_NativePath(path, native)) {
        return Problem(interp, std::string("can't write \"") + Tcl_GetString(path) +
                                   "\": not a file of the system's own");
    }
    hym_DataError error;
    if (!Hym_WriteMicroMag(native, Tcl_GetString(path), table, error)) {
        return WriteError(interp, error);
    }
    Tcl_SetObjResult(interp, path);
    return TCL_OK;
}

// Write path data ?-format f? ?-progress command?: data is a dict of
// columns, blocks (each a list of rows), and maybe labels (one a block),
// units and comment; or, instead of blocks, a FORC diagram's grid and rho.
// The command is called after each block with the rows written and in all.
int DataFileWrite(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    hym_DataLayout layout;
    Tcl_Obj* progress = nullptr;
    // The options start at objv[4], after the path and the data. Passing progress here is what
    // makes this method accept -progress.
    if (!LayoutOf(interp, objv[3], objv + 4, objc - 4, layout, &progress)) {
        return TCL_ERROR;
    }
    Tcl_Obj* blocksObj = nullptr;
    Tcl_Obj* labelsObj = nullptr;
    Tcl_Obj* gridObj = nullptr;
    Tcl_Obj* rhoObj = nullptr;
    Tcl_Obj* errObj = nullptr;
    // The lookups set a null pointer for a missing key, and what is present decides the kind of
    // file. That data is a dict was established by LayoutOf.
    Tcl_DictObjGet(nullptr, objv[3], Tcl_NewStringObj("rho_err", -1), &errObj);
    Tcl_DictObjGet(nullptr, objv[3], Tcl_NewStringObj("blocks", -1), &blocksObj);
    Tcl_DictObjGet(nullptr, objv[3], Tcl_NewStringObj("labels", -1), &labelsObj);
    Tcl_DictObjGet(nullptr, objv[3], Tcl_NewStringObj("grid", -1), &gridObj);
    Tcl_DictObjGet(nullptr, objv[3], Tcl_NewStringObj("rho", -1), &rhoObj);
    // Blocks come first: data with both blocks and a grid is written as blocks. A grid without rho
    // falls through to the message about missing blocks.
    if (blocksObj == nullptr && gridObj != nullptr && rhoObj != nullptr) {
        return WriteDiagram(interp, objv[2], layout, gridObj, rhoObj, errObj, progress);
    }
    int nblocks = 0, nlabels = 0;
    Tcl_Obj** blocks = nullptr;
    Tcl_Obj** labels = nullptr;
    if (blocksObj == nullptr ||
        Tcl_ListObjGetElements(nullptr, blocksObj, &nblocks, &blocks) != TCL_OK ||
        (labelsObj != nullptr &&
         Tcl_ListObjGetElements(nullptr, labelsObj, &nlabels, &labels) != TCL_OK)) {
        return Problem(interp, "expected the data's blocks as a list of lists of rows, and its "
                               "labels, if any, as a list");
    }
    // Handled apart because this format is built as one table with units and calibration and then
    // written in one go, while the others are appended block by block.
    if (layout.format == hym_DataFormat::micromag) {
        return WriteMicroMag(interp, objv[2], objv[3], layout, nblocks, blocks);
    }
    hym_DataWriter writer;
    if (!OpenWriter(interp, writer, objv[2], layout)) {
        return TCL_ERROR;
    }
    std::vector<double> values;
    const int width = writer.Width();
    bool failed;
    const auto counting = CountingProgress(interp, progress, failed);
    // The total is found in a pass of its own, and only when someone wants it. For blocks of 2 and
    // 3 rows the command is called with 2 5 and then 5 5.
    std::size_t total = 0, done = 0;
    for (int b = 0; counting && b < nblocks; ++b) {
        int length = 0;
        // A block that is no list leaves length at 0 and is passed over here; RowsOf refuses it
        // with a proper message when its turn comes.
        Tcl_ListObjLength(nullptr, blocks[b], &length);
        total += static_cast<std::size_t>(length);
    }
    for (int b = 0; b < nblocks; ++b) {
        std::size_t rows;
        // On every return the writer removes what it wrote.
        if (!RowsOf(interp, blocks[b], width, values, rows)) {
            return TCL_ERROR;
        }
        // A block past the end of the labels gets an empty one, so labels may be fewer than
        // blocks, or missing; labels left over are ignored.
        writer.Append(values.data(), rows, b < nlabels ? Tcl_GetString(labels[b]) : "");
        done += rows;
        // The script's error is already the result when this is false, so nothing is added.
        // Returning before Commit means that no finished file appears.
        if (counting && !counting(done, total)) {
            return TCL_ERROR;
        }
    }
    hym_DataError error;
    // The file is complete only after this succeeds, so it must come after the last block and its
    // failure is a failed write.
    if (!writer.Commit(error)) {
        return WriteError(interp, error);
    }
    Tcl_SetObjResult(interp, objv[2]);
    return TCL_OK;
}

// Open path data ?-format f? -> a handle for Append, Close and Abandon.
int DataFileOpen(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    hym_DataLayout layout;
    if (!LayoutOf(interp, objv[3], objv + 4, objc - 4, layout)) {
        return TCL_ERROR;
    }
    // The writer lives on the heap because it has to outlast this command. It enters the table
    // only after it was opened, so a failed Open leaves no handle behind.
    auto writer = std::make_unique<hym_DataWriter>();
    if (!OpenWriter(interp, *writer, objv[2], layout)) {
        return TCL_ERROR;
    }
    const std::string handle = WritersOf(interp).Add("datafile", std::move(writer));
    Tcl_SetObjResult(interp, Tcl_NewStringObj(handle.c_str(), -1));
    return TCL_OK;
}

int DataFileAppend(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    hym_DataWriter* writer = WriterOf(interp, objv[2]);
    if (writer == nullptr) {
        return TCL_ERROR;
    }
    std::vector<double> values;
    std::size_t rows;
    // The whole list is converted before anything is appended. A bad value therefore adds no part
    // of the block, and the handle stays open and usable.
    if (!RowsOf(interp, objv[3], writer->Width(), values, rows)) {
        return TCL_ERROR;
    }
    writer->Append(values.data(), rows, objc > 4 ? Tcl_GetString(objv[4]) : "");
    return TCL_OK;
}

// Close handle ?-as path?: the file complete, under its name or under path.
int DataFileClose(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    // Looks the handle up for its error message; having passed it, the lookups by the same name
    // below are sure to find an entry.
    hym_DataWriter* writer = WriterOf(interp, objv[2]);
    if (writer == nullptr) {
        return TCL_ERROR;
    }
    // The option is checked while the table still owns the writer, so a mistyped word leaves the
    // file open and the script can close it again.
    if (objc == 5 || objc == 4) {
        if (objc == 4 || std::strcmp(Tcl_GetString(objv[3]), "-as") != 0) {
            return Kc_Error(interp, "unknown option \"", Tcl_GetString(objv[3]), "\": must be -as");
        }
    }
    // The writer is taken out of the table before it is committed, so the handle is gone whether
    // or not that succeeds. On every return from here on owned destroys the writer, and a failed
    // close can't be tried again with the same handle.
    std::unique_ptr<hym_DataWriter> owned = std::move(WritersOf(interp).open[Tcl_GetString(objv[2])]);
    WritersOf(interp).open.erase(Tcl_GetString(objv[2]));
    hym_DataError error;
    std::filesystem::path other;
    // The new name is resolved before committing. If that fails the writer goes uncommitted, and
    // neither name gets the file.
    if (objc == 5 && !Hym_NativePath(objv[4], other)) {
        return Problem(interp, std::string("can't write \"") + Tcl_GetString(objv[4]) +
                                   "\": not a file of the system's own");
    }
    if (!owned->Commit(error, objc == 5 ? &other : nullptr,
                       objc == 5 ? Tcl_GetString(objv[4]) : "")) {
        return WriteError(interp, error);
    }
    return TCL_OK;
}

int DataFileAbandon(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const objv[])
{
    // Erasing the entry destroys the writer without a commit. An unknown or already closed handle
    // is no error, so a script may call this in its clean-up whatever happened before.
    WritersOf(interp).open.erase(Tcl_GetString(objv[2]));
    return TCL_OK;
}

// Formats -> {name reads writes description} for each format.
int DataFileFormats(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const[])
{
    // Built from the table hym_formats rather than from names repeated here, so a format added
    // there shows up in scripts by itself.
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (std::size_t k = 0; k < hym_formatCount; ++k) {
        const hym_FormatInfo& f = hym_formats[k];
        Tcl_Obj* parts[4] = {Tcl_NewStringObj(f.name, -1), Tcl_NewBooleanObj(f.reads),
                             Tcl_NewBooleanObj(f.writes), Tcl_NewStringObj(f.description, -1)};
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(4, parts));
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

// ---- hym_progress: the reporter, for the studies' scripts -----------------

// The reporters a script has started, shared, so that one a window's
// event handler ends stays alive until its Step returns.
using Reporters = Handles<std::shared_ptr<hym_Progress>>;

Reporters& ReportersOf(Tcl_Interp* interp)
{
    return HandlesOf<std::shared_ptr<hym_Progress>>(interp, "hym_progress reporters");
}

// Negative counts are refused so that -1 stays free for ProgressStep, where it means that no total
// was given.
bool CountOf(Tcl_Interp* interp, Tcl_Obj* obj, const char* what, long& count)
{
    if (Tcl_GetLongFromObj(nullptr, obj, &count) != TCL_OK || count < 0) {
        Kc_Error(interp, "expected a whole number of at least 0 for ", what, " but got \"",
                 Tcl_GetString(obj), "\"");
        return false;
    }
    return true;
}

// Start label total unit ?-interrupt bool? -> a handle for Step and Done.
int ProgressStart(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    long total;
    int interruptible = 0;
    if (!CountOf(interp, objv[3], "the total", total)) {
        return TCL_ERROR;
    }
    if (objc == 7) {
        // Only seven words can hold the option with its value, so objv[5] and objv[6] are read in
        // that case alone.
        if (std::strcmp(Tcl_GetString(objv[5]), "-interrupt") != 0) {
            return Kc_Error(interp, "unknown option \"", Tcl_GetString(objv[5]),
                            "\": must be -interrupt");
        }
        if (Tcl_GetBooleanFromObj(nullptr, objv[6], &interruptible) != TCL_OK) {
            return Kc_Error(interp, "expected a boolean for \"-interrupt\" but got \"",
                            Tcl_GetString(objv[6]), "\"");
        }
    } else if (objc != 5) {
        // Six words lie within the range of the method table but would be an option without its
        // value, so they are turned away here.
        return Kc_WrongArgs(interp, Tcl_GetString(objv[0]), " Start label total unit ?-interrupt bool?");
    }
    // The reporter starts its clock and, if asked, its watch on Ctrl+C when it is made, so a
    // script should make sure that Done follows. One that is forgotten stays in the table until
    // the interpreter is deleted.
    const std::string handle = ReportersOf(interp).Add(
        "progress", std::make_shared<hym_Progress>(interp, Tcl_GetString(objv[2]), total,
                                                   Tcl_GetString(objv[4]), interruptible != 0));
    Tcl_SetObjResult(interp, Tcl_NewStringObj(handle.c_str(), -1));
    return TCL_OK;
}

// Step handle done ?total? -> 1 to go on, 0 when Ctrl+C asked to stop.
int ProgressStep(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    Reporters& reporters = ReportersOf(interp);
    auto found = reporters.open.find(Tcl_GetString(objv[2]));
    if (found == reporters.open.end()) {
        return Kc_Error(interp, "expected a progress handle but got \"", Tcl_GetString(objv[2]),
                        "\"");
    }
    // A total of -1 tells Step to keep the one it has; it is replaced only when a fifth word is
    // given, as for a step whose length turns out different on the way.
    long done, total = -1;
    if (!CountOf(interp, objv[3], "the parts done", done) ||
        (objc == 5 && !CountOf(interp, objv[4], "the total", total))) {
        return TCL_ERROR;
    }
    // The copy holds the reporter during Step, which may run events and, through them, a script
    // that calls Done on this same handle. The iterator may be stale after that, so only the copy
    // is used from here on.
    std::shared_ptr<hym_Progress> reporter = found->second;
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(reporter->Step(done, total)));
    return TCL_OK;
}

// Done handle: a handle already done is let be, as a finally clause needs.
int ProgressDone(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const objv[])
{
    Reporters& reporters = ReportersOf(interp);
    auto found = reporters.open.find(Tcl_GetString(objv[2]));
    if (found != reporters.open.end()) {
        // The reporter is moved out and its entry erased before Done runs. If closing the display
        // leads to a script that asks for Done again, it finds no handle and does nothing.
        std::shared_ptr<hym_Progress> reporter = std::move(found->second);
        reporters.open.erase(found);
        reporter->Done();
    }
    return TCL_OK;
}

// Used in both directions: an index in this list is cast to hym_ProgressWhere and back, so the
// names must stand in the order of the enum's values. The null pointer ends the list for
// Tcl_GetIndexFromObj.
const char* const kWhereNames[] = {"automatic", "terminal", "window", "none", nullptr};

using ProgressOption =
    Kc_Option<bool (*)(Tcl_Interp*, const char*, Tcl_Obj*, hym_ProgressSettings&)>;

bool ProgressDelay(Tcl_Interp* interp, const char* option, Tcl_Obj* value,
                   hym_ProgressSettings& wanted)
{
    // A delay of 0 is allowed, as is an interval of 0 in the next function; a negative one is
    // refused.
    return NumberAtLeast(interp, value, option, 0, wanted.delay);
}

bool ProgressInterval(Tcl_Interp* interp, const char* option, Tcl_Obj* value,
                      hym_ProgressSettings& wanted)
{
    return NumberAtLeast(interp, value, option, 0, wanted.interval);
}

bool ProgressWhere(Tcl_Interp* interp, const char*, Tcl_Obj* value, hym_ProgressSettings& wanted)
{
    int where;
    // TCL_EXACT turns off Tcl's habit of accepting abbreviations, so "term" is refused.
    if (Tcl_GetIndexFromObj(nullptr, value, kWhereNames, "", TCL_EXACT, &where) != TCL_OK) {
        Kc_Error(interp, "expected automatic, terminal, window or none for \"-where\" but got \"",
                 Tcl_GetString(value), "\"");
        return false;
    }
    wanted.where = static_cast<hym_ProgressWhere>(where);
    return true;
}

// In the order the message for an unknown option lists them.
const ProgressOption kProgressOptions[] = {
    {"-delay", ProgressDelay},
    {"-interval", ProgressInterval},
    {"-where", ProgressWhere},
    {},
};

// Configure ?-delay s? ?-interval s? ?-where w? -> the settings as options.
int ProgressConfigure(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    // The command and the method make two words and each option adds two, so an odd count means
    // that a value is missing. With this settled, objv[k + 1] always exists in the loop.
    if (objc % 2 != 0) {
        return Kc_WrongArgs(interp, Tcl_GetString(objv[0]),
                            " Configure ?-delay seconds? ?-interval seconds? "
                            "?-where automatic|terminal|window|none?");
    }
    // A copy is changed first, so that if the second of two options is bad the first has no effect
    // either. Without options the copy goes back unchanged and the call just reads the settings.
    hym_ProgressSettings wanted = Hym_ProgressSettingsOf(interp);
    for (int k = 2; k < objc; k += 2) {
        const char* option = Tcl_GetString(objv[k]);
        const ProgressOption* found = Kc_FindOption(option, kProgressOptions);
        if (found == nullptr) {
            return Kc_Error(interp, "unknown option \"", option, "\": must be ",
                            Kc_TableNames(kProgressOptions).c_str());
        }
        if (!found->action(interp, option, objv[k + 1], wanted)) {
            return TCL_ERROR;
        }
    }
    // The reference leads to the interpreter's own settings, which its reporters share. The result
    // is taken from them and has the form of options, so a script can save it, change something
    // and later restore it with Configure.
    hym_ProgressSettings& settings = Hym_ProgressSettingsOf(interp);
    settings = wanted;
    Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
    Tcl_Obj* words[6] = {Tcl_NewStringObj("-delay", -1),    Tcl_NewDoubleObj(settings.delay),
                         Tcl_NewStringObj("-interval", -1), Tcl_NewDoubleObj(settings.interval),
                         Tcl_NewStringObj("-where", -1),
                         Tcl_NewStringObj(kWhereNames[static_cast<int>(settings.where)], -1)};
    // Puts the six words into the empty list in one step, at position 0 and replacing none.
    Tcl_ListObjReplace(nullptr, result, 0, 0, 6, words);
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

// Each table in the order its "must be" message lists the names.
const Method kDataFileMethods[] = {
    {"Abandon", DataFileAbandon, 3, 3, " handle"},
    {"Append", DataFileAppend, 4, 5, " handle rows ?label?"},
    {"Close", DataFileClose, 3, 5, " handle ?-as path?"},
    {"Formats", DataFileFormats, 2, 2, ""},
    {"Open", DataFileOpen, 4, 6, " path data ?-format f?"},
    {"Read", DataFileRead, 3, 21,
     " path ?-nan columns? ?-text text? ?-format f? ?-drift d? ?-first f? ?-units u? "
     "?-slope s? ?-per p? ?-progress command?"},
    {"Write", DataFileWrite, 4, 8, " path data ?-format f? ?-progress command?"},
    {},
};

// The largest counts follow from the options: Distribution has three fixed words and seven options
// of two words, 17 in all; ReadCurves has three and nine, 21. An option added to a table above
// needs its two words added here, or a call that uses them all is refused.
const Method kForcMethods[] = {
    {"Distribution", ForcDistribution, 3, 17,
     " curves ?-sf N? ?-grid grid? ?-edges mask|extrapolate? ?-extend bool?"
     " ?-smoothing {sc0 sc1 sb0 sb1 lambda}? ?-fit auto|general? ?-progress command?"},
    {"Grid", ForcGrid, 3, 3, " curves"},
    {"ReadCurves", ForcReadCurves, 3, 21,
     " path ?-text text? ?-format f? ?-drift d? ?-first f? ?-units u? ?-slope s? ?-per p? "
     "?-progress command? ?-warning varName?"},
    {},
};

// These take no arguments, so both limits are 2, the command and the method.
const Method kInterruptMethods[] = {
    {"pending", InterruptPending, 2, 2, ""},
    {"release", InterruptRelease, 2, 2, ""},
    {"watch", InterruptWatch, 2, 2, ""},
    {},
};

// Start allows 5 to 7 words and Configure 2 to 8, ranges that include counts the methods don't
// accept; the two functions check the pairing of options and values themselves.
const Method kProgressMethods[] = {
    {"Configure", ProgressConfigure, 2, 8,
     " ?-delay seconds? ?-interval seconds? ?-where automatic|terminal|window|none?"},
    {"Done", ProgressDone, 3, 3, " handle"},
    {"Start", ProgressStart, 5, 7, " label total unit ?-interrupt bool?"},
    {"Step", ProgressStep, 4, 5, " handle done ?total?"},
    {},
};

// This and the three functions after it only bind a Tcl command to its table, so a new method
// needs an entry in the table and no change here.
int DataFileCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    return Dispatch(interp, objc, objv, kDataFileMethods);
}

int ForcCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    return Dispatch(interp, objc, objv, kForcMethods);
}

int InterruptCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    return Dispatch(interp, objc, objv, kInterruptMethods);
}

int ProgressCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    return Dispatch(interp, objc, objv, kProgressMethods);
}

}  // namespace

// Called once for each interpreter that is to have the commands. No client data or delete
// procedure is registered, since the open writers and reporters are cleaned up through the
// associated data when the interpreter is deleted, not when a command is.
int Hym_StudyInit(Tcl_Interp* interp)
{
    Tcl_CreateObjCommand(interp, kCmdDataFile, DataFileCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, kCmdForc, ForcCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, kCmdInterrupt, InterruptCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, kCmdProgress, ProgressCmd, nullptr, nullptr);
    return TCL_OK;
}
