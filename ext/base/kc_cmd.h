// kc_cmd.h -- the command toolkit every package uses: argument checks with
// their usage texts, setting a text or number result, error results, the
// failure of a package's initialisation, registering a command, evaluating
// a command built as a list, and evaluating while the interpreter's result
// and error state are kept.
#ifndef KC_CMD_H
#define KC_CMD_H

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>

#include <tcl.h>

// The packages are linked into the shell, and also built as one library
// that any Tcl 8.6 loads (KORVA_LOADABLE_PACKAGE), which reaches Tcl
// through its stubs: each package's initialisation sets them up first.
// False, with the reason in the result, when the interpreter cannot serve.
inline bool Kc_InitTclStubs(Tcl_Interp* interp)
{
#ifdef USE_TCL_STUBS
    return Tcl_InitStubs(interp, "8.6", 0) != nullptr;
#else
    (void)interp;
    return true;
#endif
}

// Through the stubs table Tcl_Exit and Tcl_Panic are not declared as never
// returning, though they never return; this tells the compiler so.
[[noreturn]] inline void Kc_NotReached()
{
    std::abort();
}

// Appends the texts to the result and gives TCL_ERROR:
//   return Kc_Error(interp, "unknown method: ", argv[1]);
template <class... Texts>
int Kc_Error(Tcl_Interp* interp, const Texts*... texts)
{
    Tcl_AppendResult(interp, static_cast<const char*>(texts)..., static_cast<char*>(nullptr));
    return TCL_ERROR;
}

// True when the command got exactly count arguments after its name;
// otherwise the result reads "<name> must be called with <takes>", as in
// Kc_ArgCountIs(interp, argc, argv, 1, "1 argument: signal").
bool Kc_ArgCountIs(Tcl_Interp* interp, int argc, const char* argv[], int count,
                   const char* takes);

// "wrong # args: should be \"<usage>\"" in the result; gives TCL_ERROR.
// The usage is given as pieces, joined with no separator.
template <class... Pieces>
int Kc_WrongArgs(Tcl_Interp* interp, const Pieces*... usage)
{
    return Kc_Error(interp, "wrong # args: should be \"", usage..., "\"");
}

// One row of a command's table of subcommands (methods, class procs): the
// name a script gives; the procedure that serves it, of the command's own
// kind (Tcl_ObjCmdProc or Tcl_CmdProc); the words it takes, the command word
// and the name included (most -1: no limit); and the usage after the name.
// A table is a static array that ends with a row without a name.
template <class Proc>
struct Kc_Subcommand {
    const char* name;
    Proc* proc;
    int least;
    int most;
    const char* usage;
};

// The row of table that word names exactly (no abbreviation names one), or
// nullptr. The word keeps the row's index for its next lookup.
template <class Proc>
const Kc_Subcommand<Proc>* Kc_FindSubcommand(Tcl_Obj* word, const Kc_Subcommand<Proc>* table)
{
    int index = 0;
    if (Tcl_GetIndexFromObjStruct(nullptr, word, table, sizeof(*table), "", TCL_EXACT, &index) !=
        TCL_OK) {
        return nullptr;
    }
    return &table[index];
}

// The row's procedure when the command got a number of words it takes;
// otherwise "wrong # args: should be "<command> <name><usage>"".
template <class Proc, class Word>
int Kc_CallSubcommand(const Kc_Subcommand<Proc>& row, ClientData data, Tcl_Interp* interp,
                      int count, Word* words)
{
    if (count < row.least || (row.most >= 0 && count > row.most)) {
        const char* command = nullptr;
        if constexpr (std::is_same_v<std::remove_const_t<Word>, Tcl_Obj*>) {
            command = Tcl_GetString(words[0]);
        } else {
            command = words[0];
        }
        return Kc_WrongArgs(interp, command, " ", row.name, row.usage);
    }
    return row.proc(data, interp, count, words);
}

// One row of a command's table of options: the name the word is matched
// with, and what the command does with the value: a procedure, or which of
// its settings the value is. A table ends with a row without a name.
template <class Action>
struct Kc_Option {
    const char* name;
    Action action;
};

// The row of an option table named word exactly, or nullptr.
template <class Action>
const Kc_Option<Action>* Kc_FindOption(const char* word, const Kc_Option<Action>* table)
{
    for (const Kc_Option<Action>* row = table; row->name != nullptr; ++row) {
        if (std::strcmp(word, row->name) == 0) {
            return row;
        }
    }
    return nullptr;
}

// The names of a table of subcommands or options as a message lists them:
// "A, B or C".
template <class Row>
std::string Kc_TableNames(const Row* table)
{
    std::string names;
    for (const Row* row = table; row->name != nullptr; ++row) {
        names += (row == table ? "" : row[1].name == nullptr ? " or " : ", ");
        names += row->name;
    }
    return names;
}

// The result becomes the texts joined; gives TCL_OK.
template <class... Texts>
int Kc_SetResult(Tcl_Interp* interp, const Texts*... texts)
{
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, static_cast<const char*>(texts)..., static_cast<char*>(nullptr));
    return TCL_OK;
}

// The result becomes value as "%d" or "%.17g" write it; gives TCL_OK.
int Kc_SetIntResult(Tcl_Interp* interp, long long value);
int Kc_SetRealResult(Tcl_Interp* interp, double value);

// Room for any double as "%.17g" writes it, and its NUL.
inline constexpr int Kc_RealTextSize = 32;

// value as "%.17g" writes it, into text; gives text.
char* Kc_FormatReal(char* text, double value);

// A package's initialisation gives up: needs (the line naming the package
// it lacks), when given, goes after the result, and where (such as
// "\n    (in Nb_Init())") into the error information; gives TCL_ERROR.
int Kc_InitFailed(Tcl_Interp* interp, const char* where, const char* needs = nullptr);

// Creates a string-argument command with no client data. On refusal the
// result reads "Unable to register command -><name><- with Tcl interpreter"
// and TCL_ERROR is returned.
int Kc_RegisterCommand(Tcl_Interp* interp, const char* name, Tcl_CmdProc* proc);

// Evaluates the command whose words are given, each quoted as a list
// element, with Tcl_EvalEx's flags (TCL_EVAL_GLOBAL: at the global level);
// gives its completion code and leaves its result.
int Kc_EvalList(Tcl_Interp* interp, int flags, std::initializer_list<const char*> words);

// Evaluates script with Tcl_EvalEx's flags and hands its completion code
// and result text to use, then gives the interpreter back the result and
// error state it had before: for work done in the middle of a command
// whose result must survive. Gives the completion code.
template <class Use>
int Kc_EvalKeepingState(Tcl_Interp* interp, const char* script, int flags, Use&& use)
{
    Tcl_Preserve(interp);
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    int code = Tcl_EvalEx(interp, script, -1, flags);
    use(code, Tcl_GetStringResult(interp));
    Tcl_RestoreInterpState(interp, saved);
    Tcl_Release(interp);
    return code;
}

#endif
