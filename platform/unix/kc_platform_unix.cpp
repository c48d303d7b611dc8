// kc_platform_unix.cpp -- the platform services on POSIX systems.
#include "kc_platform.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

unsigned long Kcp_ProcessId() { return static_cast<unsigned long>(getpid()); }

bool Kcp_StdHandleOpen(int which) { return fcntl(which, F_GETFD) != -1; }

void Kcp_ReserveStdHandle(int which)
{
    int fd = open("/dev/null", which == 0 ? O_RDONLY : O_WRONLY);
    if (fd != -1 && fd != which) {
        dup2(fd, which);
        close(fd);
    }
}

std::uint32_t Kcp_TickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Unsigned arithmetic keeps only the low 32 bits: the wrap is intended.
    unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000u +
                            static_cast<unsigned long long>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

// ---- error box and ending the process ------------------------------------

namespace {

// Writes all of text to fd, going on after short writes and signals.
void WriteAll(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

} // namespace

// A bell only makes sense on a terminal; in a pipe or file it would be a
// stray byte in the log.
void Kcp_Beep()
{
    if (isatty(STDERR_FILENO)) {
        WriteText(STDERR_FILENO, "\a");
    }
}

// Without a window system the box is the standard error stream: the text
// stays on the terminal or in the log, so there is nothing to dismiss.
// Plain write(2) calls only, as this runs inside a panic.
void Kcp_ShowErrorBox(const char* title, const char* text)
{
    WriteText(STDERR_FILENO, title);
    WriteText(STDERR_FILENO, "\n");
    WriteText(STDERR_FILENO, text);
    std::size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '\n') {
        WriteText(STDERR_FILENO, "\n");
    }
}

int Kcp_ModulePath(char* buffer, int size)
{
    if (size <= 0) {
        return -1;
    }
    buffer[0] = '\0';
    ssize_t length = readlink("/proc/self/exe", buffer, static_cast<std::size_t>(size));
    // readlink does not terminate the text, and a full buffer may hold a cut path.
    if (length < 0 || length >= size) {
        buffer[0] = '\0';
        return -1;
    }
    buffer[length] = '\0';
    return static_cast<int>(length);
}

void Kcp_ExitNow(int code) { _exit(code); }
