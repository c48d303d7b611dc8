// kc_platform_win.cpp -- the platform services on Windows.
#include "kc_platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

bool Kcp_StdHandleIsTerminal(int which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(StdHandleCode(which)), &mode) != 0;
}

void* Kcp_DuplicateStdHandle(int which)
{
    HANDLE handle = GetStdHandle(StdHandleCode(which));
    if (!IsUsable(handle)) {
        return nullptr;
    }
    HANDLE copy = nullptr;
    // Not inheritable: programs the process runs get the standard handle.
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

namespace {

// Opened once; the standard handle slots and the C library's descriptors
// 0 to 2 take it when a standard channel goes.
HANDLE nullHandle = INVALID_HANDLE_VALUE;
int nullDescriptor = -1;

} // namespace

bool Kcp_OpenNullHandle()
{
    if (nullHandle != INVALID_HANDLE_VALUE) {
        return true;
    }
    HANDLE handle = CreateFileA(Kcp_NullDevicePath(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    // The descriptor owns a handle of its own: _dup2 copies it, never closes it.
    HANDLE forDescriptor = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &forDescriptor, 0,
                        FALSE, DUPLICATE_SAME_ACCESS)) {
        int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(forDescriptor), _O_RDWR);
        if (fd == -1) {
            CloseHandle(forDescriptor);
        }
        // Numbered above the standard descriptors, so it never takes the
        // place of one that is missing.
        int low[3];
        int lows = 0;
        while (fd != -1 && fd < 3 && lows < 3) {
            low[lows++] = fd;
            fd = _dup(fd);
        }
        for (int i = 0; i < lows; ++i) {
            _close(low[i]);
        }
        nullDescriptor = fd;
    }
    nullHandle = handle;
    return true;
}

// The C library keeps its own copy of each standard handle for stdin,
// stdout and stderr, so both it and the process's slot take the device.
void Kcp_NullStdHandle(int which)
{
    if (nullHandle == INVALID_HANDLE_VALUE) {
        return;
    }
    SetStdHandle(StdHandleCode(which), nullHandle);
    if (nullDescriptor != -1) {
        _dup2(nullDescriptor, which);
    }
}

// A Windows handle cannot be made to name another file: the channel on it
// moves onto the null device at the interpreter's safe point. Windows has
// no terminal stop signals, whose restarted calls need the move at once.
void Kcp_NullHandle(void*) {}

// A Windows desktop is always there to show windows on.
bool Kcp_DisplayAvailable() { return true; }

namespace {

// The path of the file open in handle, in its plain form, into buffer;
// its length, or -1 with buffer empty.
int FinalPath(HANDLE handle, char* buffer, int size)
{
    buffer[0] = '\0';
    char resolved[32768];
    DWORD length = GetFinalPathNameByHandleA(handle, resolved, sizeof resolved,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof resolved) {
        return -1;
    }
    // The answer comes in the long form: \\?\C:\... or \\?\UNC\server\...
    const char* start = resolved;
    if (std::strncmp(resolved, "\\\\?\\UNC\\", 8) == 0) {
        start = resolved + 6;
        resolved[6] = '\\';
    } else if (std::strncmp(resolved, "\\\\?\\", 4) == 0) {
        start = resolved + 4;
    }
    std::size_t used = std::strlen(start);
    if (used >= static_cast<std::size_t>(size)) {
        return -1;
    }
    std::memcpy(buffer, start, used + 1);
    return static_cast<int>(used);
}

// Whether the interpreter library can open path for reading as it opens
// files: sharing reads and writes only.
bool OpensForReading(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

char stdinCopy[MAX_PATH] = "";

void RemoveStdinCopy()
{
    if (stdinCopy[0] != '\0') {
        DeleteFileA(stdinCopy);
    }
}

// Copies all of standard input into a new temporary file, removed when the
// process exits; false when there is none.
bool CopyStdin(HANDLE input)
{
    char dir[MAX_PATH];
    DWORD dirLength = GetTempPathA(sizeof dir, dir);
    if (dirLength == 0 || dirLength >= sizeof dir ||
        GetTempFileNameA(dir, "kcs", 0, stdinCopy) == 0) {
        stdinCopy[0] = '\0';
        return false;
    }
    std::atexit(RemoveStdinCopy);
    HANDLE copy = CreateFileA(stdinCopy, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (copy == INVALID_HANDLE_VALUE) {
        return false;
    }
    char buffer[65536];
    DWORD got = 0;
    bool copied = true;
    // A pipe's end reads as an error (broken pipe), a file's as 0 bytes.
    while (copied && ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        DWORD written = 0;
        copied = WriteFile(copy, buffer, got, &written, nullptr) && written == got;
    }
    CloseHandle(copy);
    return copied;
}

} // namespace

// Windows has no name for a process's standard input. A file there is
// named by its own path, read from its start as Unix's /dev/stdin reads a
// file; what else comes (a pipe, a device) is read to its end into a
// temporary file, as the interpreter would read it before running it.
const char* Kcp_StdinFileName()
{
    static char name[MAX_PATH * 4] = "";
    if (name[0] != '\0') {
        return name;
    }
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsUsable(input)) {
        return Kcp_NullDevicePath();
    }
    if (GetFileType(input) == FILE_TYPE_DISK && FinalPath(input, name, sizeof name) > 0 &&
        OpensForReading(name)) {
        return name;
    }
    name[0] = '\0';
    if (!CopyStdin(input)) {
        return Kcp_NullDevicePath();
    }
    std::memcpy(name, stdinCopy, sizeof stdinCopy);
    return name;
}

int Kcp_RealPath(const char* path, char* buffer, int size)
{
    if (size <= 0) {
        return -1;
    }
    buffer[0] = '\0';
    // The handle sees through links and junctions; directories need the
    // backup flag to be opened at all.
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int length = FinalPath(file, buffer, size);
    CloseHandle(file);
    return length;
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

struct kcp_SavedSignal {
    int number;
    void (*handler)(int);
};

kcp_SavedSignal* Kcp_SaveSignal(int number)
{
    // The C library tells the handler only by replacing it.
    void (*handler)(int) = std::signal(number, SIG_IGN);
    if (handler == SIG_ERR) {
        return nullptr;
    }
    std::signal(number, handler);
    return new kcp_SavedSignal{number, handler};
}

bool Kcp_SavedSignalIgnored(const kcp_SavedSignal* saved)
{
    return saved != nullptr && saved->handler == SIG_IGN;
}

void Kcp_RestoreSignal(kcp_SavedSignal* saved)
{
    if (saved != nullptr) {
        std::signal(saved->number, saved->handler);
        delete saved;
    }
}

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

// The system's C library keeps three exponent digits unless told otherwise:
// a module that prints through it (an extension a script loads; Tcl and Tk
// as built here use mingw-w64's own printf) would write other texts for the
// same computation than on other platforms.
void Kcp_UseStandardNumberTexts() { _set_output_format(_TWO_DIGIT_EXPONENT); }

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
    Kcp_ShowErrorWindow(title, text);
}

void Kcp_ShowErrorWindow(const char* title, const char* text)
{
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
