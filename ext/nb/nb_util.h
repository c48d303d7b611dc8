// nb_util.h -- small numeric and text routines of the Nb programming
// interface: degree cosine and sine, case-blind comparison, file names.
#ifndef NB_UTIL_H
#define NB_UTIL_H

#include <cstdio>

#include <tcl.h>

class Nb_DString;

// Cosine and sine of an angle in degrees. Whole degrees are reduced
// exactly before the conversion to radians, so multiples of 90 give exact
// 0 and +-1 and large angles keep their accuracy.
void Nb_CosSinDeg(double angle, double& cosine, double& sine);

// -1, 0 or 1 as a is below, equal to or above b with letters folded to
// lower case.
int Nb_StrCaseCmp(const char* a, const char* b);

// Expands a leading ~ and gives the platform's native form, in place. With
// no interpreter the global one is used; with none at all, or when the
// translation fails, the name is kept (a failure leaves its message in the
// interpreter's result).
void Nb_TranslateFileName(Tcl_Interp* interp, Nb_DString& name);
void Nb_TranslateFileName(Nb_DString& name);

// fopen of the translated name; null when it cannot be opened.
std::FILE* Nb_FOpen(const char* name, const char* mode);

#endif
