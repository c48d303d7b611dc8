// kc_nullchan.cpp -- the null channel driver. Its channels keep no instance
// data, so every procedure ignores its client data and there is nothing to
// free on close.
#include "kc_nullchan.h"

#include "kc_cmd.h"
#include "kc_scratch.h"

namespace {

const char kTypeName[] = "null";
const char kSharedName[] = "null";
const char kNameFormat[] = "null%u";
const char kCreateFailed[] = "couldn't create the channel \"null\"";
const int kNameBufferSize = 40;
const int kMode = TCL_READABLE | TCL_WRITABLE;

unsigned nullChannelCount = 0;
Tcl_Channel sharedChannel = nullptr;

int NullClose(ClientData, Tcl_Interp*) { return 0; }

// End of file at once, with no error.
int NullInput(ClientData, char*, int, int*) { return 0; }

// Everything is taken, and goes nowhere.
int NullOutput(ClientData, const char*, int toWrite, int*) { return toWrite; }

void NullWatch(ClientData, int) {}

// There is no operating-system handle behind the channel.
int NullGetHandle(ClientData, int, ClientData*) { return TCL_ERROR; }

} // namespace

// With no seek procedure the library refuses seek and answers tell with -1.
const Tcl_ChannelType Kc_NullChannelType = {
    kTypeName,             // typeName
    TCL_CHANNEL_VERSION_5, // version
    NullClose,             // closeProc
    NullInput,             // inputProc
    NullOutput,            // outputProc
    nullptr,               // seekProc
    nullptr,               // setOptionProc
    nullptr,               // getOptionProc
    NullWatch,             // watchProc
    NullGetHandle,         // getHandleProc
    nullptr,               // close2Proc
    nullptr,               // blockModeProc
    nullptr,               // flushProc
    nullptr,               // handlerProc
    nullptr,               // wideSeekProc
    nullptr,               // threadActionProc
    nullptr,               // truncateProc
};

Tcl_Channel Kc_CreateNullChannel()
{
    char name[kNameBufferSize];
    Kc_Snprintf(name, sizeof name, kNameFormat, nullChannelCount++);
    return Tcl_CreateChannel(&Kc_NullChannelType, name, nullptr, kMode);
}

int Kc_RegisterNullChannel(Tcl_Interp* interp)
{
    if (sharedChannel == nullptr) {
        sharedChannel = Tcl_CreateChannel(&Kc_NullChannelType, kSharedName, nullptr, kMode);
        if (sharedChannel == nullptr) {
            return Kc_Error(interp, kCreateFailed);
        }
        // The process holds a reference of its own: otherwise a script's
        // "close null" in the last interpreter holding it would free the
        // channel, and the next registration would use freed memory.
        Tcl_RegisterChannel(nullptr, sharedChannel);
    }
    Tcl_RegisterChannel(interp, sharedChannel);
    return TCL_OK;
}
