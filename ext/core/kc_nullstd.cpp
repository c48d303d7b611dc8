// kc_nullstd.cpp -- moving the standard streams and channels onto the null
// device after a hang-up.
//
// The signal handler only marks the work. Finding the path evaluates a
// script and the move opens files, which neither the interpreter nor the C
// library allow inside an asynchronous handler, so both wait for the
// interpreter's next safe point. Even the marking takes a lock in a
// threaded interpreter library, which would deadlock if the signal came
// while the interpreter's thread held it; so a relay thread marks it.
#include "kc_nullstd.h"

#include "kc_init.h"
#include "kc_platform.h"
#include "kc_scratch.h"

#include <cerrno>

#include <tcl.h>

namespace {

const char kNullDeviceScript[] = "[Kc_Config RunPlatform] GetValue path_device_null";
const char kInputMode[] = "r";
const char kOutputMode[] = "a+";
constexpr int kChannelPermissions = 0644;
constexpr int kNullStdSignals[] = {1, 21, 22};

// Made on the interpreter's thread before the handler is first installed,
// so the handler only ever reads them.
Tcl_AsyncHandler moveWork = nullptr;
bool relayed = false;

// Runs on the relay thread, where taking the library's lock is safe.
void MarkMove() { Tcl_AsyncMark(moveWork); }

// Leaves in path the file name of the null device that the script library
// names; false when the lookup fails or names nothing. The interrupted
// script's result and error state survive the lookup.
bool LookUpNullDevice(Tcl_Interp* interp, Tcl_DString* path)
{
    Tcl_InterpState interrupted = Tcl_SaveInterpState(interp, TCL_OK);
    Kc_AutoBuf script(kNullDeviceScript);
    // Global level: the signal may have interrupted a procedure that has a
    // namespace of its own.
    bool found = Tcl_EvalEx(interp, script, -1, TCL_EVAL_GLOBAL) == TCL_OK;
    Tcl_DString named;
    Tcl_DStringInit(&named);
    if (found) {
        Tcl_DStringAppend(&named, Tcl_GetStringResult(interp), -1);
    }
    Tcl_RestoreInterpState(interp, interrupted);
    found = found && Tcl_DStringLength(&named) > 0 &&
            Tcl_TranslateFileName(nullptr, Tcl_DStringValue(&named), path) != nullptr;
    Tcl_DStringFree(&named);
    return found;
}

// Reopens the C streams on path, which is in the interpreter's encoding.
bool ReopenStreams(const char* path)
{
    Tcl_DString native;
    Tcl_UtfToExternalDString(nullptr, path, -1, &native);
    bool moved = Kcp_ReopenStdStreams(Tcl_DStringValue(&native));
    Tcl_DStringFree(&native);
    return moved;
}

// Moves the C streams and the interpreter's standard channels onto path;
// false, with the channels left as they are, when path cannot be opened.
bool MoveOnto(Tcl_Interp* interp, const char* path)
{
    Tcl_Channel input = Tcl_OpenFileChannel(nullptr, path, kInputMode, kChannelPermissions);
    Tcl_Channel output =
        input != nullptr ? Tcl_OpenFileChannel(nullptr, path, kOutputMode, kChannelPermissions)
                         : nullptr;
    if (output == nullptr || !ReopenStreams(path)) {
        if (output != nullptr) {
            Tcl_Close(nullptr, output);
        }
        if (input != nullptr) {
            Tcl_Close(nullptr, input);
        }
        return false;
    }
    // Each standard slot holds a reference of its own, as with the
    // standard channels the library makes, so closing one from a script
    // behaves the same.
    Tcl_SetStdChannel(input, TCL_STDIN);
    Tcl_RegisterChannel(nullptr, input);
    Tcl_SetStdChannel(output, TCL_STDOUT);
    Tcl_RegisterChannel(nullptr, output);
    Tcl_SetStdChannel(output, TCL_STDERR);
    Tcl_RegisterChannel(nullptr, output);
    Tcl_RegisterChannel(interp, input);
    Tcl_RegisterChannel(interp, output);
    return true;
}

int MoveStdChannels(ClientData, Tcl_Interp*, int code)
{
    bool moved = false;
    Tcl_Interp* interp = Kc_GlobalInterpreter();
    if (interp != nullptr && !Tcl_InterpDeleted(interp)) {
        // The lookup runs a script, which could delete the interpreter.
        Tcl_Preserve(interp);
        Tcl_DString path;
        Tcl_DStringInit(&path);
        moved = LookUpNullDevice(interp, &path) && !Tcl_InterpDeleted(interp) &&
                MoveOnto(interp, Tcl_DStringValue(&path));
        Tcl_DStringFree(&path);
        Tcl_Release(interp);
    }
    if (!moved) {
        // The terminal is gone whatever the library says: at least the C
        // streams, and with them the descriptors, must stop using it.
        Kcp_ReopenStdStreams(Kcp_NullDevicePath());
    }
    return code;
}

} // namespace

bool Kc_IsNullStdSignal(int number)
{
    for (int handled : kNullStdSignals) {
        if (number == handled) {
            return true;
        }
    }
    return false;
}

bool Kc_ArmNullStdChannels(int number)
{
    if (moveWork == nullptr) {
        moveWork = Tcl_AsyncCreate(MoveStdChannels, nullptr);
        relayed = Kcp_StartSignalRelay(MarkMove);
    }
    return Kcp_CatchSignal(number, Kc_NullStdChannels);
}

void Kc_NullStdChannels(int)
{
    int interruptedErrno = errno;
    // Ignored from the first arrival on, so a repeat before the safe point
    // changes nothing.
    for (int number : kNullStdSignals) {
        Kcp_IgnoreSignal(number);
    }
    if (relayed) {
        Kcp_RelaySignal();
    } else if (moveWork != nullptr) {
        Tcl_AsyncMark(moveWork);
    }
    errno = interruptedErrno;
}
