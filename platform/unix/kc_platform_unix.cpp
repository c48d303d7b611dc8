// kc_platform_unix.cpp -- the platform services on POSIX systems.
#include "kc_platform.h"

#include <fcntl.h>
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
