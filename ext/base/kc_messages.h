// kc_messages.h -- class-tagged error, warning, note and debug reports.
//
// A reporting class keeps one ClassDoc; its reports get a fixed heading
// (class, method, file, line, revision, maintainer) and reach the script
// library's "Kc_Log Log" through TkMessage.  While no global interpreter
// exists, messages are kept in a backlog that a fatal report prints to
// stderr, followed by "FATAL ERROR", before the process ends.
#ifndef KC_MESSAGES_H
#define KC_MESSAGES_H

struct Tcl_Interp;

// Documentation record of a reporting class.  The texts must live as long
// as the program (literals); the record copies and owns nothing.  The
// constructor is constexpr so that static records are ready before any
// other static object can report.
struct ClassDoc {
    constexpr ClassDoc(const char* classname_, const char* maintainer_,
                       const char* revision_, const char* revdate_)
        : classname(classname_), maintainer(maintainer_), revision(revision_),
          revdate(revdate_)
    {
    }

    const char* classname;
    const char* maintainer;
    const char* revision;
    const char* revdate;
};

// The maintainer text that every reporting class of the system names.
inline constexpr char kc_class_maintainer[] = "KORVA maintainers";

// Level of a message; its log type word is "debug", "info", "warning" or
// "panic".  Other values can be passed to TkMessage and are logged as a
// panic naming the value.
enum class MessageType : unsigned int {
    Debug = 0,
    Info = 1,
    Warning = 2,
    Panic = 3,
};

// Room for one message, heading included; longer messages are cut to
// kc_message_max characters.
constexpr int kc_message_buffer_size = 4096;
constexpr int kc_message_max = kc_message_buffer_size - 1;

// Class-tagged reports.  method names the reporting method, such as
// "Dup(const char *)"; file and line name the reporting code.
[[noreturn]] void FatalError(int exitcode, const char* method, const ClassDoc& doc,
                             const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
int NonFatalError(const char* method, const ClassDoc& doc, const char* file, int line,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));
int ClassMessage(const char* method, const ClassDoc& doc, const char* file, int line,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));
int ClassDebugInfo(const char* method, const ClassDoc& doc, const char* file, int line,
                   const char* format, ...) __attribute__((format(printf, 5, 6)));

// Untagged reports: the formatted text alone.
[[noreturn]] void PlainError(int exitcode, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int PlainWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
int PlainInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands message (not formatted again) to "Kc_Log Log <message> <type>" in
// the global interpreter and gives Kc_Log's result read as atoi does.  With
// no global interpreter the command line goes to the backlog and -1 comes
// back; a Panic then prints the backlog and ends with exitcode instead.
int TkMessage(MessageType type, const char* message, int exitcode);

// Evaluates "Kc_Log Log <result> <type>" with the interpreter's result as
// one word; the outcome is not looked at.
void Kc_LogResult(Tcl_Interp* interp, const char* type);

#endif
