// hym_commands.h -- the hym package: the class command hym_scalar, which
// makes models, and the instance commands that drive them.
#ifndef HYM_COMMANDS_H
#define HYM_COMMANDS_H

#include <tcl.h>

// Needs packages Kc and Nb at 1.1 or a later 1.x; registers hym_scalar and
// provides hym 1.2.0.0. On failure the result and errorInfo say why.
extern "C" int Hym_Init(Tcl_Interp* interp);

// hym_scalar <class_proc> ?args?; the only class proc is New.
int Hym_ScalarCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);

// hym_scalar New var model ?-option value ...?: makes the model, names a new
// instance command "_<argv[0]><number>" after it, stores the name in var
// (resolved in the caller's scope) and returns it.
int Hym_ScalarNew(Tcl_Interp* interp, int argc, const char* argv[]);

// The instance command: ApplyH field, Sweep fields, GetIrrM, GetRevM, GetM,
// Clone ?varName?, Reset, Configure, Delete. Its client data is the model,
// which it owns.
// An object command, so that a field list reaches Sweep with its numbers.
int Hym_InstanceCmd(ClientData model, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// hym_traces ?on|off?: switches the models' stderr traces of the whole
// process (any boolean word is taken) and gives the state, "on" or "off".
int Hym_TracesCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);

// Destroys the instance command's model.
void Hym_InstanceDeleteProc(ClientData model);

// Renames the command called name to {} at global level, which
// destroys its model; gives the rename's status and result.
int Hym_DeleteInstance(Tcl_Interp* interp, const char* name);

// The "%.17g" text of value, in buffer (at least Hym_NumberSize bytes).
constexpr int Hym_NumberSize = 32;
char* Hym_FormatNumber(char* buffer, double value);

#endif
