// hym_registry.cpp -- the table of models and the names of the fit's
// parameters. A new model adds its descriptor's row here.
#include "hym_registry.h"

#include <cmath>
#include <cstring>

#include "hym_cmh.h"
#include "hym_cpm.h"
#include "hym_dok.h"
#include "hym_ja.h"

namespace {

// M_PI's value; the macro itself is not standard and mingw's strict mode lacks it.
const double kPi = 3.14159265358979323846;

const hym_ModelDescriptor* const kModels[] = {
    &hym_CpmModel,
    &hym_CmhModel,
    &hym_DokModel,
    &hym_JaModel,
};

// The option each fit parameter sets, by hym_FitParameter.
const hym_Option kFitOptions[hym_FitParameterCount] = {
    hym_Option::Sigmai, hym_Option::Sigmak, hym_Option::Hkb, hym_Option::S,
    hym_Option::Zeta,   hym_Option::Ms,     hym_Option::A,   hym_Option::K,
    hym_Option::C,      hym_Option::Alpha,
};

}  // namespace

const hym_ModelDescriptor* Hym_FindModel(const char* name)
{
    for (const hym_ModelDescriptor* d : kModels) {
        if (std::strcmp(name, d->name) == 0) {
            return d;
        }
    }
    return nullptr;
}

std::vector<std::string> Hym_ModelNames()
{
    std::vector<std::string> names;
    for (const hym_ModelDescriptor* d : kModels) {
        names.emplace_back(d->name);
    }
    return names;
}

std::string Hym_ModelNamesText()
{
    const std::vector<std::string> names = Hym_ModelNames();
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return text;
}

bool Hym_ModelHasOption(const hym_ModelDescriptor& model, hym_Option option)
{
    for (const hym_Option* o = model.options; *o != hym_Option::Count; ++o) {
        if (*o == option) {
            return true;
        }
    }
    return false;
}

bool Hym_ModelFits(const hym_ModelDescriptor& model, int parameter)
{
    for (const hym_FitParameter* p = model.fitParameters; *p != hym_FitParameterCount; ++p) {
        if (*p == parameter) {
            return true;
        }
    }
    return false;
}

const char* Hym_FitParameterName(int parameter)
{
    return Hym_OptionName(kFitOptions[parameter]);
}

hym_Option Hym_FitParameterOption(int parameter)
{
    return kFitOptions[parameter];
}

void Hym_PreisachFitSpace(const hym_FitClues& clues, double maxfield, hym_FitSpace& space,
                          double share)
{
    space.lower[hym_FitSigmai] = space.lower[hym_FitSigmak] = 1e-6 * clues.hmax;
    space.upper[hym_FitSigmai] = space.upper[hym_FitSigmak] = maxfield;
    space.lower[hym_FitHkb] = 0;
    space.upper[hym_FitHkb] = maxfield;
    space.lower[hym_FitS] = 0;
    space.upper[hym_FitS] = 1;
    space.lower[hym_FitZeta] = 0;
    // The smallest steps of the difference quotients, for values near 0.
    space.floor[hym_FitSigmai] = space.floor[hym_FitSigmak] = space.floor[hym_FitHkb] =
        1e-3 * clues.hmax;
    space.floor[hym_FitZeta] = 1e-3 / clues.hmax;
    space.floor[hym_FitMs] = 1e-3 * clues.mmax;

    // The major loop of the classical model rises as -1 + 2 Phi((H - hkb) / sigma),
    // so its slope at H = hkb is ms sqrt(2/pi) / sigma; share is the part of
    // the loop the classical model makes.
    space.value[hym_FitS] = 0.75;
    space.value[hym_FitZeta] = 1.0;
    space.value[hym_FitMs] = clues.mmax;
    space.value[hym_FitHkb] = clues.hc > 0 ? clues.hc : clues.hmax / 4;
    double sigma =
        clues.slope > 0 ? share * clues.mmax * std::sqrt(2 / kPi) / clues.slope : 0;
    if (!(sigma > 0) || !std::isfinite(sigma) || sigma > clues.hmax) {
        sigma = clues.hmax / 4;
    }
    space.value[hym_FitSigmai] = space.value[hym_FitSigmak] = sigma / std::sqrt(2.0);
}
