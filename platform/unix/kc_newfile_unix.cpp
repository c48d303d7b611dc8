// kc_newfile_unix.cpp -- O_EXCL: the check and the creation are one step,
// and a symbolic link in the way is never followed.
#include "kc_newfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::FILE* Kcp_CreateNewFile(const std::filesystem::path& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int saved = errno;
        close(fd);
        unlink(path.c_str());
        errno = saved;
    }
    return file;
}

int Kcp_WriteAccess(const std::filesystem::path& path)
{
    return access(path.c_str(), W_OK) == 0 ? 0 : errno;
}
