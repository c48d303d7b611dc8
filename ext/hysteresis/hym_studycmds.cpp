// hym_studycmds.cpp -- hym_datafile and hym_forc: thin bindings that turn
// lists into curves and back, and data-file errors into script errors.
#include "hym_studycmds.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "hym_datafile.h"
#include "hym_forc.h"
#include "kc_cmd.h"
#include "kc_platform.h"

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
    Tcl_SetObjResult(interp, Tcl_NewStringObj(error.Message().c_str(), -1));
    Tcl_SetErrorCode(interp, "HYM", "DATAFILE", error.file.c_str(),
                     std::to_string(error.line).c_str(), nullptr);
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
bool ReadTable(const char* path, Tcl_Obj* text, hym_DataTable& table, hym_DataError& error,
               const hym_DataOptions& options = hym_DataOptions())
{
    if (text == nullptr) {
        return Hym_ReadDataFile(path, table, error, options);
    }
    std::istringstream in(Tcl_GetString(text));
    return Hym_ReadData(in, path, table, error, options);
}

int DataFileRead(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char usage[] = " Read path ?-nan columns? ?-text text?";
    hym_DataOptions options;
    Tcl_Obj* text = nullptr;
    for (int k = 3; k < objc; k += 2) {
        const char* option = Tcl_GetString(objv[k]);
        if (k + 1 >= objc) {
            return Kc_WrongArgs(interp, Tcl_GetString(objv[0]), usage);
        }
        if (std::strcmp(option, "-text") == 0) {
            text = objv[k + 1];
            continue;
        }
        if (std::strcmp(option, "-nan") != 0) {
            return Kc_Error(interp, "unknown option \"", option, "\": must be -nan or -text");
        }
        int count;
        Tcl_Obj** items;
        if (Tcl_ListObjGetElements(nullptr, objv[k + 1], &count, &items) != TCL_OK) {
            count = -1;
        }
        for (int c = 0; c < count; ++c) {
            int column;
            if (Tcl_GetIntFromObj(nullptr, items[c], &column) != TCL_OK || column < 1) {
                count = -1;
                break;
            }
            options.nanColumns.push_back(column - 1);
        }
        if (count < 0) {
            return Kc_Error(interp, "expected column numbers from 1 up for \"-nan\" but got \"",
                            Tcl_GetString(objv[k + 1]), "\"");
        }
    }
    hym_DataTable table;
    hym_DataError error;
    if (!ReadTable(Tcl_GetString(objv[2]), text, table, error, options)) {
        return DataError(interp, error);
    }
    Tcl_Obj* columns = Tcl_NewListObj(0, nullptr);
    for (const std::string& name : table.columns) {
        Tcl_ListObjAppendElement(nullptr, columns, Tcl_NewStringObj(name.c_str(), -1));
    }
    Tcl_Obj* blocks = Tcl_NewListObj(0, nullptr);
    Tcl_Obj* lines = Tcl_NewListObj(0, nullptr);
    for (const hym_DataBlock& block : table.blocks) {
        Tcl_Obj* rows = Tcl_NewListObj(0, nullptr);
        Tcl_Obj* rowLines = Tcl_NewListObj(0, nullptr);
        for (std::size_t r = 0; r < block.Rows(); ++r) {
            Tcl_ListObjAppendElement(nullptr, rows,
                                     DoubleList(&block.values[r * block.width], block.width));
            Tcl_ListObjAppendElement(nullptr, rowLines, Tcl_NewWideIntObj(block.lines[r]));
        }
        Tcl_ListObjAppendElement(nullptr, blocks, rows);
        Tcl_ListObjAppendElement(nullptr, lines, rowLines);
    }
    Tcl_Obj* result = Tcl_NewDictObj();
    DictPut(result, "file", Tcl_NewStringObj(table.file.c_str(), -1));
    DictPut(result, "columns", columns);
    DictPut(result, "blocks", blocks);
    DictPut(result, "lines", lines);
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
    Tcl_Obj* text = nullptr;
    if (objc == 5) {
        if (std::strcmp(Tcl_GetString(objv[3]), "-text") != 0) {
            return Kc_Error(interp, "unknown option \"", Tcl_GetString(objv[3]),
                            "\": must be -text");
        }
        text = objv[4];
    } else if (objc != 3) {
        return Kc_WrongArgs(interp, Tcl_GetString(objv[0]), " ReadCurves path ?-text text?");
    }
    hym_DataTable table;
    hym_DataError error;
    std::vector<hym_ForcCurve> curves;
    if (!ReadTable(Tcl_GetString(objv[2]), text, table, error) ||
        !Hym_ForcCurvesOf(table, curves, error) || !SomeCurveRises(curves, table.file, error)) {
        return DataError(interp, error);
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

int ForcDistribution(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char usage[] = " Distribution curves ?-sf N? ?-grid grid?";
    int sf = 3;
    bool haveGrid = false;
    hym_ForcGrid grid;
    for (int k = 3; k < objc; k += 2) {
        const char* option = Tcl_GetString(objv[k]);
        if (k + 1 >= objc) {
            return Kc_WrongArgs(interp, Tcl_GetString(objv[0]), usage);
        }
        if (std::strcmp(option, "-sf") == 0) {
            if (Tcl_GetIntFromObj(nullptr, objv[k + 1], &sf) != TCL_OK || sf < 1) {
                return Kc_Error(interp, "expected an integer of at least 1 for \"-sf\" but got \"",
                                Tcl_GetString(objv[k + 1]), "\"");
            }
        } else if (std::strcmp(option, "-grid") == 0) {
            if (!GridOf(interp, objv[k + 1], grid)) {
                return TCL_ERROR;
            }
            haveGrid = true;
        } else {
            return Kc_Error(interp, "unknown option \"", option, "\": must be -sf or -grid");
        }
    }
    std::vector<hym_ForcCurve> curves;
    std::string problem;
    if (!CurvesOf(interp, objv[2], curves)) {
        return TCL_ERROR;
    }
    hym_ForcDiagram diagram;
    if ((!haveGrid && !Hym_ForcGridOf(curves, grid, problem)) ||
        !Hym_ForcDistribution(curves, grid, sf, diagram, problem)) {
        return Problem(interp, problem);
    }
    Tcl_Obj* rows = Tcl_NewListObj(0, nullptr);
    Tcl_Obj* nan = Tcl_NewDoubleObj(std::numeric_limits<double>::quiet_NaN());
    Tcl_IncrRefCount(nan);
    for (int i = 0; i < grid.nhr; ++i) {
        Tcl_ListObjAppendElement(
            nullptr, rows,
            DoubleList(&diagram.rho[static_cast<std::size_t>(i) * grid.nh], grid.nh, nan));
    }
    Tcl_DecrRefCount(nan);
    Tcl_Obj* result = Tcl_NewDictObj();
    DictPut(result, "grid", GridObj(grid));
    DictPut(result, "sf", Tcl_NewIntObj(sf));
    DictPut(result, "rho", rows);
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

const Method kDataFileMethods[] = {
    {"Read", 3, 7, DataFileRead, " path ?-nan columns? ?-text text?"},
};

const Method kForcMethods[] = {
    {"Distribution", 3, 7, ForcDistribution, " curves ?-sf N? ?-grid grid?"},
    {"Grid", 3, 3, ForcGrid, " curves"},
    {"ReadCurves", 3, 5, ForcReadCurves, " path ?-text text?"},
};

const Method kInterruptMethods[] = {
    {"pending", 2, 2, InterruptPending, ""},
    {"release", 2, 2, InterruptRelease, ""},
    {"watch", 2, 2, InterruptWatch, ""},
};

int DataFileCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    return Dispatch(interp, objc, objv, kDataFileMethods, 1, "Read");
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
