// kc_nostd.cpp -- starts a program with no standard handles at all, as a
// desktop shell may: "kc_nostd program arg..." runs the rest of its own
// command line with the start-up record's three handles null, waits for it
// and ends with its exit code.
#include <windows.h>

#include <cstdio>

int main()
{
    // The rest of the command line after this program's own name.
    char* line = GetCommandLineA();
    if (*line == '"') {
        for (++line; *line != '\0' && *line != '"'; ++line) {
        }
        if (*line == '"') {
            ++line;
        }
    } else {
        while (*line != '\0' && *line != ' ' && *line != '\t') {
            ++line;
        }
    }
    while (*line == ' ' || *line == '\t') {
        ++line;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &process)) {
        std::fprintf(stderr, "kc_nostd: cannot start %s (error %lu)\n", line, GetLastError());
        return 125;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 125;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}
