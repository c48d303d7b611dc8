// kc_platform_unix.cpp -- the platform services on POSIX systems.
#include "kc_platform.h"

#include <unistd.h>

unsigned long Kcp_ProcessId() { return static_cast<unsigned long>(getpid()); }
