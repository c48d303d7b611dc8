// hym_factories.cpp -- option parsing shared by the three model factories.
#include "hym_factories.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "hym_cmh.h"
#include "hym_cpm.h"
#include "hym_dok.h"
#include "nb_atof.h"

namespace {

const char msgExpectedOption[] = "expected option but got \"";
const char msgUnknownOption[] = "unknown option \"";
const char msgQuote[] = "\"";
const char msgValueFor[] = "value for \"-";
const char msgMissing[] = "\" missing";
const char msgExpected[] = "expected ";
const char msgForOption[] = " for \"-";
const char msgButGot[] = "\" but got \"";
const char msgPositive[] = "a finite number greater than 0";
const char msgFinite[] = "a finite number";
const char msgMaxfieldTooLarge[] =
    "expected \"-maxfield\" of at most 8.98846567431158e+307 (half the largest double) but got \"";
const char msgIntervalTooSmall[] =
    "expected \"-interval\" of at least 2e-09 times \"-maxfield\" "
    "(at most 1e+09 integration steps across the plane) but got \"";

// More steps than this across the plane would take hours, and with a step
// below the spacing of doubles near maxfield the integration never ends.
const double maxPlaneSteps = 1e9;

enum class Range { Finite, Positive };

struct Option {
    const char* name;
    double* value;
    Range range;
    const char** text;  // where the value's text is kept, if it is needed later
};

struct Parameters {
    double sigmai = 20.0;
    double sigmak = 10.0;
    double hkb = 50.0;
    double maxfield = 200.0;
    double interval = 0.01;
    double s = 0.75;
    double zeta = 1.0;
    const char* maxfieldText = nullptr;
    const char* intervalText = nullptr;
};

bool InRange(double value, Range range)
{
    return std::isfinite(value) && (range == Range::Finite || value > 0);
}

int BadValue(Tcl_Interp* interp, const Option& option, const char* text)
{
    Tcl_AppendResult(interp, msgExpected, option.range == Range::Positive ? msgPositive : msgFinite,
                     msgForOption, option.name, msgButGot, text, msgQuote, nullptr);
    return TCL_ERROR;
}

// Reads argv[4..argc-1] into the options of the table; an option's first
// character picks the group it is compared with, an exact name its value.
int ParseOptions(Tcl_Interp* interp, int argc, const char* argv[], const Option* table,
                 int count)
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
            double value = Nb_Atof(argv[i]);
            if (!InRange(value, table[k].range)) {
                return BadValue(interp, table[k], argv[i]);
            }
            *table[k].value = value;
            if (table[k].text != nullptr) {
                *table[k].text = argv[i];
            }
            break;
        }
    }
    return TCL_OK;
}

// The value's text as given, or the default's when it was not given.
std::string Given(const char* text, double value)
{
    if (text != nullptr) {
        return text;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// The plane is 2*maxfield wide and is integrated in steps of interval.
int CheckStepCount(Tcl_Interp* interp, const Parameters& p)
{
    if (!std::isfinite(2 * p.maxfield)) {
        Tcl_AppendResult(interp, msgMaxfieldTooLarge,
                         Given(p.maxfieldText, p.maxfield).c_str(), msgQuote, nullptr);
        return TCL_ERROR;
    }
    if (2 * p.maxfield / p.interval <= maxPlaneSteps) {
        return TCL_OK;
    }
    Tcl_AppendResult(interp, msgIntervalTooSmall, Given(p.intervalText, p.interval).c_str(),
                     msgQuote, nullptr);
    return TCL_ERROR;
}

// Parses the cpm options, or with wrapped set those of cmh and dok too.
bool Parse(Tcl_Interp* interp, int argc, const char* argv[], Parameters& p, bool wrapped)
{
    const Option table[] = {
        {"hkb", &p.hkb, Range::Finite, nullptr},
        {"interval", &p.interval, Range::Positive, &p.intervalText},
        {"maxfield", &p.maxfield, Range::Positive, &p.maxfieldText},
        {"sigmai", &p.sigmai, Range::Positive, nullptr},
        {"sigmak", &p.sigmak, Range::Positive, nullptr},
        {"s", &p.s, Range::Finite, nullptr},
        {"zeta", &p.zeta, Range::Finite, nullptr},
    };
    int count = wrapped ? 7 : 5;
    return ParseOptions(interp, argc, argv, table, count) == TCL_OK &&
           CheckStepCount(interp, p) == TCL_OK;
}

// The model, or null when memory runs out.
template <class Model, class... Args>
hym_ScalarPreisach* Make(Args... args)
{
    try {
        return new Model(args...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

hym_ScalarPreisach* Hym_NewCpm(Tcl_Interp* interp, int argc, const char* argv[])
{
    Parameters p;
    return Parse(interp, argc, argv, p, false)
               ? Make<hym_cpm>(p.sigmai, p.sigmak, p.hkb, p.maxfield, p.interval)
               : nullptr;
}

hym_ScalarPreisach* Hym_NewCmh(Tcl_Interp* interp, int argc, const char* argv[])
{
    Parameters p;
    return Parse(interp, argc, argv, p, true)
               ? Make<hym_cmh>(p.zeta, p.s, p.maxfield, p.interval, p.sigmai, p.sigmak, p.hkb)
               : nullptr;
}

hym_ScalarPreisach* Hym_NewDok(Tcl_Interp* interp, int argc, const char* argv[])
{
    Parameters p;
    p.interval = 0.1;
    return Parse(interp, argc, argv, p, true)
               ? Make<hym_dok>(p.zeta, p.s, p.maxfield, p.interval, p.sigmai, p.sigmak, p.hkb)
               : nullptr;
}
