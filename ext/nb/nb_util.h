// nb_util.h -- small routines of the Nb programming interface: file names;
// degree cosine and sine and case-blind comparison (nb_math.h).
#ifndef NB_UTIL_H
#define NB_UTIL_H

#include <cstdio>

#include <tcl.h>

#include "nb_math.h"

class Nb_DString;

// Expands a leading ~ and gives the platform's native form, in place. With
// no interpreter the global one is used; with none at all, or when the
// translation fails, the name is kept (a failure leaves its message in the
// interpreter's result).
void Nb_TranslateFileName(Tcl_Interp* interp, Nb_DString& name);
void Nb_TranslateFileName(Nb_DString& name);

// fopen of the translated name; null when it cannot be opened.
std::FILE* Nb_FOpen(const char* name, const char* mode);

#endif
