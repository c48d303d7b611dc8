// hym_factories.cpp -- option parsing shared by the three model factories.
#include "hym_factories.h"

#include <cstring>
#include <memory>
#include <string>

#include "hym_models.h"
#include "nb_atof.h"

namespace {

const char msgExpectedOption[] = "expected option but got \"";
const char msgUnknownOption[] = "unknown option \"";
const char msgQuote[] = "\"";
const char msgValueFor[] = "value for \"-";
const char msgMissing[] = "\" missing";

struct Option {
    const char* name;
    hym_Option option;           // of a number; the value is read into *value
    double* value;
    hym_Integration* integration;  // instead of value: the integration rule
};

// Reads argv[4..argc-1] into the options of the table; an option's first
// character picks the group it is compared with, an exact name its value.
int ParseOptions(Tcl_Interp* interp, int argc, const char* argv[], const Option* table,
                 int count, hym_ParameterTexts& texts)
{
    for (int i = 4; i < argc; ++i) {
        if (argv[i][0] != '-') {
            Tcl_AppendResult(interp, msgExpectedOption, argv[i], msgQuote, nullptr);
            return TCL_ERROR;
        }
        const char* name = argv[i] + 1;
        bool known = false;
        for (int k = 0; k < count && !known; ++k) {
            known = name[0] != '\0' && table[k].name[0] == name[0];
        }
        if (!known) {
            Tcl_AppendResult(interp, msgUnknownOption, name, msgQuote, nullptr);
            return TCL_ERROR;
        }
        for (int k = 0; k < count; ++k) {
            if (std::strcmp(name, table[k].name) != 0) {
                continue;
            }
            if (++i == argc) {
                Tcl_AppendResult(interp, msgValueFor, name, msgMissing, nullptr);
                return TCL_ERROR;
            }
            std::string fault;
            if (table[k].integration != nullptr) {
                fault = Hym_CheckIntegration(argv[i], table[k].integration);
            } else {
                double value = Nb_Atof(argv[i]);
                fault = Hym_CheckValue(table[k].option, value, argv[i]);
                *table[k].value = value;
                texts.text[static_cast<int>(table[k].option)] = argv[i];
            }
            if (!fault.empty()) {
                Tcl_AppendResult(interp, fault.c_str(), nullptr);
                return TCL_ERROR;
            }
            break;
        }
    }
    return TCL_OK;
}

// Parses the options of model (argv[3]) and makes it, or appends why not.
hym_ScalarPreisach* Make(Tcl_Interp* interp, int argc, const char* argv[], const char* model)
{
    hym_Parameters p = Hym_DefaultParameters(model);
    // In the order a name's first character is compared in.
    auto number = [](hym_Option option, double* value) {
        return Option{Hym_OptionName(option), option, value, nullptr};
    };
    const Option table[] = {
        number(hym_Option::Hkb, &p.hkb),
        number(hym_Option::Interval, &p.interval),
        {"integration", hym_Option::Count, nullptr, &p.integration},
        number(hym_Option::Maxfield, &p.maxfield),
        number(hym_Option::Sigmai, &p.sigmai),
        number(hym_Option::Sigmak, &p.sigmak),
        number(hym_Option::S, &p.s),
        number(hym_Option::Zeta, &p.zeta),
    };
    int count = std::strcmp(model, "cpm") == 0 ? 6 : 8;
    hym_ParameterTexts texts;
    if (ParseOptions(interp, argc, argv, table, count, texts) != TCL_OK) {
        return nullptr;
    }
    std::string message;
    std::unique_ptr<hym_ScalarPreisach> made = Hym_MakeModel(model, p, &message, &texts);
    if (!message.empty()) {
        Tcl_AppendResult(interp, message.c_str(), nullptr);
    }
    return made.release();
}

}  // namespace

hym_ScalarPreisach* Hym_NewCpm(Tcl_Interp* interp, int argc, const char* argv[])
{
    return Make(interp, argc, argv, "cpm");
}

hym_ScalarPreisach* Hym_NewCmh(Tcl_Interp* interp, int argc, const char* argv[])
{
    return Make(interp, argc, argv, "cmh");
}

hym_ScalarPreisach* Hym_NewDok(Tcl_Interp* interp, int argc, const char* argv[])
{
    return Make(interp, argc, argv, "dok");
}
