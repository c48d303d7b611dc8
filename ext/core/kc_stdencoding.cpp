// kc_stdencoding.cpp -- the standard channels follow the system encoding
// until their first use.
//
// The interpreter library gives a channel the system encoding in force
// when the channel is made, and it makes its own standard channels when
// they are first needed. The shell's standard channels exist before any
// script runs (they sit on handles of their own, see kc_nullstd.cpp), so a
// layer on each notes its first read or write, and the encoding command
// hands a change of the system encoding on to those still unused.
#include "kc_stdencoding.h"

#include <cerrno>
#include <string>

#include "kc_scratch.h"

namespace {

struct Layer {
    Tcl_Channel parent;
    Tcl_Channel top;
    int which;
    bool used;
};

// The layers on the standard channels, while those are open.
Layer* watched[3] = {};

const char kEncodingOption[] = "-encoding";
const char kEncodingCommand[] = "::encoding";

const int kStdTypes[] = {TCL_STDIN, TCL_STDOUT, TCL_STDERR};

// Called when the channel closes, and when a script pops the layer ("chan
// pop"), which the library tells by having already made the file the top.
// The standard slot names the top channel, as the library's lookups of
// the standard channels expect; after a pop it must name the file again,
// or it would name the freed layer.
int LayerClose(ClientData data, Tcl_Interp*)
{
    Layer* layer = static_cast<Layer*>(data);
    int type = kStdTypes[layer->which];
    if (Tcl_GetTopChannel(layer->parent) != layer->top && Tcl_GetStdChannel(type) == layer->top) {
        Tcl_SetStdChannel(layer->parent, type);
    }
    if (watched[layer->which] == layer) {
        watched[layer->which] = nullptr;
    }
    delete layer;
    return 0;
}

int LayerInput(ClientData data, char* buffer, int size, int* errorCode)
{
    Layer* layer = static_cast<Layer*>(data);
    layer->used = true;
    int got = Tcl_ReadRaw(layer->parent, buffer, size);
    if (got < 0) {
        *errorCode = Tcl_GetErrno();
    }
    return got;
}

int LayerOutput(ClientData data, const char* buffer, int size, int* errorCode)
{
    Layer* layer = static_cast<Layer*>(data);
    layer->used = true;
    int put = Tcl_WriteRaw(layer->parent, buffer, size);
    if (put < 0) {
        *errorCode = Tcl_GetErrno();
    }
    return put;
}

// Everything else is the channel's below: the layer keeps no bytes of its
// own, so positions, options and events are those of the file.
const Tcl_ChannelType* ParentType(Layer* layer) { return Tcl_GetChannelType(layer->parent); }
ClientData ParentData(Layer* layer) { return Tcl_GetChannelInstanceData(layer->parent); }

int LayerSeek(ClientData data, long offset, int mode, int* errorCode)
{
    Layer* layer = static_cast<Layer*>(data);
    Tcl_DriverSeekProc* seek = Tcl_ChannelSeekProc(ParentType(layer));
    if (seek == nullptr) {
        *errorCode = EINVAL;
        return -1;
    }
    return seek(ParentData(layer), offset, mode, errorCode);
}

Tcl_WideInt LayerWideSeek(ClientData data, Tcl_WideInt offset, int mode, int* errorCode)
{
    Layer* layer = static_cast<Layer*>(data);
    Tcl_DriverWideSeekProc* seek = Tcl_ChannelWideSeekProc(ParentType(layer));
    if (seek == nullptr) {
        return LayerSeek(data, static_cast<long>(offset), mode, errorCode);
    }
    return seek(ParentData(layer), offset, mode, errorCode);
}

int LayerSetOption(ClientData data, Tcl_Interp* interp, const char* name, const char* value)
{
    Layer* layer = static_cast<Layer*>(data);
    Tcl_DriverSetOptionProc* set = Tcl_ChannelSetOptionProc(ParentType(layer));
    if (set == nullptr) {
        return Tcl_BadChannelOption(interp, name, nullptr);
    }
    return set(ParentData(layer), interp, name, value);
}

int LayerGetOption(ClientData data, Tcl_Interp* interp, const char* name, Tcl_DString* value)
{
    Layer* layer = static_cast<Layer*>(data);
    Tcl_DriverGetOptionProc* get = Tcl_ChannelGetOptionProc(ParentType(layer));
    if (get == nullptr) {
        return name == nullptr ? TCL_OK : Tcl_BadChannelOption(interp, name, nullptr);
    }
    return get(ParentData(layer), interp, name, value);
}

void LayerWatch(ClientData data, int mask)
{
    Layer* layer = static_cast<Layer*>(data);
    Tcl_ChannelWatchProc(ParentType(layer))(ParentData(layer), mask);
}

int LayerGetHandle(ClientData data, int direction, ClientData* handle)
{
    Layer* layer = static_cast<Layer*>(data);
    return Tcl_GetChannelHandle(layer->parent, direction, handle);
}

int LayerTruncate(ClientData data, Tcl_WideInt length)
{
    Layer* layer = static_cast<Layer*>(data);
    Tcl_DriverTruncateProc* truncate = Tcl_ChannelTruncateProc(ParentType(layer));
    return truncate == nullptr ? EINVAL : truncate(ParentData(layer), length);
}

const Tcl_ChannelType kLayerType = {
    nullptr,  // the name of the type below, see layerTypes
    TCL_CHANNEL_VERSION_5,
    LayerClose,
    LayerInput,
    LayerOutput,
    LayerSeek,
    LayerSetOption,
    LayerGetOption,
    LayerWatch,
    LayerGetHandle,
    nullptr,  // close2: the standard channels go one way each
    nullptr,  // block mode: the file below sets it
    nullptr,  // flush
    nullptr,  // handler: events pass up unchanged
    LayerWideSeek,
    nullptr,  // thread action
    LayerTruncate,
};

// One type per standard channel, named as the channel's own type: code
// that asks whether a standard channel is a terminal ("tty") or a file
// must get the same answer with the layer on it.
Tcl_ChannelType layerTypes[3];

// The encoding command as it was, called by the one that follows it.
struct EncodingCommand {
    Tcl_ObjCmdProc* proc;
    ClientData data;
};

int FollowingEncodingCmd(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    EncodingCommand* original = static_cast<EncodingCommand*>(data);
    std::string before = Tcl_GetEncodingName(nullptr);
    int code = original->proc(original->data, interp, objc, objv);
    if (before != Tcl_GetEncodingName(nullptr)) {
        Kc_StdChannelsFollow(before.c_str());
    }
    return code;
}

void FreeEncodingCommand(ClientData data, Tcl_Interp*)
{
    delete static_cast<EncodingCommand*>(data);
}

}  // namespace

Tcl_Channel Kc_WatchStdChannel(Tcl_Channel channel, int which)
{
    static const int modes[] = {TCL_READABLE, TCL_WRITABLE, TCL_WRITABLE};
    layerTypes[which] = kLayerType;
    layerTypes[which].typeName = Tcl_GetChannelType(channel)->typeName;
    Layer* layer = new Layer{channel, nullptr, which, false};
    layer->top = Tcl_StackChannel(nullptr, &layerTypes[which], layer, modes[which], channel);
    if (layer->top == nullptr) {
        delete layer;
        return channel;
    }
    watched[which] = layer;
    return layer->top;
}

void Kc_StdChannelsFollow(const char* oldName)
{
    const char* now = Tcl_GetEncodingName(nullptr);
    Kc_AutoBuf option(kEncodingOption);
    for (int which = 0; which < 3; ++which) {
        Layer* layer = watched[which];
        // Text waiting in a buffer is already in the old encoding: in use.
        if (layer == nullptr || layer->used || Tcl_GetStdChannel(kStdTypes[which]) != layer->top ||
            Tcl_OutputBuffered(layer->parent) > 0) {
            continue;
        }
        Tcl_DString current;
        Tcl_DStringInit(&current);
        // An encoding the script chose for the channel stays.
        if (Tcl_GetChannelOption(nullptr, layer->parent, option, &current) == TCL_OK &&
            std::string(Tcl_DStringValue(&current)) == oldName) {
            Kc_AutoBuf value(now);
            Tcl_SetChannelOption(nullptr, layer->parent, option, value);
        }
        Tcl_DStringFree(&current);
    }
}

void Kc_FollowSystemEncoding(Tcl_Interp* interp)
{
    if (watched[0] == nullptr && watched[1] == nullptr && watched[2] == nullptr) {
        return;
    }
    Kc_AutoBuf name(kEncodingCommand);
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp, name, &info) == 0 || info.objProc == nullptr) {
        return;
    }
    EncodingCommand* original = new EncodingCommand{info.objProc, info.objClientData};
    info.objProc = FollowingEncodingCmd;
    info.objClientData = original;
    Tcl_SetCommandInfo(interp, name, &info);
    Tcl_CallWhenDeleted(interp, FreeEncodingCommand, original);
}
