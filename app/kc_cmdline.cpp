// kc_cmdline.cpp -- building the argument vector from one command line.
#include "kc_cmdline.h"

#include <cstring>

#include <tcl.h>

#include "kc_scratch.h"

namespace {
const char panicBadLine[] = "Bad command line: %s";
const char panicTooMany[] = "Too many command line parameters: %d>%d";
const char panicTooLong[] = "Parsed command line too long (%d)";
}

void Kc_ForwardSlashes(char* text)
{
    for (; *text != '\0'; ++text) {
        if (*text == '\\') {
            *text = '/';
        }
    }
}

void Kc_SplitCommandLine(const char* commandLine, char* programPath, Kc_ArgVector& vector)
{
    Kc_AutoBuf buf;
    int count = 0;
    const char** words = nullptr;
    if (Tcl_SplitList(nullptr, commandLine, &count, &words) != TCL_OK) {
        Tcl_Panic(buf(panicBadLine), commandLine);
    }
    if (count + 1 > Kc_ArgVector::maxSlots) {
        Tcl_Panic(buf(panicTooMany), count + 1, Kc_ArgVector::maxSlots);
    }
    vector.argv[0] = programPath;
    std::size_t position = 0;
    for (int i = 0; i < count; ++i) {
        std::size_t size = std::strlen(words[i]) + 1;
        if (position + size > static_cast<std::size_t>(Kc_ArgVector::storeSize)) {
            Tcl_Panic(buf(panicTooLong), Kc_ArgVector::storeSize);
        }
        vector.argv[i + 1] = vector.store + position;
        std::memcpy(vector.store + position, words[i], size);
        position += size;
    }
    vector.argc = count + 1;
    vector.argv[vector.argc] = nullptr;
    Tcl_Free(reinterpret_cast<char*>(words));
}
