// kc_libscripts.h -- the script procedures that find and source a package's
// initialisation script. Kc_Init defines them in each interpreter, in the
// order of Kc_LibraryScripts, before it sources kc.tcl with Kc_InitScript.
#ifndef KC_LIBSCRIPTS_H
#define KC_LIBSCRIPTS_H

// One "proc" definition each.
extern const char* const Kc_DirectPathnameScript;
extern const char* const Kc_AppendUniqueReadableDirectoryScript;
extern const char* const Kc_ScriptPathScript;
extern const char* const Kc_InitScriptScript;

// The four definitions in the order they must be evaluated (each uses only
// procedures defined before it); Kc_LibraryScriptCount entries.
extern const char* const Kc_LibraryScripts[];
extern const int Kc_LibraryScriptCount;

#endif
