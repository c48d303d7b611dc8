// hym_studycmds.cpp -- hym_datafile and hym_forc: thin bindings that turn
// lists into curves and back, and data-file errors into script errors.
#include "hym_studycmds.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hym_datafile.h"
#include "hym_forc.h"
#include "kc_cmd.h"
#include "kc_platform.h"

bool Hym_NativePath(Tcl_Obj* path, std::filesystem::path& native)
{
    // The interpreter's own resolution: "~", the system encoding, and on
    // Windows the wide name.
    const void* name = Tcl_FSGetNativePath(path);
    if (name == nullptr) {
        return false;
    }
#ifdef _WIN32
    native = std::filesystem::path(static_cast<const wchar_t*>(name));
#else
    native = std::filesystem::path(static_cast<const char*>(name));
#endif
    return true;
}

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
const char kUnknownMethod[] = "unknown method \"";
const char kMustBe[] = "\": must be ";

using Handler = int (*)(Tcl_Interp*, int, Tcl_Obj* const[]);

struct Method {
    const char* name;
    int least, most;  // words, the command and the method included
    Handler handler;
    const char* usageTail;
};

int Dispatch(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], const Method* methods,
             int count, const char* choices)
{
    const char* command = Tcl_GetString(objv[0]);
    if (objc < 2) {
        return Kc_WrongArgs(interp, command, " method ?arg ...?");
    }
    const char* name = Tcl_GetString(objv[1]);
    for (int k = 0; k < count; ++k) {
        const Method& m = methods[k];
        if (std::strcmp(name, m.name) != 0) {
            continue;
        }
        if (objc < m.least || objc > m.most) {
            return Kc_WrongArgs(interp, command, " ", name, m.usageTail);
        }
        return m.handler(interp, objc, objv);
    }
    return Kc_Error(interp, kUnknownMethod, name, kMustBe, choices);
}

// nan, when given, stands for every NaN: a diagram's undefined nodes
// then cost a list slot each, not an object.
Tcl_Obj* DoubleList(const double* values, std::size_t count, Tcl_Obj* nan = nullptr)
{
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (std::size_t k = 0; k < count; ++k) {
        Tcl_ListObjAppendElement(nullptr, list,
                                 nan != nullptr && std::isnan(values[k])
                                     ? nan
                                     : Tcl_NewDoubleObj(values[k]));
    }
    return list;
}

void DictPut(Tcl_Obj* dict, const char* key, Tcl_Obj* value)
{
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj(key, -1), value);
}

int DataError(Tcl_Interp* interp, const hym_DataError& error)
{
    const std::string message = error.Message();
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message.data(), static_cast<int>(message.size())));
    Tcl_SetErrorCode(interp, "HYM", "DATAFILE", error.file.c_str(),
                     std::to_string(error.line).c_str(), nullptr);
    return TCL_ERROR;
}

// A write error in the words the studies have always used, and the error
// code a script can tell it by.
int WriteError(Tcl_Interp* interp, const hym_DataError& error)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(error.problem.data(),
                                              static_cast<int>(error.problem.size())));
    Tcl_SetErrorCode(interp, "HYMSTUDY", "FILE", error.file.c_str(), nullptr);
    return TCL_ERROR;
}

int Problem(Tcl_Interp* interp, const std::string& problem)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(problem.c_str(), -1));
    return TCL_ERROR;
}

// A finite number from obj, or an error naming what and where.
bool FiniteNumber(Tcl_Interp* interp, Tcl_Obj* obj, const std::string& what, double& value)
{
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
    if (Tcl_ListObjGetElements(interp, list, &count, &items) != TCL_OK) {
        return false;
    }
    curves.assign(count, hym_ForcCurve());
    for (int c = 0; c < count; ++c) {
        const std::string where = "curve " + std::to_string(c + 1);
        int parts, nh, nm;
        Tcl_Obj** part;
        Tcl_Obj** hs;
        Tcl_Obj** ms;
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
        curve.h.resize(nh);
        curve.m.resize(nh);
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

Tcl_Obj* GridObj(const hym_ForcGrid& g)
{
    Tcl_Obj* parts[6] = {Tcl_NewDoubleObj(g.hr0), Tcl_NewDoubleObj(g.dhr), Tcl_NewIntObj(g.nhr),
                         Tcl_NewDoubleObj(g.h0),  Tcl_NewDoubleObj(g.dh),  Tcl_NewIntObj(g.nh)};
    return Tcl_NewListObj(6, parts);
}

bool GridOf(Tcl_Interp* interp, Tcl_Obj* list, hym_ForcGrid& g)
{
    static const char expected[] =
        "expected -grid {hr0 dhr nhr h0 dh nh}: first field, step and count of nodes for Hr "
        "and for H, steps greater than 0, counts of at least 1, but got \"";
    int count;
    Tcl_Obj** items;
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
    if (text == nullptr) {
        return Hym_ReadDataPath(path, table, error, options);
    }
    std::istringstream in(Tcl_GetString(text));
    return Hym_ReadData(in, Tcl_GetString(path), table, error, options);
}

// The options of reading and correcting a data file.
struct ReadRequest {
    hym_DataOptions options;
    hym_Corrections corrections;
    Tcl_Obj* text = nullptr;
    Tcl_Obj* warning = nullptr;  // ReadCurves: the variable for a warning
    Tcl_Obj* progress = nullptr;  // a command, called with the part read
};

bool BadValue(Tcl_Interp* interp, const char* expected, const char* option, Tcl_Obj* value)
{
    Kc_Error(interp, "expected ", expected, " for \"", option, "\" but got \"",
             Tcl_GetString(value), "\"");
    return false;
}

// Words from objv[from] on as "-option value" pairs; curves says which
// command: hym_forc ReadCurves takes -warning, hym_datafile Read -nan.
bool ReadOptionsOf(Tcl_Interp* interp, int from, int objc, Tcl_Obj* const objv[], bool curves,
                   const char* usage, ReadRequest& request)
{
    const char* choices =
        curves ? "-text, -format, -drift, -first, -units, -slope, -per, -progress or -warning"
               : "-nan, -text, -format, -drift, -first, -units, -slope, -per or -progress";
    for (int k = from; k < objc; k += 2) {
        const char* option = Tcl_GetString(objv[k]);
        if (k + 1 >= objc) {
            Kc_WrongArgs(interp, Tcl_GetString(objv[0]), usage);
            return false;
        }
        Tcl_Obj* value = objv[k + 1];
        const std::string word = Tcl_GetString(value);
        hym_Corrections& c = request.corrections;
        if (std::strcmp(option, "-text") == 0) {
            request.text = value;
        } else if (std::strcmp(option, "-warning") == 0 && curves) {
            request.warning = value;
        } else if (std::strcmp(option, "-progress") == 0) {
            request.progress = value;
        } else if (std::strcmp(option, "-format") == 0) {
            if (!Hym_FormatNamed(word, request.options.format)) {
                return BadValue(interp, "automatic, columns, csv or micromag", option, value);
            }
        } else if (std::strcmp(option, "-drift") == 0) {
            if (word == "none" || word == "scale" || word == "offset") {
                c.drift = word == "none" ? hym_Drift::none
                                         : word == "scale" ? hym_Drift::scale : hym_Drift::offset;
            } else {
                return BadValue(interp, "none, scale or offset", option, value);
            }
        } else if (std::strcmp(option, "-first") == 0) {
            if (word != "keep" && word != "drop") {
                return BadValue(interp, "keep or drop", option, value);
            }
            c.dropFirst = word == "drop";
        } else if (std::strcmp(option, "-units") == 0) {
            int count;
            Tcl_Obj** items;
            if (Tcl_ListObjGetElements(nullptr, value, &count, &items) != TCL_OK || count != 2) {
                return BadValue(interp, "{field moment}: Oe, mT, T or A/m and emu or Am2", option,
                                value);
            }
            c.fieldUnit = Tcl_GetString(items[0]);
            c.momentUnit = Tcl_GetString(items[1]);
        } else if (std::strcmp(option, "-slope") == 0) {
            if (word == "auto") {
                c.autoSlope = true;
            } else if (Tcl_GetDoubleFromObj(nullptr, value, &c.slope) != TCL_OK ||
                       !std::isfinite(c.slope)) {
                return BadValue(interp, "a finite number or auto", option, value);
            }
        } else if (std::strcmp(option, "-per") == 0) {
            int count;
            Tcl_Obj** items;
            if (Tcl_ListObjGetElements(nullptr, value, &count, &items) != TCL_OK ||
                count < 1 || count > 2 ||
                Tcl_GetDoubleFromObj(nullptr, items[0], &c.per) != TCL_OK ||
                !(c.per > 0) || !std::isfinite(c.per)) {
                return BadValue(interp, "{value ?unit?} of a mass or volume greater than 0",
                                option, value);
            }
            c.perUnit = count == 2 ? Tcl_GetString(items[1]) : "";
        } else if (std::strcmp(option, "-nan") == 0 && !curves) {
            int count;
            Tcl_Obj** items;
            if (Tcl_ListObjGetElements(nullptr, value, &count, &items) != TCL_OK) {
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
        } else {
            Kc_Error(interp, "unknown option \"", option, "\": must be ", choices);
            return false;
        }
    }
    return true;
}

// Reads and corrects as the request says. An error of the -progress
// command stops the reading and is the command's result: failed is set.
bool ReadRequested(Tcl_Interp* interp, Tcl_Obj* path, ReadRequest& request,
                   hym_DataTable& table, hym_DataError& error, bool& failed)
{
    failed = false;
    if (request.progress != nullptr) {
        request.options.progress = [&](double part) {
            Tcl_Obj* words[2] = {request.progress,
                                 std::isnan(part) ? Tcl_NewObj() : Tcl_NewDoubleObj(part)};
            Tcl_Obj* command = Tcl_ConcatObj(2, words);
            Tcl_IncrRefCount(command);
            const int code = Tcl_EvalObjEx(interp, command, TCL_EVAL_GLOBAL);
            Tcl_DecrRefCount(command);
            failed = code == TCL_ERROR;
            return !failed;
        };
    }
    return ReadTable(path, request.text, table, error, request.options) &&
           Hym_CorrectData(table, request.corrections, error);
}

Tcl_Obj* StringObj(const std::string& text)
{
    return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

int DataFileRead(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char usage[] =
        " Read path ?-nan columns? ?-text text? ?-format f? ?-drift d? ?-first f? ?-units u? "
        "?-slope s? ?-per p? ?-progress command?";
    ReadRequest request;
    if (!ReadOptionsOf(interp, 3, objc, objv, false, usage, request)) {
        return TCL_ERROR;
    }
    hym_DataTable table;
    hym_DataError error;
    bool failed;
    if (!ReadRequested(interp, objv[2], request, table, error, failed)) {
        return failed ? TCL_ERROR : DataError(interp, error);
    }
    Tcl_Obj* columns = Tcl_NewListObj(0, nullptr);
    for (const std::string& name : table.columns) {
        Tcl_ListObjAppendElement(nullptr, columns, Tcl_NewStringObj(name.c_str(), -1));
    }
    Tcl_Obj* blocks = Tcl_NewListObj(0, nullptr);
    Tcl_Obj* lines = Tcl_NewListObj(0, nullptr);
    for (hym_DataBlock& block : table.blocks) {
        Tcl_Obj* rows = Tcl_NewListObj(0, nullptr);
        Tcl_Obj* rowLines = Tcl_NewListObj(0, nullptr);
        for (std::size_t r = 0; r < block.Rows(); ++r) {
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
    if (!table.fieldUnit.empty()) {
        Tcl_ListObjAppendElement(nullptr, units, StringObj(table.fieldUnit));
        Tcl_ListObjAppendElement(nullptr, units, StringObj(table.momentUnit));
    }
    Tcl_Obj* calibration = Tcl_NewListObj(0, nullptr);
    for (const hym_Reading& r : table.calibration) {
        Tcl_Obj* parts[3] = {Tcl_NewDoubleObj(r.h), Tcl_NewDoubleObj(r.m),
                             Tcl_NewWideIntObj(r.line)};
        Tcl_ListObjAppendElement(nullptr, calibration, Tcl_NewListObj(3, parts));
    }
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
    for (const hym_ForcCurve& c : curves) {
        if (std::find_if(c.h.begin(), c.h.end(), [&c](double h) { return h != c.h[0]; }) !=
            c.h.end()) {
            return true;
        }
    }
    error.file = file;
    error.line = curves.empty() ? 0 : curves[0].line;
    error.problem = "expected reversal curves of two or more applied fields, but every curve "
                    "holds one: are the columns Hr H M, or H M with a blank line after each curve?";
    return false;
}

int ForcReadCurves(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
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
    if (!ReadRequested(interp, objv[2], request, table, error, failed)) {
        return failed ? TCL_ERROR : DataError(interp, error);
    }
    if (!Hym_ForcCurvesOf(table, curves, error, 3, &warning) ||
        !SomeCurveRises(curves, table.file, error)) {
        return DataError(interp, error);
    }
    if (request.warning != nullptr &&
        Tcl_ObjSetVar2(interp, request.warning, nullptr, StringObj(warning),
                       TCL_LEAVE_ERR_MSG) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, CurvesObj(curves));
    return TCL_OK;
}

// Ctrl+C while a study runs only marks it, so that the study can stop
// after the curve under way and keep what it has; a second Ctrl+C ends
// the program at once, as the user then expects.
volatile std::sig_atomic_t interruptPending = 0;
const int kInterruptSignal = SIGINT;

void OnInterrupt(int)
{
    interruptPending = 1;
    Kcp_CatchSignal(kInterruptSignal, SIG_DFL);
}

// What the script had set before the study, put back after it; a script
// that ignores Ctrl+C is not interrupted.
kcp_SavedSignal* interruptBefore = nullptr;

int InterruptWatch(Tcl_Interp*, int, Tcl_Obj* const[])
{
    interruptPending = 0;
    if (interruptBefore == nullptr) {
        interruptBefore = Kcp_SaveSignal(kInterruptSignal);
    }
    if (!Kcp_SavedSignalIgnored(interruptBefore)) {
        Kcp_CatchSignal(kInterruptSignal, OnInterrupt);
    }
    return TCL_OK;
}

int InterruptRelease(Tcl_Interp*, int, Tcl_Obj* const[])
{
    Kcp_RestoreSignal(interruptBefore);
    interruptBefore = nullptr;
    return TCL_OK;
}

int InterruptPending(Tcl_Interp* interp, int, Tcl_Obj* const[])
{
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(interruptPending != 0));
    return TCL_OK;
}

int ForcGrid(Tcl_Interp* interp, int, Tcl_Obj* const objv[])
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
    if (Tcl_GetDoubleFromObj(nullptr, obj, &value) != TCL_OK || !(value >= low) ||
        !std::isfinite(value)) {
        std::ostringstream text;
        text << "expected a number of at least " << low << " for \"" << option << "\" but got \""
             << Tcl_GetString(obj) << "\"";
        Problem(interp, text.str());
        return false;
    }
    return true;
}

int ForcDistribution(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char usage[] =
        " Distribution curves ?-sf N? ?-grid grid? ?-edges mask|extrapolate? ?-extend bool?"
        " ?-smoothing {sc0 sc1 sb0 sb1 lambda}? ?-fit auto|general?";
    hym_ForcOptions options;
    bool haveGrid = false;
    hym_ForcGrid grid;
    for (int k = 3; k < objc; k += 2) {
        const char* option = Tcl_GetString(objv[k]);
        if (k + 1 >= objc) {
            return Kc_WrongArgs(interp, Tcl_GetString(objv[0]), usage);
        }
        Tcl_Obj* value = objv[k + 1];
        const char* text = Tcl_GetString(value);
        if (std::strcmp(option, "-sf") == 0) {
            if (!NumberAtLeast(interp, value, "-sf", 1, options.sf)) {
                return TCL_ERROR;
            }
        } else if (std::strcmp(option, "-grid") == 0) {
            if (!GridOf(interp, value, grid)) {
                return TCL_ERROR;
            }
            haveGrid = true;
        } else if (std::strcmp(option, "-edges") == 0) {
            if (std::strcmp(text, "mask") != 0 && std::strcmp(text, "extrapolate") != 0) {
                return Kc_Error(interp, "expected mask or extrapolate for \"-edges\" but got \"",
                                text, "\"");
            }
            options.extrapolate = std::strcmp(text, "extrapolate") == 0;
        } else if (std::strcmp(option, "-extend") == 0) {
            int on;
            if (Tcl_GetBooleanFromObj(nullptr, value, &on) != TCL_OK) {
                return Kc_Error(interp, "expected a boolean for \"-extend\" but got \"", text,
                                "\"");
            }
            options.extend = on != 0;
        } else if (std::strcmp(option, "-smoothing") == 0) {
            int count;
            Tcl_Obj** items;
            double v[5];
            bool ok = Tcl_ListObjGetElements(nullptr, value, &count, &items) == TCL_OK &&
                      (count == 5 || count == 0);
            for (int c = 0; ok && c < count; ++c) {
                ok = Tcl_GetDoubleFromObj(nullptr, items[c], &v[c]) == TCL_OK &&
                     std::isfinite(v[c]) && v[c] >= (c == 4 ? 0 : 1);
            }
            if (!ok) {
                return Kc_Error(interp,
                                "expected {sc0 sc1 sb0 sb1 lambda}, smoothing factors of at least "
                                "1 and lambda of at least 0, or {} for \"-smoothing\" but got \"",
                                text, "\"");
            }
            if (count == 5) {
                options.sc0 = v[0], options.sc1 = v[1], options.sb0 = v[2], options.sb1 = v[3];
                options.lambda = v[4];
            }
        } else if (std::strcmp(option, "-fit") == 0) {
            if (std::strcmp(text, "auto") != 0 && std::strcmp(text, "general") != 0) {
                return Kc_Error(interp, "expected auto or general for \"-fit\" but got \"", text,
                                "\"");
            }
            options.generalOnly = std::strcmp(text, "general") == 0;
        } else {
            return Kc_Error(interp, "unknown option \"", option,
                            "\": must be -sf, -grid, -edges, -extend, -smoothing or -fit");
        }
    }
    std::vector<hym_ForcCurve> curves;
    std::string problem;
    if (!CurvesOf(interp, objv[2], curves)) {
        return TCL_ERROR;
    }
    hym_ForcDiagram diagram;
    if ((!haveGrid && !Hym_ForcGridOf(curves, grid, problem)) ||
        !Hym_ForcDistribution(curves, grid, options, diagram, problem)) {
        return Problem(interp, problem);
    }
    Tcl_Obj* rows = Tcl_NewListObj(0, nullptr);
    Tcl_Obj* errors = Tcl_NewListObj(0, nullptr);
    Tcl_Obj* nan = Tcl_NewDoubleObj(std::numeric_limits<double>::quiet_NaN());
    Tcl_IncrRefCount(nan);
    for (int i = 0; i < grid.nhr; ++i) {
        const std::size_t row = static_cast<std::size_t>(i) * grid.nh;
        Tcl_ListObjAppendElement(nullptr, rows, DoubleList(&diagram.rho[row], grid.nh, nan));
        Tcl_ListObjAppendElement(nullptr, errors, DoubleList(&diagram.rhoErr[row], grid.nh, nan));
    }
    Tcl_DecrRefCount(nan);
    Tcl_Obj* result = Tcl_NewDictObj();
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
    if (Tcl_GetDoubleFromObj(nullptr, obj, &value) == TCL_OK) {
        return true;
    }
    if (IsNanText(Tcl_GetString(obj))) {
        value = std::nan("");
        return true;
    }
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
    values.resize(static_cast<std::size_t>(count) * width);
    rows = count;
    for (int r = 0; r < count; ++r) {
        int n;
        Tcl_Obj** row;
        if (Tcl_ListObjGetElements(interp, items[r], &n, &row) != TCL_OK) {
            return false;
        }
        if (n != width) {
            Problem(interp, "expected rows of " + std::to_string(width) +
                                " values, one per column, but row " + std::to_string(r + 1) +
                                " has " + std::to_string(n));
            return false;
        }
        for (int c = 0; c < width; ++c) {
            if (!ValueOf(interp, row[c], values[static_cast<std::size_t>(r) * width + c])) {
                return false;
            }
        }
    }
    return true;
}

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
// and comment; -format from the words after it.
bool LayoutOf(Tcl_Interp* interp, Tcl_Obj* data, Tcl_Obj* const options[], int count,
              hym_DataLayout& layout)
{
    int size;
    if (Tcl_DictObjSize(nullptr, data, &size) != TCL_OK) {
        Problem(interp, "expected the data as a dict with columns and blocks but got " +
                            Hym_QuotedText(Tcl_GetString(data)));
        return false;
    }
    Tcl_Obj* columns = nullptr;
    int width;
    Tcl_Obj** names;
    Tcl_DictObjGet(nullptr, data, Tcl_NewStringObj("columns", -1), &columns);
    if (columns == nullptr || Tcl_ListObjGetElements(nullptr, columns, &width, &names) != TCL_OK ||
        width < 1) {
        Problem(interp, "expected the data's columns as a list of one or more names");
        return false;
    }
    for (int c = 0; c < width; ++c) {
        layout.columns.emplace_back(Tcl_GetString(names[c]));
    }
    StringOf(data, "units", layout.units);
    StringOf(data, "comment", layout.comment);
    for (int k = 0; k < count; k += 2) {
        const char* option = Tcl_GetString(options[k]);
        if (std::strcmp(option, "-format") != 0 || k + 1 >= count) {
            Kc_Error(interp, "unknown option \"", option, "\": must be -format");
            return false;
        }
        const char* format = Tcl_GetString(options[k + 1]);
        if (std::strcmp(format, "columns") == 0) {
            layout.format = hym_DataFormat::columns;
        } else if (std::strcmp(format, "csv") == 0) {
            layout.format = hym_DataFormat::csv;
        } else {
            Kc_Error(interp, "expected columns or csv for \"-format\" but got \"", format, "\"");
            return false;
        }
    }
    return true;
}

// The writers a script has open, by handle.
struct Writers {
    std::map<std::string, std::unique_ptr<hym_DataWriter>> open;
    unsigned long count = 0;
};

const char kWritersKey[] = "hym_datafile writers";

void DeleteWriters(ClientData data, Tcl_Interp*)
{
    delete static_cast<Writers*>(data);
}

Writers& WritersOf(Tcl_Interp* interp)
{
    Writers* writers = static_cast<Writers*>(Tcl_GetAssocData(interp, kWritersKey, nullptr));
    if (writers == nullptr) {
        writers = new Writers;
        Tcl_SetAssocData(interp, kWritersKey, DeleteWriters, writers);
    }
    return *writers;
}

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
    int nrows;
    Tcl_Obj** rows;
    if (Tcl_ListObjGetElements(interp, rhoObj, &nrows, &rows) != TCL_OK) {
        return false;
    }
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
                 Tcl_Obj* rhoObj, Tcl_Obj* errObj)
{
    hym_ForcGrid grid;
    if (!GridOf(interp, gridObj, grid)) {
        return TCL_ERROR;
    }
    const std::size_t width = errObj != nullptr ? 6 : 5;
    if (layout.columns.size() != width) {
        return Problem(interp, errObj != nullptr
                                   ? "expected 6 columns for a diagram's rows Hr H Hc Hu rho rho_err"
                                   : "expected 5 columns for a diagram's rows Hr H Hc Hu rho");
    }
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
    if (!Hym_WriteDataFile(native, Tcl_GetString(path), layout,
                           Hym_DiagramBlocks(grid.hr0, grid.dhr, grid.nhr, grid.h0, grid.dh,
                                             grid.nh, rho, errObj != nullptr ? &err : nullptr),
                           {}, error)) {
        return WriteError(interp, error);
    }
    Tcl_SetObjResult(interp, path);
    return TCL_OK;
}

// Write path data ?-format f?: data is a dict of columns, blocks (each a
// list of rows), and maybe labels (one a block), units and comment; or,
// instead of blocks, a FORC diagram's grid and rho.
int DataFileWrite(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    hym_DataLayout layout;
    if (!LayoutOf(interp, objv[3], objv + 4, objc - 4, layout)) {
        return TCL_ERROR;
    }
    Tcl_Obj* blocksObj = nullptr;
    Tcl_Obj* labelsObj = nullptr;
    Tcl_Obj* gridObj = nullptr;
    Tcl_Obj* rhoObj = nullptr;
    Tcl_Obj* errObj = nullptr;
    Tcl_DictObjGet(nullptr, objv[3], Tcl_NewStringObj("rho_err", -1), &errObj);
    Tcl_DictObjGet(nullptr, objv[3], Tcl_NewStringObj("blocks", -1), &blocksObj);
    Tcl_DictObjGet(nullptr, objv[3], Tcl_NewStringObj("labels", -1), &labelsObj);
    Tcl_DictObjGet(nullptr, objv[3], Tcl_NewStringObj("grid", -1), &gridObj);
    Tcl_DictObjGet(nullptr, objv[3], Tcl_NewStringObj("rho", -1), &rhoObj);
    if (blocksObj == nullptr && gridObj != nullptr && rhoObj != nullptr) {
        return WriteDiagram(interp, objv[2], layout, gridObj, rhoObj, errObj);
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
    hym_DataWriter writer;
    if (!OpenWriter(interp, writer, objv[2], layout)) {
        return TCL_ERROR;
    }
    std::vector<double> values;
    const int width = writer.Width();
    for (int b = 0; b < nblocks; ++b) {
        std::size_t rows;
        if (!RowsOf(interp, blocks[b], width, values, rows)) {
            return TCL_ERROR;  // the writer removes what it wrote
        }
        writer.Append(values.data(), rows, b < nlabels ? Tcl_GetString(labels[b]) : "");
    }
    hym_DataError error;
    if (!writer.Commit(error)) {
        return WriteError(interp, error);
    }
    Tcl_SetObjResult(interp, objv[2]);
    return TCL_OK;
}

// Open path data ?-format f? -> a handle for Append, Close and Abandon.
int DataFileOpen(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    hym_DataLayout layout;
    if (!LayoutOf(interp, objv[3], objv + 4, objc - 4, layout)) {
        return TCL_ERROR;
    }
    auto writer = std::make_unique<hym_DataWriter>();
    if (!OpenWriter(interp, *writer, objv[2], layout)) {
        return TCL_ERROR;
    }
    Writers& writers = WritersOf(interp);
    const std::string handle = "datafile" + std::to_string(++writers.count);
    writers.open[handle] = std::move(writer);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(handle.c_str(), -1));
    return TCL_OK;
}

int DataFileAppend(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    hym_DataWriter* writer = WriterOf(interp, objv[2]);
    if (writer == nullptr) {
        return TCL_ERROR;
    }
    std::vector<double> values;
    std::size_t rows;
    if (!RowsOf(interp, objv[3], writer->Width(), values, rows)) {
        return TCL_ERROR;
    }
    writer->Append(values.data(), rows, objc > 4 ? Tcl_GetString(objv[4]) : "");
    return TCL_OK;
}

// Close handle ?-as path?: the file complete, under its name or under path.
int DataFileClose(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    hym_DataWriter* writer = WriterOf(interp, objv[2]);
    if (writer == nullptr) {
        return TCL_ERROR;
    }
    if (objc == 5 || objc == 4) {
        if (objc == 4 || std::strcmp(Tcl_GetString(objv[3]), "-as") != 0) {
            return Kc_Error(interp, "unknown option \"", Tcl_GetString(objv[3]), "\": must be -as");
        }
    }
    std::unique_ptr<hym_DataWriter> owned = std::move(WritersOf(interp).open[Tcl_GetString(objv[2])]);
    WritersOf(interp).open.erase(Tcl_GetString(objv[2]));
    hym_DataError error;
    std::filesystem::path other;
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

int DataFileAbandon(Tcl_Interp* interp, int, Tcl_Obj* const objv[])
{
    WritersOf(interp).open.erase(Tcl_GetString(objv[2]));
    return TCL_OK;
}

// Formats -> {name reads writes description} for each format.
int DataFileFormats(Tcl_Interp* interp, int, Tcl_Obj* const[])
{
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

const Method kDataFileMethods[] = {
    {"Abandon", 3, 3, DataFileAbandon, " handle"},
    {"Append", 4, 5, DataFileAppend, " handle rows ?label?"},
    {"Close", 3, 5, DataFileClose, " handle ?-as path?"},
    {"Formats", 2, 2, DataFileFormats, ""},
    {"Open", 4, 6, DataFileOpen, " path data ?-format f?"},
    {"Read", 3, 21, DataFileRead,
     " path ?-nan columns? ?-text text? ?-format f? ?-drift d? ?-first f? ?-units u? "
     "?-slope s? ?-per p? ?-progress command?"},
    {"Write", 4, 6, DataFileWrite, " path data ?-format f?"},
};

const Method kForcMethods[] = {
    {"Distribution", 3, 15, ForcDistribution,
     " curves ?-sf N? ?-grid grid? ?-edges mask|extrapolate? ?-extend bool?"
     " ?-smoothing {sc0 sc1 sb0 sb1 lambda}? ?-fit auto|general?"},
    {"Grid", 3, 3, ForcGrid, " curves"},
    {"ReadCurves", 3, 21, ForcReadCurves,
     " path ?-text text? ?-format f? ?-drift d? ?-first f? ?-units u? ?-slope s? ?-per p? "
     "?-progress command? ?-warning varName?"},
};

const Method kInterruptMethods[] = {
    {"pending", 2, 2, InterruptPending, ""},
    {"release", 2, 2, InterruptRelease, ""},
    {"watch", 2, 2, InterruptWatch, ""},
};

int DataFileCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    return Dispatch(interp, objc, objv, kDataFileMethods, 7,
                    "Abandon, Append, Close, Formats, Open, Read or Write");
}

int ForcCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    return Dispatch(interp, objc, objv, kForcMethods, 3, "Distribution, Grid or ReadCurves");
}

int InterruptCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    return Dispatch(interp, objc, objv, kInterruptMethods, 3, "pending, release or watch");
}

}  // namespace

int Hym_StudyInit(Tcl_Interp* interp)
{
    Tcl_CreateObjCommand(interp, kCmdDataFile, DataFileCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, kCmdForc, ForcCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, kCmdInterrupt, InterruptCmd, nullptr, nullptr);
    return TCL_OK;
}
