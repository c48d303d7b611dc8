// kc_tkoptions.h -- reshaping of the script-visible command line before the
// toolkit starts: the program's own -tk switch, and the split between the
// toolkit's standard options and the application's arguments. A "--" ends
// option handling in both: what follows it belongs to the application.
#ifndef KC_TKOPTIONS_H
#define KC_TKOPTIONS_H

#include <tcl.h>

// Takes every "-tk <value>" pair before "--" out of the global argv, sets
// the toolkit flag to the value as atoi reads it (the last pair wins), and
// rewrites argv in canonical list form and argc to match. A missing or
// malformed argv is left alone.
void Kc_TakeTkSwitch(Tcl_Interp* interp);

// Splits the list text args (null counts as empty) into the toolkit's
// options with their values and the application's arguments, each in its
// original order. Gives TCL_OK with two Tcl_Merge texts that the caller
// releases with Tcl_Free; gives TCL_ERROR, with the list parser's message in
// the result and nothing handed back, when args is not a well-formed list.
int Kc_SplitTkOptions(Tcl_Interp* interp, const char* args, char** tkList, int* tkCount,
                      char** appList, int* appCount);

// Sets the global argv to the list text and argc to count in decimal.
void Kc_SetArgvVariables(Tcl_Interp* interp, const char* list, int count);

// What the options of a command line (the words after the program's path)
// ask for, read before any interpreter exists, by the same rules as the
// -tk switch and the toolkit split: values of -tk and of toolkit options,
// and the words after "--", are not options.
struct Kc_OptionScan {
    const char* information = nullptr; // the first "-help" or "-version", if any
    bool tkGiven = false;              // whether a -tk pair is among them
    int tkSwitch = 0;                  // the value of the last -tk pair
    bool displayGiven = false;         // whether -display is among the toolkit options
    bool consoleGiven = false;         // whether "-console" is among them
};
Kc_OptionScan Kc_ScanOptions(int count, const char* const words[]);

#endif
