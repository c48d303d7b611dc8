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
    std::size_t i = 0;
    while (i < kept.size() && std::strcmp(kept[i], kEndOfOptions) != 0) {
        if (std::strcmp(kept[i], kTkSwitch) == 0 && i + 1 < kept.size()) {
            Kc_SetLoadTk(Nb_Atoi(kept[i + 1]));
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i),
                       kept.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        } else {
            ++i;
        }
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
    bool optionsEnded = false;
    int i = 0;
    while (i < words.count) {
        const char* word = words.items[i++];
        const TkOption* option = nullptr;
        if (!optionsEnded) {
            if (std::strcmp(word, kEndOfOptions) == 0) {
                optionsEnded = true;
            } else {
                option = FindOption(table, word);
            }
        }
        if (option == nullptr) {
            app.push_back(word);
            continue;
        }
        tk.push_back(word);
        // An option at the very end keeps only the values that exist; the
        // toolkit then reports the missing one itself.
        for (int taken = 0; taken < option->valueCount && i < words.count; ++taken) {
            tk.push_back(words.items[i++]);
        }
    }
    *tkList = MergeWords(tk, tkCount);
    *appList = MergeWords(app, appCount);
    return TCL_OK;
}
