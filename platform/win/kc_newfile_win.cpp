// kc_newfile_win.cpp -- _O_EXCL on the wide name, so that any path Windows
// takes is made, and nothing already there is opened.
#include "kc_newfile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

std::FILE* Kcp_CreateNewFile(const std::filesystem::path& path)
{
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int saved = errno;
        _close(fd);
        _wunlink(path.c_str());
        errno = saved;
    }
    return file;
}

int Kcp_WriteAccess(const std::filesystem::path& path)
{
    return _waccess(path.c_str(), 2) == 0 ? 0 : errno;
}
