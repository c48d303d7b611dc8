// kc_panic.cpp -- panic handling: the header that names the process, the
// panic procedure that shows it with the message and ends the process, the
// cut of over-long panic texts, and the script commands on the error box.
#include "kc_panic.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kc_cmd.h"
#include "kc_init.h"
#include "kc_platform.h"
#include "kc_scratch.h"

namespace {

const char kHeaderFormat[] = "<%lu> %s %s panic:\n";
const char kBoxTitle[] = "KORVA Error";
const char kTruncatedMarker[] = "(message truncated)";
const char kTakesMessage[] = "1 argument: messsage";
const char kNoHeaderMemory[] = "No memory in Kc_StorePanicHeader";

const int kHeaderBufferSize = 256;
const unsigned kPanicBufferSize = 4096;
const int kPanicLineLimit = 20;
const int kPanicExitCode = 1;

char* panicHeader = nullptr;
// Panics being shown; above 1 only for a panic raised by the formatting of
// another one.
int panicDepth = 0;

// Resets the result and checks for the one word both commands take.
bool HasOneMessage(Tcl_Interp* interp, int argc, const char* argv[])
{
    Tcl_ResetResult(interp);
    return Kc_ArgCountIs(interp, argc, argv, 1, kTakesMessage);
}

} // namespace

void Kc_InitPanicHandling(const char* programPath)
{
    // A process started with an empty argument vector has no argv[0].
    char modulePath[1024];
    if (programPath == nullptr) {
        Kcp_ModulePath(modulePath, sizeof modulePath);
        programPath = modulePath;
    }
    unsigned long pid = Kcp_ProcessId();
    // The header's buffer grows for long program paths: a program installed
    // deep in the file tree must still start.
    int needed = std::snprintf(nullptr, 0, kHeaderFormat, pid, programPath, Kc_Release) + 1;
    std::vector<char> header(needed > kHeaderBufferSize ? needed : kHeaderBufferSize);
    Kc_Snprintf(header.data(), static_cast<int>(header.size()), kHeaderFormat, pid,
                programPath, Kc_Release);
    Kc_StorePanicHeader(header.data());
    Tcl_SetPanicProc(Kc_PanicProc);
}

void Kc_PanicProc(const char* format, ...)
{
    ++panicDepth;
    char text[kPanicBufferSize];
    const char* header = panicHeader != nullptr ? panicHeader : "";
    std::size_t headerLength = strnlen(header, kPanicBufferSize - 1);
    std::memcpy(text, header, headerLength);
    text[headerLength] = '\0';
    int room = static_cast<int>(kPanicBufferSize - headerLength);

    std::va_list arguments;
    va_start(arguments, format);
    if (panicDepth == 1) {
        // A message too long for the room left raises the overflow panic,
        // which comes back here and shows that text instead.
        Kc_Vsnprintf(text + headerLength, room, format, arguments);
    } else {
        // The overflow panic itself is cut rather than raised again: with a
        // header that leaves no room for it, panics would never end.
        std::vsnprintf(text + headerLength, static_cast<std::size_t>(room), format, arguments);
    }
    va_end(arguments);

    Kc_TruncateMessage(text, kPanicLineLimit, sizeof text);
    Kc_ShowErrorBox(text);
    Kcp_ExitNow(kPanicExitCode);
}

char* Kc_TruncateMessage(char* text, int lineLimit, unsigned bufferSize)
{
    const unsigned markerLength = sizeof kTruncatedMarker - 1;
    if (bufferSize <= markerLength) {
        // No room for the marker: keep what the buffer holds.
        if (bufferSize > 0 && std::strlen(text) >= bufferSize) {
            text[bufferSize - 1] = '\0';
        }
        return text;
    }
    const unsigned cutAt = bufferSize - markerLength - 1;
    unsigned position = 0;
    int lines = 0;
    while (text[position] != '\0' && position < cutAt && lines < lineLimit) {
        if (text[position] == '\n') {
            ++lines;
        }
        ++position;
    }
    if (text[position] != '\0') {
        std::memcpy(text + position, kTruncatedMarker, sizeof kTruncatedMarker);
    }
    return text;
}

int Kc_ShowErrorBox(const char* text)
{
    Kcp_Beep();
    Kcp_ShowErrorBox(kBoxTitle, text);
    return 0;
}

void Kc_FailStart(const char* text, bool onStandardError)
{
    Kcp_Beep();
    if (onStandardError) {
        Kcp_ShowErrorWindow(kBoxTitle, text);
    } else {
        Kcp_ShowErrorBox(kBoxTitle, text);
    }
    Tcl_Exit(kPanicExitCode);
    Kc_NotReached();
}

void Kc_StorePanicHeader(const char* text)
{
    // The copy is made before the old one goes, so storing the current
    // header itself is safe, and a failed allocation keeps a usable header.
    std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) {
        Tcl_Panic("%s", kNoHeaderMemory);
    }
    std::memcpy(copy, text, size);
    std::free(panicHeader);
    panicHeader = copy;
}

const char* Kc_GetPanicHeader() { return panicHeader; }

int Kc_WindowsMessageBoxCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (!HasOneMessage(interp, argc, argv)) {
        return TCL_ERROR;
    }
    Kc_ShowErrorBox(argv[1]);
    return TCL_OK;
}

int Kc_SetPanicHeaderCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (!HasOneMessage(interp, argc, argv)) {
        return TCL_ERROR;
    }
    Kc_StorePanicHeader(argv[1]);
    return TCL_OK;
}
