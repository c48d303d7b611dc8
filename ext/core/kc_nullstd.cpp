// kc_nullstd.cpp -- moving the standard streams and channels onto the null
// device after a hang-up.
//
// The signal handler puts the null device on the standard descriptors at
// once and marks the rest of the work. Finding the path evaluates a
// script and the move opens files, which neither the interpreter nor the C
// library allow inside an asynchronous handler, so both wait for the
// interpreter's next safe point. Even the marking takes a lock in a
// threaded interpreter library, which would deadlock if the signal came
// while the interpreter's thread held it; so a relay thread marks it.
#include "kc_nullstd.h"

#include "kc_cmd.h"
#include "kc_init.h"
#include "kc_platform.h"
#include "kc_scratch.h"
#include "kc_stdencoding.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <tcl.h>

namespace {

const char kNullDeviceScript[] = "[Kc_Config RunPlatform] GetValue path_device_null";
const char kInputMode[] = "r";
const char kOutputMode[] = "a+";
constexpr int kChannelPermissions = 0644;
constexpr int kNullStdSignals[] = {1, 21, 22};

constexpr int kStdTypes[] = {TCL_STDIN, TCL_STDOUT, TCL_STDERR};
constexpr int kStdModes[] = {TCL_READABLE, TCL_WRITABLE, TCL_WRITABLE};
const char* const kStdBuffering[] = {"line", "line", "none"};

// Made on the interpreter's thread before the handler is first installed,
// so the handler only ever reads them.
Tcl_AsyncHandler moveWork = nullptr;
bool relayed = false;

// The handles of the standard channels that Kc_OpenStdChannels made, while
// they are open; the handler puts the null device on them. Cleared before
// the channel's handle is closed, so the handler never touches a handle
// that a script's file has taken meanwhile.
std::atomic<void*> stdHandles[3] = {};
// The channels that may be moved onto the null device: those standard
// channels, and the ones an earlier move made. A channel a script opened
// in a slot it emptied is its own file and stays where it is.
Tcl_Channel movable[3] = {};
Tcl_Channel movedInput = nullptr;
Tcl_Channel movedOutput = nullptr;
bool exiting = false;

void NoteExit(ClientData) { exiting = true; }

// A script closed the standard channel: its descriptor keeps the null
// device, so the next file the script opens cannot take its number. At the
// end of the process the descriptors stay as they are, for whatever is
// written after the interpreter library has finished.
void StdChannelClosed(ClientData data)
{
    int which = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
    stdHandles[which].store(nullptr);
    movable[which] = nullptr;
    if (!exiting) {
        Kcp_NullStdHandle(which);
    }
}

void MovedChannelClosed(ClientData data)
{
    Tcl_Channel* slot = static_cast<Tcl_Channel*>(data);
    *slot = nullptr;
}

// A standard channel the shell made is its file or the layer on it.
bool Movable(int which, Tcl_Channel channel)
{
    return channel == nullptr || channel == movedInput || channel == movedOutput ||
           (movable[which] != nullptr &&
            (channel == movable[which] || Tcl_GetStackedChannel(channel) == movable[which]));
}

void NoteMoved(Tcl_Channel* slot, Tcl_Channel channel)
{
    if (*slot != nullptr) {
        Tcl_DeleteCloseHandler(*slot, MovedChannelClosed, slot);
    }
    *slot = channel;
    Tcl_CreateCloseHandler(channel, MovedChannelClosed, slot);
}

// Runs on the relay thread, where taking the library's lock is safe.
void MarkMove() { Tcl_AsyncMark(moveWork); }

// Leaves in path the file name of the null device that the script library
// names; false when the lookup fails or names nothing. The interrupted
// script's result and error state survive the lookup.
bool LookUpNullDevice(Tcl_Interp* interp, Tcl_DString* path)
{
    Kc_AutoBuf script(kNullDeviceScript);
    Tcl_DString named;
    Tcl_DStringInit(&named);
    // Global level: the signal may have interrupted a procedure that has a
    // namespace of its own.
    bool found = Kc_EvalKeepingState(interp, script, TCL_EVAL_GLOBAL,
                                     [&named](int code, const char* text) {
                                         if (code == TCL_OK) {
                                             Tcl_DStringAppend(&named, text, -1);
                                         }
                                     }) == TCL_OK;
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
    // behaves the same. A slot that holds a file the script opened itself
    // keeps it: the script's data must reach that file.
    const Tcl_Channel replacement[] = {input, output, output};
    for (int which = 0; which < 3; ++which) {
        if (Movable(which, Tcl_GetStdChannel(kStdTypes[which]))) {
            Tcl_SetStdChannel(replacement[which], kStdTypes[which]);
            Tcl_RegisterChannel(nullptr, replacement[which]);
        }
    }
    Tcl_RegisterChannel(interp, input);
    Tcl_RegisterChannel(interp, output);
    NoteMoved(&movedInput, input);
    NoteMoved(&movedOutput, output);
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

void Kc_OpenStdChannels(const bool missing[3])
{
    if (!Kcp_OpenNullHandle()) {
        return;
    }
    Tcl_CreateExitHandler(NoteExit, nullptr);
    Kc_AutoBuf option;
    Kc_AutoBuf value;
    for (int which = 0; which < 3; ++which) {
        void* handle = missing[which] ? nullptr : Kcp_DuplicateStdHandle(which);
        if (handle == nullptr) {
            continue;
        }
        Tcl_Channel channel = Tcl_MakeFileChannel(handle, kStdModes[which]);
        if (channel == nullptr) {
            continue;
        }
        // The options the interpreter library gives its own standard channels.
        bool plainFile = std::strcmp(Tcl_GetChannelType(channel)->typeName, "file") == 0;
        Tcl_SetChannelOption(nullptr, channel, option("-translation"),
                             value(plainFile ? "auto" : "auto crlf"));
        Tcl_SetChannelOption(nullptr, channel, option("-buffering"),
                             value(kStdBuffering[which]));
        movable[which] = channel;
        channel = Kc_WatchStdChannel(channel, which);
        Tcl_RegisterChannel(nullptr, channel);
        Tcl_SetStdChannel(channel, kStdTypes[which]);
        stdHandles[which].store(handle);
        Tcl_CreateCloseHandler(channel, StdChannelClosed,
                               reinterpret_cast<ClientData>(static_cast<std::intptr_t>(which)));
    }
}

bool Kc_ArmNullStdChannels(int number)
{
    if (!Kcp_OpenNullHandle()) {
        return false;
    }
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
    // The interrupted read or write is restarted when the handler returns:
    // it must already find the null device, not the terminal.
    for (int which = 0; which < 3; ++which) {
        Kcp_NullStdHandle(which);
        if (void* handle = stdHandles[which].load()) {
            Kcp_NullHandle(handle);
        }
    }
    if (relayed) {
        Kcp_RelaySignal();
    } else if (moveWork != nullptr) {
        Tcl_AsyncMark(moveWork);
    }
    errno = interruptedErrno;
}
