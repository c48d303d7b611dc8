// exit_status.h -- the death tests' view of exit(code): POSIX systems keep
// its low 8 bits (exit(-1) ends with 255), Windows the whole value.
#ifndef KORVA_EXIT_STATUS_H
#define KORVA_EXIT_STATUS_H

#include <gtest/gtest.h>

inline auto ExitedWith(int code)
{
    return [code](int status) {
        return testing::ExitedWithCode(code)(status) ||
               testing::ExitedWithCode(code & 0xFF)(status);
    };
}

#endif
