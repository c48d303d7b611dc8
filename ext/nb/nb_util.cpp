// nb_util.cpp -- Nb_TranslateFileName and Nb_FOpen.
#include "nb_util.h"

#include "kc_state.h"
#include "kc_scratch.h"
#include "nb_dstring.h"

// Rewrites a file name in place as Tcl translates it, and opens files under such names. The name
// stays unchanged when neither a given nor a global interpreter exists, or when the translation
// fails.
void Nb_TranslateFileName(Tcl_Interp* interp, Nb_DString& name)
{
    if (interp == nullptr) {
        interp = Kc_GlobalInterpreter();
        if (interp == nullptr) {
            return;
        }
    }
    Kc_AutoBuf original(name.GetStr());
    Tcl_DString native;
    Tcl_DStringInit(&native);
    const char* translated = Tcl_TranslateFileName(interp, original, &native);
    if (translated != nullptr) {
        name.Dup(translated);
    }
    // Safe on the initialised string when the translation gave nothing.
    Tcl_DStringFree(&native);
}

void Nb_TranslateFileName(Nb_DString& name) { Nb_TranslateFileName(nullptr, name); }

std::FILE* Nb_FOpen(const char* name, const char* mode)
{
    Nb_DString path(name);
    // If no translation is possible, fopen gets the name as given.
    Nb_TranslateFileName(path);
    return std::fopen(path.GetStr(), mode);
}
