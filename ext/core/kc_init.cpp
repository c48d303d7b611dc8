// kc_init.cpp -- Kc_Init and the state it owns.
//
// Kc_Init finishes the start of an interpreter in one pass. In the global
// interpreter (the first one) a broken start-up cannot be reported anywhere
// useful, so it ends the process with a panic; a later interpreter gets
// TCL_ERROR instead. The configuration and command-line steps are logged
// through the script library rather than panicking, since by then the
// library is there to report them.
#include "kc_init.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <tk.h>

#include "kc_cmd.h"
#include "kc_libscripts.h"
#include "kc_messages.h"
#include "kc_nullchan.h"
#include "kc_oscmds.h"
#include "kc_panic.h"
#include "kc_platform.h"
#include "kc_scratch.h"
#include "kc_stdencoding.h"
#include "kc_tkoptions.h"
#include "kc_toolkit.h"

namespace {

const char kPackageName[] = "Kc";
const char kTkPackageName[] = "Tk";
const char kArgvName[] = "argv";
const char kErrorInfoName[] = "errorInfo";
const char kInitScriptCommand[] = "Kc_InitScript";
const char kLogTypeError[] = "error";
const char kAutoLoadCommand[] = "::auto_load";
const char kEnvName[] = "env";
const char kLibraryEnvName[] = "KC_LIBRARY";
const char kLibraryVarName[] = "kc_library";
const char kLibraryScript[] = "kc.tcl";
const char kDirectCacheName[] = "Kc_DirectPathnameCache";
const char kSourceCommand[] = "source";

// A missing library directory starts its message with this; it gets the
// advice on the environment variable that names the directory.
const char kCantFindPrefix[] = "Can't find a usable";

const char kTclInitError[] = "Tcl initialization error:\n\n%s";
const char kTclInitAdvice[] =
    "Tcl initialization error:\n\n%s\n\nAs a workaround, set the environment variable\n"
    "TCL_LIBRARY to the name of a directory\ncontaining an error-free init.tcl.";
const char kNullChannelError[] = "Nullchannel initialization error:\n\n%s";
const char kTkPatchScript[] =
    "if {[string match 7.6 $tcl_version] && ![info exists tk_library]} {\n"
    "   set tk_library [file join [file dirname $tcl_library] tk4.2]\n}";
const char kTkPatchError[] =
    "Tcl/Tk initialization error:\n\nUnable to patch installation bug in Tk 4.2\n\n"
    "Patch script returned error:%s";
const char kBadArgvText[] = "the variable argv is not a well-formed list: ";
const char kTkInitError[] = "Tk initialization error:\n\n%s";
const char kTkInitAdvice[] =
    "Tk initialization error:\n\n%s\n\nAs a workaround, set the environment variable\n"
    "TK_LIBRARY to the name of a directory\ncontaining an error-free tk.tcl.";
const char kConsoleError[] = "Tk initialization error:\n\nCan't create the console window:\n%s";
const char kPreInitError[] =
    "Error in extension 'Kc':\n\nError evaluating pre-initialization scripts:\n%s";
const char kInitScriptError[] = "%s";
const char kPostInitScript[] =
    "if {[catch {set config [Kc_Config RunPlatform]} msg]}  {catch {Kc_Log Log $msg error} }";
const char kPostInitError[] =
    "Error in extension 'Kc':\n\nError evaluating post-initialization scripts:\n%s";
const char kCleanupScript[] = "catch {unset config} ; catch {unset msg}";
const char kParseScript[] = "Kc_CommandLine Parse $argv";

struct KcCommand {
    const char* name;
    Tcl_CmdProc* proc;
};

const KcCommand kCommands[] = {
    {"Kc_WindowsMessageBox", Kc_WindowsMessageBoxCmd},
    {"Kc_IgnoreSignal", Kc_IgnoreSignalCmd},
    {"Kc_LockChannel", Kc_LockChannelCmd},
    {"Kc_UnlockChannel", Kc_UnlockChannelCmd},
    {"Kc_MakeNice", Kc_MakeNiceCmd},
    {"Kc_SetPanicHeader", Kc_SetPanicHeaderCmd},
};

// One build limit and the script that stores it in the configuration
// object; the format decides how the value is passed.
struct CompileTimeValue {
    enum Kind { kText, kInt, kUnsigned, kLong, kUnsignedLong, kReal };
    const char* format;
    Kind kind;
    const char* text;
    long long whole;
    unsigned long long natural;
    double real;
};

constexpr CompileTimeValue Text(const char* format, const char* value)
{
    return {format, CompileTimeValue::kText, value, 0, 0, 0.0};
}
constexpr CompileTimeValue Whole(const char* format, CompileTimeValue::Kind kind,
                                 long long value)
{
    return {format, kind, nullptr, value, 0, 0.0};
}
constexpr CompileTimeValue Natural(const char* format, CompileTimeValue::Kind kind,
                                   unsigned long long value)
{
    return {format, kind, nullptr, 0, value, 0.0};
}
constexpr CompileTimeValue Real(const char* format, double value)
{
    return {format, CompileTimeValue::kReal, nullptr, 0, 0, value};
}

const CompileTimeValue kCompileTimeValues[] = {
    Text("$config SetValue compiletime_tcl_patch_level %s", TCL_PATCH_LEVEL),
    Whole("$config SetValue compiletime_int_min %d", CompileTimeValue::kInt, INT_MIN),
    Whole("$config SetValue compiletime_int_max %d", CompileTimeValue::kInt, INT_MAX),
    Natural("$config SetValue compiletime_uint_max %u", CompileTimeValue::kUnsigned, UINT_MAX),
    Whole("$config SetValue compiletime_long_min %ld", CompileTimeValue::kLong, LONG_MIN),
    Whole("$config SetValue compiletime_long_max %ld", CompileTimeValue::kLong, LONG_MAX),
    Natural("$config SetValue compiletime_ulong_max %lu", CompileTimeValue::kUnsignedLong,
            ULONG_MAX),
    Natural("$config SetValue compiletime_flt_dig %u", CompileTimeValue::kUnsigned, FLT_DIG),
    Real("$config SetValue compiletime_flt_epsilon %.17g", FLT_EPSILON),
    Real("$config SetValue compiletime_flt_min %.17g", FLT_MIN),
    Real("$config SetValue compiletime_flt_max %.17g", FLT_MAX),
    Natural("$config SetValue compiletime_dbl_dig %u", CompileTimeValue::kUnsigned, DBL_DIG),
    Real("$config SetValue compiletime_dbl_epsilon %.17g", DBL_EPSILON),
    Real("$config SetValue compiletime_dbl_min %.17g", DBL_MIN),
    Real("$config SetValue compiletime_dbl_max %.17g", DBL_MAX),
};

const int kScriptBufferSize = 1024;

void FormatCompileTimeScript(const CompileTimeValue& value, char* buffer)
{
    switch (value.kind) {
    case CompileTimeValue::kText:
        Kc_Snprintf(buffer, kScriptBufferSize, value.format, value.text);
        break;
    case CompileTimeValue::kInt:
        Kc_Snprintf(buffer, kScriptBufferSize, value.format, static_cast<int>(value.whole));
        break;
    case CompileTimeValue::kUnsigned:
        Kc_Snprintf(buffer, kScriptBufferSize, value.format,
                    static_cast<unsigned>(value.natural));
        break;
    case CompileTimeValue::kLong:
        Kc_Snprintf(buffer, kScriptBufferSize, value.format, static_cast<long>(value.whole));
        break;
    case CompileTimeValue::kUnsignedLong:
        Kc_Snprintf(buffer, kScriptBufferSize, value.format,
                    static_cast<unsigned long>(value.natural));
        break;
    case CompileTimeValue::kReal:
        Kc_Snprintf(buffer, kScriptBufferSize, value.format, value.real);
        break;
    }
}

[[noreturn]] void Panic(const char* format, const char* text)
{
    Kc_AutoBuf formatCopy(format);
    Tcl_Panic(formatCopy, text);
    Kc_NotReached();
}

// The global interpreter cannot go on, so it panics; any other one gets
// TCL_ERROR with its result as it stands.
int Fail(Tcl_Interp* interp, const char* format, const char* text)
{
    if (interp == Kc_GlobalInterpreter()) {
        Panic(format, text);
    }
    return TCL_ERROR;
}

// The format with the advice on the library variable when the message says
// a library directory was not found, else the bare one.
const char* InitErrorFormat(const char* message, const char* bare, const char* advice)
{
    return std::strncmp(message, kCantFindPrefix, sizeof kCantFindPrefix - 1) == 0 ? advice
                                                                                  : bare;
}

int Eval(Tcl_Interp* interp, const char* script)
{
    Kc_AutoBuf copy(script);
    return Tcl_Eval(interp, copy);
}

bool TkPresent(Tcl_Interp* interp)
{
    Kc_AutoBuf name(kTkPackageName);
    if (Tcl_PkgPresent(interp, name, nullptr, 0) != nullptr) {
        return true;
    }
    // The lookup leaves "package Tk is not present" behind.
    Tcl_ResetResult(interp);
    return false;
}

// Step of the start that is logged, not fatal, in the global interpreter.
// Counts the failure and keeps its message for the final result.
class LoggedSteps {
public:
    explicit LoggedSteps(Tcl_Interp* stepInterp) : interp(stepInterp) {}

    // TCL_ERROR when the caller must give up at once (not the global
    // interpreter); failures of the global interpreter are logged.
    int Run(const char* script)
    {
        if (Tcl_Eval(interp, script) == TCL_OK) {
            return TCL_OK;
        }
        if (interp != Kc_GlobalInterpreter()) {
            return TCL_ERROR;
        }
        Log();
        return TCL_OK;
    }

    // Logs the result as a failed step.
    void Log()
    {
        lastMessage = Tcl_GetStringResult(interp);
        Kc_LogResult(interp, kLogTypeError);
        ++failures;
    }

    bool Failed() const { return failures > 0; }

    int Finish()
    {
        if (failures == 0) {
            return TCL_OK;
        }
        // The log command's own result would hide what went wrong.
        Kc_SetResult(interp, lastMessage.c_str());
        return TCL_ERROR;
    }

private:
    Tcl_Interp* interp;
    int failures = 0;
    std::string lastMessage;
};

// Whether Tcl's library script has run in the interpreter: a host such as
// tclsh runs it before any package loads, and running it again would cost
// as much as the host's whole start and undo what the host set since
// (its unknown handlers, its package unknown command).
bool RanTclLibrary(Tcl_Interp* interp)
{
    Tcl_CmdInfo info;
    return Tcl_GetCommandInfo(interp, kAutoLoadCommand, &info) != 0;
}

// The first interpreter becomes the global one and gets Tcl's
// own library script unless it has it already.
void AdoptAsGlobal(Tcl_Interp* interp)
{
    Kc_SetGlobalInterpreter(interp);
    Tcl_CallWhenDeleted(interp, Kc_InterpDeleted, nullptr);
    if (RanTclLibrary(interp)) {
        return;
    }
    if (Tcl_Init(interp) != TCL_OK) {
        const char* message = Tcl_GetStringResult(interp);
        Panic(InitErrorFormat(message, kTclInitError, kTclInitAdvice), message);
    }
}

// Owns the two list texts of the toolkit split.
struct TkSplit {
    char* tkList = nullptr;
    int tkCount = 0;
    char* appList = nullptr;
    int appCount = 0;

    TkSplit() = default;
    TkSplit(const TkSplit&) = delete;
    TkSplit& operator=(const TkSplit&) = delete;
    ~TkSplit()
    {
        if (tkList != nullptr) {
            Tcl_Free(tkList);
        }
        if (appList != nullptr) {
            Tcl_Free(appList);
        }
    }
};

// Sets argv to the application's arguments alone.
int DropToolkitOptions(Tcl_Interp* interp)
{
    Kc_AutoBuf argvName(kArgvName);
    const char* args = Tcl_GetVar(interp, argvName, TCL_GLOBAL_ONLY);
    TkSplit split;
    if (Kc_SplitTkOptions(interp, args, &split.tkList, &split.tkCount, &split.appList,
                          &split.appCount) != TCL_OK) {
        return TCL_ERROR;
    }
    Kc_SetArgvVariables(interp, split.appList, split.appCount);
    return TCL_OK;
}

// The toolkit sees only its own options in argv; the application gets the
// rest back afterwards.
int LoadToolkit(Tcl_Interp* interp)
{
    if (Eval(interp, kTkPatchScript) != TCL_OK) {
        Panic(kTkPatchError, Tcl_GetStringResult(interp));
    }
    Kc_AutoBuf argvName(kArgvName);
    const char* args = Tcl_GetVar(interp, argvName, TCL_GLOBAL_ONLY);
    TkSplit split;
    if (Kc_SplitTkOptions(interp, args, &split.tkList, &split.tkCount, &split.appList,
                          &split.appCount) != TCL_OK) {
        std::string parserMessage = Tcl_GetStringResult(interp);
        Kc_SetResult(interp, kBadArgvText, parserMessage.c_str());
        return Fail(interp, kTkInitError, Tcl_GetStringResult(interp));
    }
    Kc_SetArgvVariables(interp, split.tkList, split.tkCount);
#ifdef USE_TK_STUBS
    // Requiring Tk loads it as any package is loaded and sets up its stubs.
    int code = Tk_InitStubs(interp, "8.6", 0) != nullptr ? TCL_OK : TCL_ERROR;
#else
    const Kc_ToolkitProcs* toolkit = Kc_Toolkit(interp);
    int code = toolkit != nullptr ? toolkit->init(interp) : TCL_ERROR;
#endif
    // Restored before a failure is reported too, so a surviving interpreter
    // does not keep the toolkit's options as its arguments.
    Kc_SetArgvVariables(interp, split.appList, split.appCount);
    if (code != TCL_OK) {
        const char* message = Tcl_GetStringResult(interp);
        return Fail(interp, InitErrorFormat(message, kTkInitError, kTkInitAdvice), message);
    }
#ifndef USE_TK_STUBS
    Kc_AutoBuf tkName(kTkPackageName);
    Tcl_StaticPackage(interp, tkName, toolkit->init, toolkit->safeInit);
#endif
    return TCL_OK;
}

#ifdef KORVA_LOADABLE_PACKAGE
// Only the shell asks for a console; a host's interpreter keeps its own
// standard channels.
void StartConsole(Tcl_Interp*) {}
#else
// Puts the standard channels on the toolkit's console and creates its
// window, hidden until the script library shows it. The interpreter knew
// its standard channels before, so the console's are registered in it, or
// "puts stdout" would find no channel.
void StartConsole(Tcl_Interp* interp)
{
    const Kc_ToolkitProcs* toolkit = Kc_Toolkit(interp);
    if (toolkit == nullptr) {
        Panic(kConsoleError, Tcl_GetStringResult(interp));
    }
    toolkit->initConsoleChannels(interp);
    static const int types[] = {TCL_STDIN, TCL_STDOUT, TCL_STDERR};
    for (int type : types) {
        Tcl_Channel channel = Tcl_GetStdChannel(type);
        if (channel != nullptr && !Tcl_IsChannelRegistered(interp, channel)) {
            Tcl_RegisterChannel(interp, channel);
        }
    }
    if (toolkit->createConsoleWindow(interp) != TCL_OK) {
        Panic(kConsoleError, Tcl_GetStringResult(interp));
    }
}
#endif

// Whether name is an absolute name without links, "." or "..": then the
// library search's direct form of it is the name itself.
bool IsDirectName(const std::string& name)
{
    char real[4096];
    return !name.empty() && Kcp_RealPath(name.c_str(), real, sizeof real) > 0 && name == real;
}

std::string ParentOf(const std::string& name)
{
    std::string::size_type slash = name.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : name.substr(0, slash);
}

std::string JoinName(const std::string& dir, const char* name)
{
    return dir == "/" ? dir + name : dir + "/" + name;
}

// The file's kind and readability as "file isdirectory", "file isfile"
// and "file readable" see them, through the interpreter's file systems.
struct FileFacts {
    bool directory = false;
    bool regular = false;
    bool readable = false;
};

FileFacts FactsOf(const std::string& name)
{
    FileFacts facts;
    Tcl_Obj* path = Tcl_NewStringObj(name.c_str(), static_cast<int>(name.size()));
    Tcl_IncrRefCount(path);
    Tcl_StatBuf* buffer = Tcl_AllocStatBuf();
    if (Tcl_FSStat(path, buffer) == 0) {
        unsigned mode = Tcl_GetModeFromStat(buffer);
        facts.directory = S_ISDIR(mode);
        facts.regular = S_ISREG(mode);
    }
    facts.readable = Tcl_FSAccess(path, R_OK) == 0;
    Tcl_Free(reinterpret_cast<char*>(buffer));
    Tcl_DecrRefCount(path);
    return facts;
}

// The directory Kc_InitScript would source kc.tcl from, found without
// running the search where its answer is certain: the first of KC_LIBRARY,
// kc_library and lib/ext/kc<release> of the program's tree that holds a
// readable kc.tcl, where each of them up to it is a readable directory
// whose name is its own direct form. Empty where anything else holds; the
// search then runs and gives its answer, or the list of every place it
// looked. The search's procedures stay defined for scripts to call.
std::string CertainLibraryDirectory(Tcl_Interp* interp)
{
#ifdef _WIN32
    // Drive letters make the names' parents another matter there.
    return std::string();
#endif
    const char* names[3] = {
        Tcl_GetVar2(interp, kEnvName, kLibraryEnvName, TCL_GLOBAL_ONLY),
        Tcl_GetVar2(interp, kLibraryVarName, nullptr, TCL_GLOBAL_ONLY),
        nullptr,
    };
    std::string own;
    const char* program = Tcl_GetNameOfExecutable();
    if (program != nullptr && IsDirectName(program)) {
        own = JoinName(JoinName(JoinName(ParentOf(ParentOf(program)), "lib"), "ext"), "kc");
        own += Kc_Release;
        names[2] = own.c_str();
    }
    for (const char* name : names) {
        if (name == nullptr) {
            continue;
        }
        std::string dir(name);
        FileFacts facts = FactsOf(dir);
        if (!facts.directory || !facts.readable || !IsDirectName(dir)) {
            return std::string();
        }
        FileFacts script = FactsOf(JoinName(dir, kLibraryScript));
        if (script.regular && script.readable) {
            return dir;
        }
    }
    return std::string();
}

// What the search would note for the program's directory when kc.tcl asks
// for the program's direct name: the directory itself, when that is its
// direct form.
void NoteProgramDirectory(Tcl_Interp* interp)
{
    const char* program = Tcl_GetNameOfExecutable();
    if (program != nullptr && IsDirectName(program)) {
        std::string dir = ParentOf(program);
        Tcl_SetVar2(interp, kDirectCacheName, dir.c_str(), dir.c_str(), TCL_GLOBAL_ONLY);
    }
}

// kc.tcl, sourced at the global level from where the search finds it, and
// kc_library naming that directory.
int SourceLibraryScript(Tcl_Interp* interp)
{
    std::string dir = CertainLibraryDirectory(interp);
    if (dir.empty()) {
        return Kc_EvalInitScript(interp, kPackageName, Kc_Release);
    }
    NoteProgramDirectory(interp);
    if (Tcl_SetVar2(interp, kLibraryVarName, nullptr, dir.c_str(),
                    TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
        return TCL_ERROR;
    }
    std::string file = JoinName(dir, kLibraryScript);
    return Kc_EvalList(interp, TCL_EVAL_GLOBAL, {kSourceCommand, file.c_str()});
}

}  // namespace

int Kc_EvalInitScript(Tcl_Interp* interp, const char* package, const char* version)
{
    return Kc_EvalList(interp, TCL_EVAL_GLOBAL, {kInitScriptCommand, package, version});
}

int Kc_Init(Tcl_Interp* interp)
{
    if (!Kc_InitTclStubs(interp)) {
        return TCL_ERROR;
    }
    if (Kc_GlobalInterpreter() == nullptr) {
        AdoptAsGlobal(interp);
    }

    if (Kc_RegisterNullChannel(interp) != TCL_OK) {
        Panic(kNullChannelError, Tcl_GetStringResult(interp));
    }

    Kc_TakeTkSwitch(interp);
    if (Kc_LoadTk() != 0 && !TkPresent(interp) && LoadToolkit(interp) != TCL_OK) {
        return TCL_ERROR;
    }

    for (const KcCommand& command : kCommands) {
        Kc_RegisterCommand(interp, command.name, command.proc);
    }
    if (interp == Kc_GlobalInterpreter()) {
        Kc_FollowSystemEncoding(interp);
    }

    for (int i = 0; i < Kc_LibraryScriptCount; ++i) {
        if (Eval(interp, Kc_LibraryScripts[i]) != TCL_OK) {
            return Fail(interp, kPreInitError, Tcl_GetStringResult(interp));
        }
    }

    if (SourceLibraryScript(interp) != TCL_OK) {
        Kc_AutoBuf errorInfoName(kErrorInfoName);
        const char* trace = Tcl_GetVar(interp, errorInfoName, TCL_GLOBAL_ONLY);
        return Fail(interp, kInitScriptError,
                    trace != nullptr ? trace : Tcl_GetStringResult(interp));
    }

    if (Eval(interp, kPostInitScript) != TCL_OK) {
        return Fail(interp, kPostInitError, Tcl_GetStringResult(interp));
    }

    LoggedSteps steps(interp);
    char script[kScriptBufferSize];
    for (const CompileTimeValue& value : kCompileTimeValues) {
        FormatCompileTimeScript(value, script);
        if (steps.Run(script) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    Kc_AutoBuf cleanup(kCleanupScript);
    if (steps.Run(cleanup) != TCL_OK) {
        return TCL_ERROR;
    }

    if (interp == Kc_GlobalInterpreter() && Kc_ConsoleRequested()) {
        bool toolkit = TkPresent(interp);
        // The toolkit's options mean nothing to the script library's parser;
        // without the toolkit they are taken out here.
        if (!toolkit && DropToolkitOptions(interp) != TCL_OK) {
            steps.Log();
        }
        // Parsed before the console takes over the standard channels, so
        // that a mistyped option is reported where the person can see it.
        Kc_AutoBuf parse(kParseScript);
        steps.Run(parse);
        // Without the toolkit there is no console window, and console
        // channels would swallow all output and read nothing but EOF. Where
        // standard input brings the commands it keeps the standard channels.
        if (toolkit && Kc_ConsoleWindow() != 0 && !steps.Failed()) {
            StartConsole(interp);
        }
    }
    return steps.Finish();
}
