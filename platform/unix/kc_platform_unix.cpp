// kc_platform_unix.cpp -- the platform services on POSIX systems.
#include "kc_platform.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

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
