// temp_home.h -- points HOME at a fresh directory holding data.txt ("hello\n")
// for as long as the object lives, for the tests of ~ in file names.
#ifndef TEMP_HOME_H
#define TEMP_HOME_H

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

// Creates a uniquely named directory, saves the old HOME, points HOME there and writes the file;
// the destructor undoes all of it. HOME belongs to the whole process, so overlapping objects must
// be destroyed in reverse order of creation.
class TempHome {
public:
    TempHome()
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array.
        char pattern[] = "/tmp/korva_home.XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("cannot make a temporary HOME");
        }
        home = pattern;
        const char* old = std::getenv("HOME");
        // Tells an unset HOME from an empty one when restoring.
        hadHome = old != nullptr;
        if (hadHome) {
            oldHome = old;
        }
        setenv("HOME", home.c_str(), 1);
        file = home + "/data.txt";
        std::FILE* out = std::fopen(file.c_str(), "w");
        if (out == nullptr) {
            throw std::runtime_error("cannot write " + file);
        }
        std::fputs("hello\n", out);
        std::fclose(out);
    }
    ~TempHome()
    {
        // The file goes first, because rmdir removes only empty directories.
        std::remove(file.c_str());
        rmdir(home.c_str());
        if (hadHome) {
            setenv("HOME", oldHome.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::string home;
    std::string file;

private:
    std::string oldHome;
    bool hadHome = false;
};

#endif
