// hym_factories.cpp -- option parsing shared by every model's factory: the
// options are those the model's descriptor lists.
#include "hym_factories.h"

#include <memory>
#include <string>

#include "hym_cmh.h"
#include "hym_cpm.h"
#include "hym_dok.h"
#include "hym_models.h"
#include "kc_cmd.h"
#include "nb_atof.h"

namespace {

// Turns the option words of hym_scalar New into a finished model. Hym_NewCpm, Hym_NewCmh and
// Hym_NewDok differ just in the descriptor they pass to Hym_NewModel, which builds a lookup table
// from that descriptor and copies its defaults. ParseOptions then overwrites the copy, one option
// and value at a time, before Hym_MakeModel gets it. A fault leaves its message in the
// interpreter's result and ends in a null pointer.
const char msgExpectedOption[] = "expected option but got \"";
const char msgUnknownOption[] = "unknown option \"";
const char msgQuote[] = "\"";
const char msgValueFor[] = "value for \"-";
const char msgMissing[] = "\" missing";
const char optIntegration[] = "integration";

// One option a script may give, named without its dash: a number (option)
// or the integration rule (Count).
using Option = Kc_Option<hym_Option>;

// Reads argv[4..argc-1] into p; an option's first character picks the
// group it is compared with, an exact name its value.
int ParseOptions(Tcl_Interp* interp, int argc, const char* argv[], const Option* table,
                 hym_Parameters& p, hym_ParameterTexts& texts)
{
    for (int i = 4; i < argc; ++i) {
        if (argv[i][0] != '-') {
            Tcl_AppendResult(interp, msgExpectedOption, argv[i], msgQuote, nullptr);
            return TCL_ERROR;
        }
        const char* name = argv[i] + 1;
        bool known = false;
        // The name[0] test makes a bare "-" an unknown option, since its name is empty.
        for (const Option* row = table; row->name != nullptr && !known; ++row) {
            known = name[0] != '\0' && row->name[0] == name[0];
        }
        if (!known) {
            Tcl_AppendResult(interp, msgUnknownOption, name, msgQuote, nullptr);
            return TCL_ERROR;
        }
        // A word of the group that names no option is skipped.
        const Option* found = Kc_FindOption(name, table);
        if (found == nullptr) {
            continue;
        }
        // Steps on to the value. With argc 5 and an option in argv[4], i becomes 5 and the value
        // is missing.
        if (++i == argc) {
            Tcl_AppendResult(interp, msgValueFor, name, msgMissing, nullptr);
            return TCL_ERROR;
        }
        std::string fault;
        // Count is no number option: in this table it marks the integration row, whose value is a
        // rule's name.
        if (found->action == hym_Option::Count) {
            fault = Hym_CheckIntegration(argv[i], &p.integration);
        } else {
            double value = Nb_Atof(argv[i]);
            fault = Hym_CheckValue(found->action, value, argv[i]);
            // Stored even when fault is set, which does no harm because the caller drops p on an
            // error.
            Hym_ParameterValue(p, found->action) = value;
            texts.text[static_cast<int>(found->action)] = argv[i];
        }
        if (!fault.empty()) {
            Tcl_AppendResult(interp, fault.c_str(), nullptr);
            return TCL_ERROR;
        }
    }
    return TCL_OK;
}

}  // namespace

hym_ScalarPreisach* Hym_NewModel(const hym_ModelDescriptor& model, Tcl_Interp* interp, int argc,
                                 const char* argv[])
{
    // Room for each option once, the integration row and the closing null row, so a descriptor
    // must not list an option twice.
    Option table[static_cast<int>(hym_Option::Count) + 2];
    int count = 0;
    for (const hym_Option* o = model.options; *o != hym_Option::Count; ++o) {
        table[count++] = {Hym_OptionName(*o), *o};
    }
    if (model.integration) {
        table[count++] = {optIntegration, hym_Option::Count};
    }
    table[count] = {nullptr, hym_Option::Count};
    // A copy, so options not given keep the model's defaults and the shared descriptor stays
    // unchanged.
    hym_Parameters p = model.defaults;
    hym_ParameterTexts texts;
    if (ParseOptions(interp, argc, argv, table, p, texts) != TCL_OK) {
        return nullptr;
    }
    std::string message;
    std::unique_ptr<hym_ScalarPreisach> made = Hym_MakeModel(model, p, &message, &texts);
    if (!message.empty()) {
        Tcl_AppendResult(interp, message.c_str(), nullptr);
    }
    // The caller takes over ownership; an empty pointer is released as null.
    return made.release();
}

hym_ScalarPreisach* Hym_NewCpm(Tcl_Interp* interp, int argc, const char* argv[])
{
    return Hym_NewModel(hym_CpmModel, interp, argc, argv);
}

hym_ScalarPreisach* Hym_NewCmh(Tcl_Interp* interp, int argc, const char* argv[])
{
    return Hym_NewModel(hym_CmhModel, interp, argc, argv);
}

hym_ScalarPreisach* Hym_NewDok(Tcl_Interp* interp, int argc, const char* argv[])
{
    return Hym_NewModel(hym_DokModel, interp, argc, argv);
}
