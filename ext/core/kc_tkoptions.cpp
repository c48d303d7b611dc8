// kc_tkoptions.cpp -- the -tk switch and the toolkit option split.
#include "kc_tkoptions.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kc_init.h"
#include "kc_scratch.h"
#include "nb_atof.h"

namespace {

const char kArgvName[] = "argv";
const char kArgcName[] = "argc";
const char kTkSwitch[] = "-tk";
const char kEndOfOptions[] = "--";
const char kDisplayOption[] = "-display";
const char kHelpOption[] = "-help";
const char kVersionOption[] = "-version";
const char kConsoleOption[] = "-console";

// The toolkit's standard options: name, argument names, description. The
// number of argument names is the number of values an option takes.
const char kTkOptionTable[] =
    "{-colormap window {Specify \"new\" to use private colormap}} "
    "{-display display {Display to use}} "
    "{-geometry geometry {Initial geometry for window}} "
    "{-name name {Name to use for application}} "
    "{-sync {} {Use synchronous mode for display server}} "
    "{-visual visual {Visual for main window}} "
    "{-use id {Id of window in which to embed application}}";

const char kBadTableText[] = "Malformed toolkit option table in Kc_SplitTkOptions";

// Owns the array that Tcl_SplitList hands out.
class SplitWords {
public:
    SplitWords() = default;
    SplitWords(const SplitWords&) = delete;
    SplitWords& operator=(const SplitWords&) = delete;
    ~SplitWords() { Release(); }

    // interp may be null when no message is wanted.
    int Split(Tcl_Interp* interp, const char* list)
    {
        Release();
        return Tcl_SplitList(interp, list, &count, &items);
    }

    int count = 0;
    const char** items = nullptr;

private:
    void Release()
    {
        if (items != nullptr) {
            Tcl_Free(reinterpret_cast<char*>(items));
        }
        items = nullptr;
        count = 0;
    }
};

struct TkOption {
    std::string name;
    int valueCount;
};

std::vector<TkOption> ParseOptionTable()
{
    SplitWords entries;
    if (entries.Split(nullptr, kTkOptionTable) != TCL_OK) {
        Tcl_Panic("%s", kBadTableText);
    }
    std::vector<TkOption> table;
    table.reserve(static_cast<std::size_t>(entries.count));
    for (int i = 0; i < entries.count; ++i) {
        SplitWords fields;
        SplitWords values;
        if (fields.Split(nullptr, entries.items[i]) != TCL_OK || fields.count != 3
            || values.Split(nullptr, fields.items[1]) != TCL_OK) {
            Tcl_Panic("%s", kBadTableText);
        }
        table.push_back({fields.items[0], values.count});
    }
    return table;
}

const TkOption* FindOption(const std::vector<TkOption>& table, const char* word)
{
    for (const TkOption& option : table) {
        if (option.name == word) {
            return &option;
        }
    }
    return nullptr;
}

constexpr int kNoTkSwitch = INT_MIN;

// Removes every "-tk <value>" pair before "--" from words; gives the value
// of the last one as atoi reads it, or kNoTkSwitch when there is none.
int TakeTkPairs(std::vector<const char*>& words)
{
    int value = kNoTkSwitch;
    std::size_t i = 0;
    while (i < words.size() && std::strcmp(words[i], kEndOfOptions) != 0) {
        if (std::strcmp(words[i], kTkSwitch) == 0 && i + 1 < words.size()) {
            value = Nb_Atoi(words[i + 1]);
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                        words.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        } else {
            ++i;
        }
    }
    return value;
}

// Walks words as the split does: calls onOption for each toolkit option
// with the values it takes, and onOther for each other word ("--" and
// what follows it included).
template <class OnOption, class OnOther>
void WalkOptions(const std::vector<TkOption>& table, int count, const char* const words[],
                 OnOption onOption, OnOther onOther)
{
    bool optionsEnded = false;
    int i = 0;
    while (i < count) {
        const char* word = words[i++];
        const TkOption* option = nullptr;
        if (!optionsEnded) {
            if (std::strcmp(word, kEndOfOptions) == 0) {
                optionsEnded = true;
            } else {
                option = FindOption(table, word);
            }
        }
        if (option == nullptr) {
            onOther(word, optionsEnded);
            continue;
        }
        // An option at the very end keeps only the values that exist; the
        // toolkit then reports the missing one itself.
        int first = i;
        while (i < count && i - first < option->valueCount) {
            ++i;
        }
        onOption(word, words + first, i - first);
    }
}

char* MergeWords(const std::vector<const char*>& words, int* count)
{
    *count = static_cast<int>(words.size());
    return Tcl_Merge(*count, words.data());
}

}  // namespace

void Kc_SetArgvVariables(Tcl_Interp* interp, const char* list, int count)
{
    char countText[32];
    Kc_Snprintf(countText, sizeof countText, "%d", count);
    Kc_AutoBuf name(kArgvName);
    Tcl_SetVar(interp, name, list, TCL_GLOBAL_ONLY);
    name.Dup(kArgcName);
    Tcl_SetVar(interp, name, countText, TCL_GLOBAL_ONLY);
}

void Kc_TakeTkSwitch(Tcl_Interp* interp)
{
    Kc_AutoBuf name(kArgvName);
    const char* argv = Tcl_GetVar(interp, name, TCL_GLOBAL_ONLY);
    if (argv == nullptr) {
        return;
    }
    SplitWords words;
    if (words.Split(nullptr, argv) != TCL_OK) {
        return;
    }
    std::vector<const char*> kept(words.items, words.items + words.count);
    int value = TakeTkPairs(kept);
    if (value != kNoTkSwitch) {
        Kc_SetLoadTk(value);
    }
    int count = 0;
    char* list = MergeWords(kept, &count);
    Kc_SetArgvVariables(interp, list, count);
    Tcl_Free(list);
}

int Kc_SplitTkOptions(Tcl_Interp* interp, const char* args, char** tkList, int* tkCount,
                      char** appList, int* appCount)
{
    const std::vector<TkOption> table = ParseOptionTable();
    SplitWords words;
    if (args != nullptr && words.Split(interp, args) != TCL_OK) {
        return TCL_ERROR;
    }
    std::vector<const char*> tk;
    std::vector<const char*> app;
    tk.reserve(static_cast<std::size_t>(words.count));
    app.reserve(static_cast<std::size_t>(words.count));
    WalkOptions(
        table, words.count, words.items,
        [&tk](const char* option, const char* const* values, int valueCount) {
            tk.push_back(option);
            tk.insert(tk.end(), values, values + valueCount);
        },
        [&app](const char* word, bool) { app.push_back(word); });
    *tkList = MergeWords(tk, tkCount);
    *appList = MergeWords(app, appCount);
    return TCL_OK;
}

Kc_OptionScan Kc_ScanOptions(int count, const char* const words[])
{
    Kc_OptionScan scan;
    std::vector<const char*> rest(words, words + count);
    int value = TakeTkPairs(rest);
    scan.tkGiven = value != kNoTkSwitch;
    scan.tkSwitch = scan.tkGiven ? value : 0;
    const std::vector<TkOption> table = ParseOptionTable();
    WalkOptions(
        table, static_cast<int>(rest.size()), rest.data(),
        [&scan](const char* option, const char* const*, int) {
            if (std::strcmp(option, kDisplayOption) == 0) {
                scan.displayGiven = true;
            }
        },
        [&scan](const char* word, bool optionsEnded) {
            if (!optionsEnded && std::strcmp(word, kConsoleOption) == 0) {
                scan.consoleGiven = true;
            }
            if (!optionsEnded && scan.information == nullptr &&
                (std::strcmp(word, kHelpOption) == 0 || std::strcmp(word, kVersionOption) == 0)) {
                scan.information = word;
            }
        });
    return scan;
}
