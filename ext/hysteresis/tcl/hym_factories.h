// hym_factories.h -- make a model from the options of "hym_scalar New".
//
// argv is the whole command: argv[0] the command, argv[1] "New", argv[2]
// the variable, argv[3] the model name; options start at argv[4]. On a
// bad option the message is appended to the interpreter's result and
// null is returned; on lack of memory null is returned with no message.
#ifndef HYM_FACTORIES_H
#define HYM_FACTORIES_H

#include <tcl.h>

class hym_ScalarPreisach;
struct hym_ModelDescriptor;

// The model of the descriptor, with the options its row lists.
hym_ScalarPreisach* Hym_NewModel(const hym_ModelDescriptor& model, Tcl_Interp* interp, int argc,
                                 const char* argv[]);

hym_ScalarPreisach* Hym_NewCpm(Tcl_Interp* interp, int argc, const char* argv[]);
hym_ScalarPreisach* Hym_NewCmh(Tcl_Interp* interp, int argc, const char* argv[]);
hym_ScalarPreisach* Hym_NewDok(Tcl_Interp* interp, int argc, const char* argv[]);

#endif
