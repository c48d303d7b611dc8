// kc_messages.cpp -- the report functions, TkMessage and the backlog.
//
// The log command is built as a proper list, so a message is always
// exactly one word of it: braces, brackets and dollar signs in a message
// are never run as script.
#include "kc_messages.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <tcl.h>

#include "kc_cmd.h"
#include "kc_state.h"
#include "kc_scratch.h"
#include "nb_dstring.h"
#include "nb_atof.h"

namespace {

const char fatal_heading[] =
    "Fatal error occurred in %s::%s (File %s, line %d)\n"
    "Class revision/date: %s/%s\nClass maintainer: %s\nERROR: ";
const char nonfatal_heading[] =
    "Nonfatal error occurred in %s::%s (File %s, line %d)\n"
    "Class revision/date: %s/%s\nClass maintainer: %s\nWARNING: ";
const char message_heading[] =
    "Message from %s::%s (File %s, line %d)\n"
    "Class revision/date: %s/%s\nClass maintainer: %s\n\n";
const char debug_heading[] =
    "Debug info from %s::%s (File %s, line %d)\n"
    "Class revision/date: %s/%s\nClass maintainer: %s\n\n";

const char log_command[] = "Kc_Log";
const char log_subcommand[] = "Log";
// Log type words, indexed by MessageType.
const char* const log_types[] = {"debug", "info", "warning", "panic"};
const char unknown_type_prefix[] =
    "Unknown MessageType (%d) detected in TkMessage(); Associated message: ";
const char fatal_output_format[] = "%s\nFATAL ERROR\n";

char messageBuffer[kc_message_buffer_size];

// Created on first use rather than at load, so that a report made while
// other files' static objects are being built still finds it.
Nb_DString& MessageBacklog()
{
    static Nb_DString backlog;
    return backlog;
}

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// Formats into messageBuffer from offset used on; vsnprintf cuts the text
// at the buffer's end.
void FormatAt(std::size_t used, const char* format, std::va_list arguments)
{
    if (std::vsnprintf(messageBuffer + used, sizeof messageBuffer - used, Text(format),
                       arguments) < 0) {
        // An encoding error leaves the output undefined: drop it.
        messageBuffer[used] = '\0';
    }
}

// The heading of a class-tagged report followed by the caller's message.
void FormatTagged(const char* heading, const char* method, const ClassDoc& doc,
                  const char* file, int line, const char* format, std::va_list arguments)
{
    int written = std::snprintf(messageBuffer, sizeof messageBuffer, heading,
                                Text(doc.classname), Text(method), Text(file), line,
                                Text(doc.revision), Text(doc.revdate), Text(doc.maintainer));
    std::size_t used = 0;
    if (written > 0) {
        used = static_cast<std::size_t>(written);
        if (used > static_cast<std::size_t>(kc_message_max)) {
            used = static_cast<std::size_t>(kc_message_max);
        }
    }
    FormatAt(used, format, arguments);
}

// Runs the log command, keeping the interpreter's result and error state
// as they were: a report made in the middle of a command must not replace
// what that command is building.
int Evaluate(Tcl_Interp* interp, Tcl_DString* command)
{
    int result = 0;
    // The status is of no interest: a failed log command is ignored.
    Kc_EvalKeepingState(interp, Tcl_DStringValue(command), 0,
                        [&result](int, const char* text) { result = Nb_Atoi(text); });
    return result;
}

[[noreturn]] void PrintBacklogAndExit(int exitcode)
{
    // A copy, so that nothing done on the way out can change what is printed.
    Nb_DString backlog(MessageBacklog());
    std::fprintf(stderr, fatal_output_format, backlog.GetStr());
    std::fflush(stderr);
    Tcl_Exit(exitcode);
    Kc_NotReached();
}

}  // namespace

void Kc_LogResult(Tcl_Interp* interp, const char* type)
{
    Kc_EvalList(interp, 0, {log_command, log_subcommand, Tcl_GetStringResult(interp), type});
}

int TkMessage(MessageType type, const char* message, int exitcode)
{
    message = Text(message);
    unsigned int code = static_cast<unsigned int>(type);
    bool known = code <= static_cast<unsigned int>(MessageType::Panic);

    Tcl_DString command;
    Tcl_DStringInit(&command);
    Tcl_DStringAppendElement(&command, log_command);
    Tcl_DStringAppendElement(&command, log_subcommand);
    if (known) {
        Tcl_DStringAppendElement(&command, message);
        Tcl_DStringAppendElement(&command, log_types[code]);
    } else {
        char prefix[sizeof unknown_type_prefix + 16];
        Kc_Snprintf(prefix, sizeof prefix, unknown_type_prefix, static_cast<int>(code));
        Tcl_DString text;
        Tcl_DStringInit(&text);
        Tcl_DStringAppend(&text, prefix, -1);
        Tcl_DStringAppend(&text, message, -1);
        Tcl_DStringAppendElement(&command, Tcl_DStringValue(&text));
        Tcl_DStringFree(&text);
        Tcl_DStringAppendElement(&command, log_types[static_cast<unsigned int>(MessageType::Panic)]);
    }

    int result = -1;
    if (Tcl_Interp* interp = Kc_GlobalInterpreter()) {
        result = Evaluate(interp, &command);
    } else {
        // Each entry is the whole command line that would have run, so
        // that the printed backlog reads one entry per line.
        Tcl_DStringAppend(&command, "\n", 1);
        MessageBacklog().Append(Tcl_DStringValue(&command), 0);
        if (type == MessageType::Panic) {
            Tcl_DStringFree(&command);
            PrintBacklogAndExit(exitcode);
        }
    }
    Tcl_DStringFree(&command);
    return result;
}

void FatalError(int exitcode, const char* method, const ClassDoc& doc, const char* file,
                int line, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    FormatTagged(fatal_heading, method, doc, file, line, format, arguments);
    va_end(arguments);
    TkMessage(MessageType::Panic, messageBuffer, exitcode);
    Tcl_Exit(1);
    Kc_NotReached();
}

int NonFatalError(const char* method, const ClassDoc& doc, const char* file, int line,
                  const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    FormatTagged(nonfatal_heading, method, doc, file, line, format, arguments);
    va_end(arguments);
    return TkMessage(MessageType::Warning, messageBuffer, 0);
}

int ClassMessage(const char* method, const ClassDoc& doc, const char* file, int line,
                 const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    FormatTagged(message_heading, method, doc, file, line, format, arguments);
    va_end(arguments);
    return TkMessage(MessageType::Info, messageBuffer, 0);
}

int ClassDebugInfo(const char* method, const ClassDoc& doc, const char* file, int line,
                   const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    FormatTagged(debug_heading, method, doc, file, line, format, arguments);
    va_end(arguments);
    return TkMessage(MessageType::Debug, messageBuffer, 0);
}

void PlainError(int exitcode, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    FormatAt(0, format, arguments);
    va_end(arguments);
    TkMessage(MessageType::Panic, messageBuffer, exitcode);
    Tcl_Exit(1);
    Kc_NotReached();
}

int PlainWarning(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    FormatAt(0, format, arguments);
    va_end(arguments);
    return TkMessage(MessageType::Warning, messageBuffer, 0);
}

int PlainInfo(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    FormatAt(0, format, arguments);
    va_end(arguments);
    return TkMessage(MessageType::Info, messageBuffer, 0);
}
