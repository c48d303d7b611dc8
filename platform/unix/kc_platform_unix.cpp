// kc_platform_unix.cpp -- the platform services on POSIX systems.
#include "kc_platform.h"

#include "kc_errorbox_x11.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/auxv.h>
#include <sys/stat.h>

unsigned long Kcp_ProcessId() { return static_cast<unsigned long>(getpid()); }

bool Kcp_StdHandleOpen(int which) { return fcntl(which, F_GETFD) != -1; }

void Kcp_ReserveStdHandle(int which)
{
    int fd = open(Kcp_NullDevicePath(), which == 0 ? O_RDONLY : O_WRONLY);
    if (fd != -1 && fd != which) {
        dup2(fd, which);
        close(fd);
    }
}

bool Kcp_StdHandleIsTerminal(int which) { return isatty(which) == 1; }

Kcp_Input Kcp_StdinKind()
{
    if (isatty(0) == 1) {
        return Kcp_Input::terminal;
    }
    struct stat status;
    if (fstat(0, &status) != 0 || S_ISCHR(status.st_mode)) {
        return Kcp_Input::device;
    }
    return Kcp_Input::stream;
}

void* Kcp_DuplicateStdHandle(int which)
{
    int fd = fcntl(which, F_DUPFD_CLOEXEC, 3);
    return fd == -1 ? nullptr : reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
}

namespace {
// Read by signal handlers: set once, before any handler that uses it.
volatile sig_atomic_t nullHandle = -1;

void PutNullOn(int fd)
{
    if (nullHandle != -1 && fd != nullHandle) {
        // dup2 may be interrupted only before it did anything.
        while (dup2(nullHandle, fd) == -1 && errno == EINTR) {
        }
    }
}
}  // namespace

bool Kcp_OpenNullHandle()
{
    if (nullHandle == -1) {
        // Numbered above the standard handles, so it never takes their place.
        int fd = open(Kcp_NullDevicePath(), O_RDWR | O_CLOEXEC);
        if (fd != -1 && fd < 3) {
            int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            close(fd);
            fd = high;
        }
        nullHandle = fd;
    }
    return nullHandle != -1;
}

void Kcp_NullStdHandle(int which)
{
    int errnoBefore = errno;
    PutNullOn(which);
    errno = errnoBefore;
}

void Kcp_NullHandle(void* handle)
{
    int errnoBefore = errno;
    PutNullOn(static_cast<int>(reinterpret_cast<std::intptr_t>(handle)));
    errno = errnoBefore;
}

bool Kcp_DisplayAvailable() { return Kcp_X11DisplayOpens(); }

const char* Kcp_StdinFileName() { return "/dev/stdin"; }

int Kcp_RealPath(const char* path, char* buffer, int size)
{
    if (size <= 0) {
        return -1;
    }
    buffer[0] = '\0';
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        return -1;
    }
    std::size_t length = std::strlen(resolved);
    int result = -1;
    if (length < static_cast<std::size_t>(size)) {
        std::memcpy(buffer, resolved, length + 1);
        result = static_cast<int>(length);
    }
    std::free(resolved);
    return result;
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

// ---- priority, signals, standard streams ---------------------------------

void Kcp_LowerPriority()
{
    // 19 is the weakest nice value. Linux keeps one per thread, so each
    // thread is moved; threads made later inherit it from their maker.
    constexpr int kLowestNice = 19;
    setpriority(PRIO_PROCESS, 0, kLowestNice);
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            char* end = nullptr;
            long thread = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0') {
                setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kLowestNice);
            }
        }
        closedir(tasks);
    }
}

namespace {

bool SetDisposition(int number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(number, &action, nullptr) == 0;
}

} // namespace

bool Kcp_CatchSignal(int number, void (*handler)(int)) { return SetDisposition(number, handler); }

// sigaction is async-signal-safe, so signal handlers may call this.
bool Kcp_IgnoreSignal(int number) { return SetDisposition(number, SIG_IGN); }

struct kcp_SavedSignal {
    int number;
    struct sigaction action;
};

kcp_SavedSignal* Kcp_SaveSignal(int number)
{
    kcp_SavedSignal* saved = new kcp_SavedSignal{number, {}};
    if (sigaction(number, nullptr, &saved->action) != 0) {
        delete saved;
        return nullptr;
    }
    return saved;
}

bool Kcp_SavedSignalIgnored(const kcp_SavedSignal* saved)
{
    return saved != nullptr && !(saved->action.sa_flags & SA_SIGINFO) &&
           saved->action.sa_handler == SIG_IGN;
}

void Kcp_RestoreSignal(kcp_SavedSignal* saved)
{
    if (saved != nullptr) {
        sigaction(saved->number, &saved->action, nullptr);
        delete saved;
    }
}

namespace {
int relayPipe[2] = {-1, -1};
void (*relayDeliver)() = nullptr;

void* RelayLoop(void*)
{
    char byte;
    for (;;) {
        ssize_t got = read(relayPipe[0], &byte, 1);
        if (got == 1) {
            relayDeliver();
        } else if (got == 0 || errno != EINTR) {
            return nullptr;
        }
    }
}
}  // namespace

bool Kcp_StartSignalRelay(void (*deliver)())
{
    if (relayDeliver != nullptr) {
        return true;
    }
    if (pipe2(relayPipe, O_CLOEXEC) != 0) {
        return false;
    }
    // A full pipe already holds a wake-up: the handler must never block.
    fcntl(relayPipe[1], F_SETFL, O_NONBLOCK);
    relayDeliver = deliver;
    // The thread blocks no signal that the interpreter's thread expects.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    bool started = pthread_create(&thread, nullptr, RelayLoop, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) {
        close(relayPipe[0]);
        close(relayPipe[1]);
        relayPipe[0] = relayPipe[1] = -1;
        relayDeliver = nullptr;
        return false;
    }
    pthread_detach(thread);
    return true;
}

void Kcp_RelaySignal()
{
    if (relayPipe[1] != -1) {
        const char byte = 1;
        ssize_t ignored = write(relayPipe[1], &byte, 1);
        (void)ignored;
    }
}

const char* Kcp_NullDevicePath() { return "/dev/null"; }

bool Kcp_ReopenStdStreams(const char* path)
{
    // freopen closes the old stream even when the new open fails, which
    // would leave the descriptor free for the next file opened; so try
    // both opens before touching any stream.
    int reading = open(path, O_RDONLY | O_CLOEXEC);
    int appending = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    bool usable = reading != -1 && appending != -1;
    if (reading != -1) {
        close(reading);
    }
    if (appending != -1) {
        close(appending);
    }
    if (!usable) {
        return false;
    }
    bool moved = std::freopen(path, "r", stdin) != nullptr;
    moved = std::freopen(path, "a", stdout) != nullptr && moved;
    moved = std::freopen(path, "a", stderr) != nullptr && moved;
    // A reopened stream is fully buffered; the error stream must stay
    // unbuffered so that what it says is out before anything goes wrong.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return moved;
}

// The C library here prints exponents as C99 has it.
void Kcp_UseStandardNumberTexts() {}

// ---- file locks -----------------------------------------------------------

// flock rather than fcntl record locks: those need write access for an
// exclusive lock and belong to the process instead of the open file.
// flock covers the whole file, the first byte included.
namespace {

bool Flock(void* handle, int operation)
{
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
    int result = 0;
    do {
        result = flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

bool Kcp_LockFirstByte(void* handle) { return Flock(handle, LOCK_EX | LOCK_NB); }

bool Kcp_UnlockFirstByte(void* handle) { return Flock(handle, LOCK_UN); }

// ---- error box and ending the process ------------------------------------

namespace {

// Writes all of text to fd, going on after short writes and signals.
void WriteAll(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

} // namespace

// The display's bell when there is one. Otherwise a bell only makes sense
// on a terminal; in a pipe or file it would be a stray byte in the log.
void Kcp_Beep()
{
    if (!Kcp_X11Beep() && isatty(STDERR_FILENO)) {
        WriteText(STDERR_FILENO, "\a");
    }
}

// The standard error stream always gets the text, so a terminal or a log
// keeps it; on a display a dialog shows it too and waits to be dismissed.
// Plain write(2) calls for the stream, as this runs inside a panic.
void Kcp_ShowErrorBox(const char* title, const char* text)
{
    WriteText(STDERR_FILENO, title);
    WriteText(STDERR_FILENO, "\n");
    WriteText(STDERR_FILENO, text);
    std::size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '\n') {
        WriteText(STDERR_FILENO, "\n");
    }
    Kcp_ShowErrorWindow(title, text);
}

void Kcp_ShowErrorWindow(const char* title, const char* text) { Kcp_X11ErrorBox(title, text); }

int Kcp_ModulePath(char* buffer, int size)
{
    if (size <= 0) {
        return -1;
    }
    buffer[0] = '\0';
    ssize_t length = readlink("/proc/self/exe", buffer, static_cast<std::size_t>(size));
    // readlink does not terminate the text, and a full buffer may hold a cut path.
    if (length < 0 || length >= size) {
        buffer[0] = '\0';
        return -1;
    }
    buffer[length] = '\0';
    return static_cast<int>(length);
}

int Kcp_LibraryPathOf(const void* address, char* buffer, int size)
{
    if (size <= 0) {
        return -1;
    }
    buffer[0] = '\0';
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return -1;
    }
    // The main program (the one the entry point lies in) has the name it
    // was started by, perhaps found on PATH: its file is the sure one.
    Dl_info main;
    const void* entry = reinterpret_cast<const void*>(getauxval(AT_ENTRY));
    if (dladdr(entry, &main) != 0 && main.dli_fbase == info.dli_fbase) {
        return Kcp_ModulePath(buffer, size);
    }
    return Kcp_RealPath(info.dli_fname, buffer, size);
}

namespace {

void* OpenLibrary(const char* path, int flags, char* error, int size)
{
    void* library = dlopen(path, flags);
    if (library == nullptr && size > 0) {
        const char* why = dlerror();
        std::snprintf(error, static_cast<std::size_t>(size), "%s", why != nullptr ? why : "");
    }
    return library;
}

}  // namespace

void* Kcp_OpenLibrary(const char* path, char* error, int size)
{
    return OpenLibrary(path, RTLD_NOW | RTLD_LOCAL, error, size);
}

namespace {

struct LoadedSearch {
    const char* name;
    std::string path;
};

// The loader would look for a library it has not mapped on the disk even
// when told not to load it; the list of mapped ones answers without that.
int MatchLoaded(struct dl_phdr_info* info, std::size_t, void* data)
{
    LoadedSearch* search = static_cast<LoadedSearch*>(data);
    const char* path = info->dlpi_name;
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash != nullptr ? slash + 1 : path, search->name) != 0) {
        return 0;
    }
    search->path = path;
    return 1;
}

}  // namespace

void* Kcp_OpenSystemLibrary(const char* name, bool loadedOnly, char* error, int size)
{
    const int flags = RTLD_NOW | RTLD_GLOBAL;
    if (!loadedOnly) {
        return OpenLibrary(name, flags, error, size);
    }
    LoadedSearch search{name, std::string()};
    if (dl_iterate_phdr(MatchLoaded, &search) == 0) {
        if (size > 0) {
            std::snprintf(error, static_cast<std::size_t>(size), "%s is not loaded", name);
        }
        return nullptr;
    }
    return OpenLibrary(search.path.c_str(), flags | RTLD_NOLOAD, error, size);
}

void* Kcp_LibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

void Kcp_ExitNow(int code) { _exit(code); }
