// kc_platform_win.cpp -- the platform services on Windows.
#include "kc_platform.h"

#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// GetStdHandle's codes run downwards from the input's.
DWORD StdHandleCode(int which) { return STD_INPUT_HANDLE - static_cast<DWORD>(which); }

// A usable handle: one whose kind the system knows (file, pipe, console).
bool IsUsable(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

} // namespace

unsigned long Kcp_ProcessId() { return GetCurrentProcessId(); }

bool Kcp_StdHandleOpen(int which) { return IsUsable(GetStdHandle(StdHandleCode(which))); }

void Kcp_ReserveStdHandle(int which)
{
    HANDLE null = CreateFileA(Kcp_NullDevicePath(), which == 0 ? GENERIC_READ : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (null != INVALID_HANDLE_VALUE) {
        SetStdHandle(StdHandleCode(which), null);
    }
}

std::uint32_t Kcp_TickCount() { return GetTickCount(); }

// ---- priority, signals, standard streams ---------------------------------

void Kcp_LowerPriority()
{
    // The idle class is the lowest; the answers change nothing for the caller.
    HANDLE process = OpenProcess(PROCESS_SET_INFORMATION, TRUE, GetCurrentProcessId());
    if (process != nullptr) {
        SetPriorityClass(process, IDLE_PRIORITY_CLASS);
        CloseHandle(process);
    }
}

bool Kcp_CatchSignal(int number, void (*handler)(int))
{
    return std::signal(number, handler) != SIG_ERR;
}

bool Kcp_IgnoreSignal(int number) { return std::signal(number, SIG_IGN) != SIG_ERR; }

namespace {

// Auto-reset: wake-ups that come while the relay is busy fold into one.
HANDLE relayEvent = nullptr;
void (*relayDeliver)() = nullptr;

DWORD WINAPI RelayLoop(LPVOID)
{
    while (WaitForSingleObject(relayEvent, INFINITE) == WAIT_OBJECT_0) {
        relayDeliver();
    }
    return 0;
}

} // namespace

bool Kcp_StartSignalRelay(void (*deliver)())
{
    if (relayDeliver != nullptr) {
        return true;
    }
    relayEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (relayEvent == nullptr) {
        return false;
    }
    relayDeliver = deliver;
    HANDLE thread = CreateThread(nullptr, 0, RelayLoop, nullptr, 0, nullptr);
    if (thread == nullptr) {
        CloseHandle(relayEvent);
        relayEvent = nullptr;
        relayDeliver = nullptr;
        return false;
    }
    CloseHandle(thread);
    return true;
}

void Kcp_RelaySignal()
{
    if (relayEvent != nullptr) {
        SetEvent(relayEvent);
    }
}

const char* Kcp_NullDevicePath() { return "NUL"; }

bool Kcp_ReopenStdStreams(const char* path)
{
    // freopen closes the old stream even when the new open fails; so try
    // both opens before touching any stream.
    std::FILE* reading = std::fopen(path, "r");
    std::FILE* appending = std::fopen(path, "a");
    bool usable = reading != nullptr && appending != nullptr;
    if (reading != nullptr) {
        std::fclose(reading);
    }
    if (appending != nullptr) {
        std::fclose(appending);
    }
    if (!usable) {
        return false;
    }
    bool moved = std::freopen(path, "r", stdin) != nullptr;
    moved = std::freopen(path, "a", stdout) != nullptr && moved;
    moved = std::freopen(path, "a", stderr) != nullptr && moved;
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return moved;
}

// ---- file locks -----------------------------------------------------------

// LockFile locks are per handle and never wait: a byte that any handle,
// in this process or another, holds is refused at once.
bool Kcp_LockFirstByte(void* handle) { return LockFile(handle, 0, 0, 1, 0) != 0; }

bool Kcp_UnlockFirstByte(void* handle) { return UnlockFile(handle, 0, 0, 1, 0) != 0; }

// ---- error box and ending the process ------------------------------------

namespace {

void WriteAll(HANDLE handle, const char* text, std::size_t length)
{
    while (length > 0) {
        DWORD written = 0;
        DWORD chunk = length > 65536 ? 65536 : static_cast<DWORD>(length);
        if (!WriteFile(handle, text, chunk, &written, nullptr) || written == 0) {
            return;
        }
        text += written;
        length -= written;
    }
}

// Writes text with Windows line ends, as the program's channels do.
void WriteLines(HANDLE handle, const char* text)
{
    while (const char* newline = std::strchr(text, '\n')) {
        WriteAll(handle, text, static_cast<std::size_t>(newline - text));
        WriteAll(handle, "\r\n", 2);
        text = newline + 1;
    }
    WriteAll(handle, text, std::strlen(text));
}

} // namespace

void Kcp_Beep() { MessageBeep(MB_ICONEXCLAMATION); }

// A program started with a standard error handle (a console, a pipe, a log
// file) gets the text there as well, as on other platforms; then the box,
// which waits until it is closed.
void Kcp_ShowErrorBox(const char* title, const char* text)
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (IsUsable(error)) {
        std::size_t length = std::strlen(text);
        WriteLines(error, title);
        WriteLines(error, "\n");
        WriteLines(error, text);
        if (length == 0 || text[length - 1] != '\n') {
            WriteLines(error, "\n");
        }
    }
    MessageBoxA(nullptr, text, title, MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

int Kcp_ModulePath(char* buffer, int size)
{
    if (size <= 0) {
        return -1;
    }
    DWORD length = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
    // A path that does not fit comes back cut, filling the whole buffer.
    if (length == 0 || length >= static_cast<DWORD>(size)) {
        buffer[0] = '\0';
        return -1;
    }
    return static_cast<int>(length);
}

void Kcp_ExitNow(int code) { ExitProcess(static_cast<UINT>(code)); }
