// korva_main.cpp -- from the entry to the toolkit's main loop: console
// arguments, the interpreter, and the initialisation of the three packages.
#include "korva_main.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "hym_commands.h"
#include "kc_init.h"
#include "kc_messages.h"
#include "kc_nullchan.h"
#include "kc_panic.h"
#include "kc_platform.h"
#include "kc_scratch.h"
#include "kc_tkoptions.h"
#include "kc_toolkit.h"
#include "nb_init.h"

namespace {

const char kConsoleSwitch[] = "-console";
const char* const kToolkitOn[] = {"-tk", "1"};
const char panicOutOfMemory[] = "Out of memory!\n";
const char panicNoToolkit[] = "Tk initialization error:\n\n%s";
const char panicException[] = "Uncaught standard exception: %s\nProbably out of memory.";
const char* const panicNoStdChannel[] = {
    "Couldn't create a standard input channel",
    "Couldn't create a standard output channel",
    "Couldn't create a standard error channel",
};

// Set when the console reads standard input because no display will show
// the toolkit's console window.
bool stdinConsole = false;

// What the entry found on standard input, if it told.
bool inputKnown = false;
Kcp_Input standardInput = Kcp_Input::device;

char* HeapCopy(const char* word) { return std::strcpy(new char[std::strlen(word) + 1], word); }

// Whether the words name a start-up script: a first word that is no option,
// or the toolkit main's "-encoding name script".
bool NamesScript(int argc, char** argv)
{
    if (argc <= 1) {
        return false;
    }
    if (argv[1][0] != '-') {
        return true;
    }
    return std::strcmp(argv[1], "-encoding") == 0 && argc > 3 && argv[3][0] != '-';
}

// Whether a line logged on the interpreter's standard error channel reached
// the standard error descriptor: a channel on a file or terminal has an
// operating-system handle, the toolkit's console and a null channel none.
bool LogReachesDescriptor()
{
    Tcl_Channel channel = Tcl_GetStdChannel(TCL_STDERR);
    ClientData handle = nullptr;
    return channel != nullptr &&
           Tcl_GetChannelHandle(channel, TCL_WRITABLE, &handle) == TCL_OK;
}

// The start cannot go on: the message, already logged, reaches the person
// and the process ends with code 1. The log command leaves its own result,
// so the message is taken before it runs.
[[noreturn]] void FailStart(Tcl_Interp* interp, const char* logType)
{
    std::string message = Tcl_GetStringResult(interp);
    if (logType != nullptr) {
        Kc_LogResult(interp, logType);
    }
    Kc_FailStart(message.c_str(), LogReachesDescriptor());
}

#ifdef KORVA_TOOLKIT_LIBRARY
// A word of the command line as the interpreter keeps it: in the system
// encoding, as the toolkit's main reads it.
Tcl_Obj* NativeObj(const char* word)
{
    Tcl_DString text;
    Tcl_ExternalToUtfDString(nullptr, word, -1, &text);
    Tcl_Obj* object = Tcl_NewStringObj(Tcl_DStringValue(&text), Tcl_DStringLength(&text));
    Tcl_DStringFree(&text);
    return object;
}

// A warning of the start, as the toolkit's main writes it on Unix.
void Warn(const char* title, const char* message)
{
    Tcl_Channel channel = Tcl_GetStdChannel(TCL_STDERR);
    if (channel != nullptr) {
        Tcl_WriteChars(channel, title, -1);
        Tcl_WriteChars(channel, ": ", 2);
        Tcl_WriteChars(channel, message != nullptr ? message : "", -1);
        Tcl_WriteChars(channel, "\n", 1);
    }
}

// What the toolkit's main does with a script named on the command line,
// step for step, without mapping the toolkit: it comes in when the script
// or -tk 1 asks for it, and then its main loop runs until the last window
// is gone, as it would have.
[[noreturn]] void ScriptMain(int argc, char** argv, Tcl_AppInitProc* appInit,
                             Tcl_Interp* interp)
{
    Tcl_InitMemory(interp);
    Tcl_Preserve(interp);
    if (Tcl_GetStartupScript(nullptr) == nullptr) {
        if (argc > 3 && std::strcmp(argv[1], "-encoding") == 0 && argv[3][0] != '-') {
            Tcl_Obj* encoding = NativeObj(argv[2]);
            Tcl_SetStartupScript(NativeObj(argv[3]), Tcl_GetString(encoding));
            Tcl_DecrRefCount(encoding);
            argc -= 3;
            argv += 3;
        } else if (argc > 1 && argv[1][0] != '-') {
            Tcl_SetStartupScript(NativeObj(argv[1]), nullptr);
            --argc;
            ++argv;
        }
    }
    const char* encodingName = nullptr;
    Tcl_Obj* path = Tcl_GetStartupScript(&encodingName);
    Tcl_SetVar2Ex(interp, "argv0", nullptr, path != nullptr ? path : NativeObj(argv[0]),
                  TCL_GLOBAL_ONLY);
    --argc;
    ++argv;
    Tcl_SetVar2Ex(interp, "argc", nullptr, Tcl_NewIntObj(argc), TCL_GLOBAL_ONLY);
    Tcl_Obj* words = Tcl_NewListObj(0, nullptr);
    while (argc-- > 0) {
        Tcl_ListObjAppendElement(nullptr, words, NativeObj(*argv++));
    }
    Tcl_SetVar2Ex(interp, "argv", nullptr, words, TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(interp, "tcl_interactive", nullptr, Tcl_NewIntObj(0), TCL_GLOBAL_ONLY);

    if (appInit(interp) != TCL_OK) {
        Warn("application-specific initialization failed",
             Tcl_GetString(Tcl_GetObjResult(interp)));
    }
    path = Tcl_GetStartupScript(&encodingName);
    if (path != nullptr) {
        Tcl_ResetResult(interp);
        if (Tcl_FSEvalFileEx(interp, path, encodingName) != TCL_OK) {
            Tcl_AddErrorInfo(interp, "");
            Warn("Error in startup script",
                 Tcl_GetVar2(interp, "errorInfo", nullptr, TCL_GLOBAL_ONLY));
            Tcl_DeleteInterp(interp);
            Tcl_Exit(1);
        }
    }
    if (Tcl_Channel output = Tcl_GetStdChannel(TCL_STDOUT)) {
        Tcl_Flush(output);
    }
    Tcl_ResetResult(interp);
    if (const Kc_ToolkitProcs* toolkit = Kc_ToolkitIfLoaded()) {
        toolkit->mainLoop();
    }
    Tcl_DeleteInterp(interp);
    Tcl_Release(interp);
    Tcl_SetStartupScript(nullptr, nullptr);
    Tcl_Exit(0);
}
#endif

}  // namespace

void Kc_SetNullStdChannel(int which)
{
    static const int types[] = {TCL_STDIN, TCL_STDOUT, TCL_STDERR};
    Tcl_Channel channel = Kc_CreateNullChannel();
    if (channel == nullptr) {
        Kc_AutoBuf buf;
        Tcl_Panic(buf(panicNoStdChannel[which]));
    }
    // Held by the process, as the library holds the standard channels it makes.
    Tcl_RegisterChannel(nullptr, channel);
    Tcl_SetStdChannel(channel, types[which]);
}

void Kc_PrepareStdChannels(const bool missing[3])
{
    for (int which = 0; which < 3; ++which) {
        if (missing[which]) {
            if (!Kcp_StdHandleOpen(which)) {
                Kcp_ReserveStdHandle(which);
            }
            Kc_SetNullStdChannel(which);
        }
    }
}

int AppMain(int argc, char** argv)
{
    Kc_Main(argc, argv, AppInit);
    return 0;
}

void Kc_Main(int argc, char** argv, Tcl_AppInitProc* appInit)
{
    Kc_AutoBuf buf;
    bool toolkitMain = true;
    const bool scriptNamed = NamesScript(argc, argv);
    if (!scriptNamed) {
        Kc_SetConsoleRequested(1);
        Kc_OptionScan scan = Kc_ScanOptions(argc - 1, argv + 1);
        // Lives until the process ends: the interpreter keeps these pointers.
        char** extended = new char*[argc + 4];
        int count = 0;
        extended[count++] = argv[0];
        if (scan.information != nullptr) {
            // The script library answers -help and -version on the terminal;
            // a toolkit would need a display and a console would hide the text.
            extended[count++] = HeapCopy(scan.information);
            toolkitMain = false;
        } else {
            // The toolkit's console needs a display; without one the console
            // reads standard input. A -display or -tk the user gave decides,
            // and a display named but not reachable is the user's error.
            bool toolkit = scan.tkGiven ? scan.tkSwitch != 0
                                        : scan.displayGiven || Kcp_DisplayAvailable();
            // Another program feeding standard input drives the shell through
            // it, as it drives wish: the commands come from there, so there is
            // no console window, unless the user asked for one.
            bool fed = toolkit && inputKnown && standardInput == Kcp_Input::stream &&
                       !scan.consoleGiven;
            // In front of the user's words: a -tk of the user's comes later
            // and wins, and a "--" of the user's cannot make them arguments.
            if (toolkit && !scan.tkGiven) {
                for (const char* word : kToolkitOn) {
                    extended[count++] = HeapCopy(word);
                }
            }
            if (fed) {
                Kc_SetConsoleWindow(0);
            } else {
                extended[count++] = HeapCopy(kConsoleSwitch);
            }
            for (int i = 1; i < argc; ++i) {
                extended[count++] = argv[i];
            }
            toolkitMain = toolkit;
            stdinConsole = !toolkit;
        }
        extended[count] = nullptr;
        argc = count;
        argv = extended;
    }
    try {
        Tcl_Interp* interp = Tcl_CreateInterp();
        if (!toolkitMain) {
            Tcl_MainEx(argc, argv, appInit, interp);
#ifdef KORVA_TOOLKIT_LIBRARY
        } else if (scriptNamed) {
            ScriptMain(argc, argv, appInit, interp);
#endif
        } else if (const Kc_ToolkitProcs* toolkit = Kc_Toolkit(interp)) {
            toolkit->mainEx(argc, argv, appInit, interp);
        } else {
            Tcl_Panic(buf(panicNoToolkit), Tcl_GetStringResult(interp));
        }
    } catch (const std::bad_alloc&) {
        Tcl_Panic(buf(panicOutOfMemory));
    } catch (const std::exception& e) {
        Tcl_Panic(buf(panicException), e.what());
    }
}

int AppInit(Tcl_Interp* interp)
{
    Kc_AutoBuf name;
    Kc_SetLoadTk(0);
    // Kc_Init has logged what failed; no script may run without the packages.
    if (Kc_Init(interp) == TCL_ERROR) {
        FailStart(interp, nullptr);
    }
    Tcl_StaticPackage(interp, name("Kc"), Kc_Init, nullptr);

    if (Nb_Init(interp) == TCL_ERROR) {
        FailStart(interp, "error");
    }
    Tcl_StaticPackage(interp, name("Nb"), Nb_Init, nullptr);

    if (Hym_Init(interp) == TCL_ERROR) {
        FailStart(interp, "panic");
    }
    Tcl_StaticPackage(interp, name("hym"), Hym_Init, nullptr);

    // Where the entry tells nothing, a standard input that is no terminal is
    // one script, run as a start-up script is. Elsewhere the main loop reads
    // it command by command as it arrives, as tclsh does.
    if (stdinConsole && !inputKnown && !Kcp_StdHandleIsTerminal(0)) {
        Tcl_SetStartupScript(Tcl_NewStringObj(Kcp_StdinFileName(), -1), nullptr);
    }
    return TCL_OK;
}

void Kc_SetStandardInput(Kcp_Input kind)
{
    inputKnown = true;
    standardInput = kind;
}
