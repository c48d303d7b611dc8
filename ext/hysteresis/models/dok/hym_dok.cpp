// hym_dok.cpp -- the dok model's weights and row of the registry.
#include "hym_dok.h"

#include <memory>

namespace {

// Checks no values itself: Hym_MakeModel runs Hym_CheckParameters first and turns a bad_alloc from
// here into null.
std::unique_ptr<hym_ScalarPreisach> Make(const hym_Parameters& p)
{
    return std::make_unique<hym_dok>(p.zeta, p.s, p.maxfield, p.interval, p.sigmai, p.sigmak,
                                     p.hkb, p.integration);
}

constexpr hym_Parameters Defaults()
{
    hym_Parameters p;
    p.interval = 0.1;
    return p;
}

void FitSpace(const hym_FitClues& clues, double maxfield, hym_FitSpace& space)
{
    Hym_PreisachFitSpace(clues, maxfield, space, 0.75);
}

}  // namespace

// The option list must end in Count, where the loop of Hym_CheckParameters stops.
const hym_ModelDescriptor hym_DokModel = {
    "dok",
    {hym_Option::Sigmai, hym_Option::Sigmak, hym_Option::Hkb, hym_Option::Maxfield,
     hym_Option::Interval, hym_Option::S, hym_Option::Zeta, hym_Option::Count},
    true,
    Defaults(),
    nullptr,
    Make,
    {hym_FitSigmai, hym_FitSigmak, hym_FitHkb, hym_FitS, hym_FitZeta, hym_FitMs,
     hym_FitParameterCount},
    false,
    false,
    FitSpace,
    hym_ExactNumerics,
};

// The field is ignored: the shares follow from irrM alone and sum to 1, so irrM = 0.5 gives *am =
// 0.25 and *ap = 0.75.
void hym_dok::Weights(double, double* ap, double* am)
{
    *am = (1 - preisach.GetIrrM()) / 2;
    *ap = (1 + preisach.GetIrrM()) / 2;
}
