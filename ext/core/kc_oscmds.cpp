// kc_oscmds.cpp -- the signal, file lock and priority commands of the Kc
// package. What they change belongs to the process; the only state kept
// here is which channels hold their lock.
#include "kc_oscmds.h"

#include "kc_cmd.h"
#include "kc_nullstd.h"
#include "kc_platform.h"
#include "nb_atof.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

const char kSignalTakes[] = "1 argument: signal";
const char kLockTakes[] = "2 arguments: channel <r|w>";
const char kTakesNoArguments[] = " takes no arguments";
const char kLockingError[] = "LOCKING ERROR: ";
const char kBadChannelName[] = "Bad channel name";
const char kBadMode[] = "Bad read/write mode";
const char kDone[] = "1";
const char kNotDone[] = "0";

// The channels holding their lock, one entry per channel and handle. The
// lock is meant to be one per handle, taken once and released once; the
// list makes a second lock, or an unlock with none held, answer "0" on
// any platform, whatever the platform call itself would allow.
struct LockHolder {
    Tcl_Channel channel; // the bottom of its stack: transformations come and go above it
    void* handle;
    LockHolder* next;
};

LockHolder* lockHolders = nullptr;

LockHolder** FindHolder(Tcl_Channel channel, void* handle)
{
    LockHolder** link = &lockHolders;
    while (*link != nullptr && ((*link)->channel != channel || (*link)->handle != handle)) {
        link = &(*link)->next;
    }
    return link;
}

void Unlink(LockHolder* holder)
{
    LockHolder** link = &lockHolders;
    while (*link != nullptr && *link != holder) {
        link = &(*link)->next;
    }
    if (*link != nullptr) {
        *link = holder->next;
        delete holder;
    }
}

// Closing the channel closed the handle, and that released the lock.
void ForgetHolder(ClientData holder) { Unlink(static_cast<LockHolder*>(holder)); }

struct LockOperation {
    bool (*call)(void* handle);
    bool holding; // whether the channel holds the lock once the call succeeded
};

const LockOperation kLock{Kcp_LockFirstByte, true};
const LockOperation kUnlock{Kcp_UnlockFirstByte, false};

// True when the operation changed whether the channel holds the lock.
bool Apply(const LockOperation& operation, Tcl_Channel channel, void* handle)
{
    LockHolder** link = FindHolder(channel, handle);
    bool holding = *link != nullptr;
    if (holding == operation.holding || !operation.call(handle)) {
        return false;
    }
    if (operation.holding) {
        lockHolders = new LockHolder{channel, handle, lockHolders};
        Tcl_CreateCloseHandler(channel, ForgetHolder, lockHolders);
    } else {
        Tcl_DeleteCloseHandler(channel, ForgetHolder, *link);
        Unlink(*link);
    }
    return true;
}

Tcl_Channel StackBottom(Tcl_Channel channel)
{
    while (Tcl_Channel below = Tcl_GetStackedChannel(channel)) {
        channel = below;
    }
    return channel;
}

int LockCommand(const LockOperation& operation, Tcl_Interp* interp, int argc, const char* argv[])
{
    Tcl_ResetResult(interp);
    if (!Kc_ArgCountIs(interp, argc, argv, 2, kLockTakes)) {
        return TCL_ERROR;
    }
    int direction = argv[2][0] == 'r' ? TCL_READABLE : TCL_WRITABLE;
    // The lookup leaves its own message in the result.
    Tcl_Channel channel = Tcl_GetChannel(interp, argv[1], nullptr);
    if (channel == nullptr) {
        return Kc_Error(interp, kLockingError, kBadChannelName);
    }
    ClientData handle = nullptr;
    if (Tcl_GetChannelHandle(channel, direction, &handle) != TCL_OK) {
        return Kc_Error(interp, kLockingError, kBadMode);
    }
    bool done = Apply(operation, StackBottom(channel), handle);
    return Kc_SetResult(interp, done ? kDone : kNotDone);
}

} // namespace

int Kc_IgnoreSignalCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    Tcl_ResetResult(interp);
    if (!Kc_ArgCountIs(interp, argc, argv, 1, kSignalTakes)) {
        return TCL_ERROR;
    }
    int number = Nb_Atoi(argv[1]);
    bool accepted =
        Kc_IsNullStdSignal(number) ? Kc_ArmNullStdChannels(number) : Kcp_IgnoreSignal(number);
    return accepted ? TCL_OK : TCL_ERROR;
}

int Kc_LockChannelCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    return LockCommand(kLock, interp, argc, argv);
}

int Kc_UnlockChannelCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    return LockCommand(kUnlock, interp, argc, argv);
}

int Kc_MakeNiceCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    Tcl_ResetResult(interp);
    if (argc != 1) {
        return Kc_Error(interp, argv[0], kTakesNoArguments);
    }
    Kcp_LowerPriority();
    return TCL_OK;
}
