// kc_newfile.h -- a file created only where nothing is: the one platform
// service the data files need, apart from the other platform services so
// that the data library stays free of the toolkit and the interpreter.
#ifndef KC_NEWFILE_H
#define KC_NEWFILE_H

#include <cstdio>
#include <filesystem>

// path created as a new file open for binary writing; null with errno set
// when anything (a file, a directory, a symbolic link, dangling or not) is
// already there, or it cannot be made. The permissions are read and write
// for all, less the process's mask.
std::FILE* Kcp_CreateNewFile(const std::filesystem::path& path);

// 0 when the process may write the existing file at path, else the errno
// that says why not.
int Kcp_WriteAccess(const std::filesystem::path& path);

#endif
