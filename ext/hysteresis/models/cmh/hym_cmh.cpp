// hym_cmh.cpp -- the cmh model's weights, traces and row of the registry.
#include "hym_cmh.h"

#include <cfloat>
#include <cmath>
#include <memory>

namespace {
const char traceCmh[] = "this is the cmh model\n";
const char traceIrrM[] = "irrm=%g";
const char traceAm[] = "am=%g";
const char traceAp[] = "ap=%g";

const char kMsgOfAtMost[] = "\" of magnitude at most ";
const char kMsgForCmhWith[] = " for cmh with \"-";
const char kMsgWeights[] =
    " (beyond it the reversible weights exp(sigmai^2*zeta^2/2) overflow) but got \"";
const char kMsgRevM[] = " (beyond them the reversible part overflows) but got \"";

// cmh's weights reach exp(sigmai^2 zeta^2 / 2) and its reversible part
// |1 - s| times twice that: each must stay below the largest double.
const double kMaxWeightExponent = std::log(DBL_MAX / 2);

// The limits between sigmai, zeta and s; the message names the option
// given (sigmai before zeta when both were) and its limit for the others.
std::string CheckWeights(const hym_Parameters& p, const hym_ParameterTexts* texts)
{
    const bool sigmaiGiven = texts != nullptr && texts->text[static_cast<int>(hym_Option::Sigmai)];
    const bool zetaGiven = texts != nullptr && texts->text[static_cast<int>(hym_Option::Zeta)];
    const double product = std::fabs(p.sigmai * p.zeta);
    const double maxProduct = std::sqrt(2 * kMaxWeightExponent);
    if (!(product <= maxProduct)) {
        bool blameZeta = !sigmaiGiven && zetaGiven;
        hym_Option option = blameZeta ? hym_Option::Zeta : hym_Option::Sigmai;
        hym_Option other = blameZeta ? hym_Option::Sigmai : hym_Option::Zeta;
        double value = blameZeta ? p.zeta : p.sigmai;
        double otherValue = blameZeta ? p.sigmai : p.zeta;
        return "expected \"-" + std::string(Hym_OptionName(option)) + kMsgOfAtMost +
               Hym_LimitText(maxProduct / std::fabs(otherValue)) + kMsgForCmhWith +
               Hym_OptionName(other) + "\" " + Hym_GivenText(texts, other, otherValue) +
               kMsgWeights + Hym_GivenText(texts, option, value) + "\"";
    }
    // The reversible part is at most |1 - s| times the sum of the weights,
    // 2 exp(x), where x is at most log(DBL_MAX / 2): the bound is at least 1.
    const double bound = DBL_MAX / (2 * std::exp(p.sigmai * p.sigmai * p.zeta * p.zeta / 2));
    if (!(std::fabs(1 - p.s) <= bound)) {
        return "expected \"-s\" between " + Hym_LimitText(1 - bound) + " and " +
               Hym_LimitText(1 + bound) + kMsgForCmhWith + "sigmai\" " +
               Hym_GivenText(texts, hym_Option::Sigmai, p.sigmai) + " and \"-zeta\" " +
               Hym_GivenText(texts, hym_Option::Zeta, p.zeta) + kMsgRevM +
               Hym_GivenText(texts, hym_Option::S, p.s) + "\"";
    }
    return std::string();
}

std::unique_ptr<hym_ScalarPreisach> Make(const hym_Parameters& p)
{
    return std::make_unique<hym_cmh>(p.zeta, p.s, p.maxfield, p.interval, p.sigmai, p.sigmak,
                                     p.hkb, p.integration);
}

void FitSpace(const hym_FitClues& clues, double maxfield, hym_FitSpace& space)
{
    Hym_PreisachFitSpace(clues, maxfield, space, 0.75);
    // The weights exp(sigmai^2 zeta^2 / 2) are of order 1 only for zeta
    // near 1 / sigmai.
    space.value[hym_FitZeta] = 1 / space.value[hym_FitSigmai];
}

}  // namespace

const hym_ModelDescriptor hym_CmhModel = {
    "cmh",
    {hym_Option::Sigmai, hym_Option::Sigmak, hym_Option::Hkb, hym_Option::Maxfield,
     hym_Option::Interval, hym_Option::S, hym_Option::Zeta, hym_Option::Count},
    true,
    hym_Parameters(),
    CheckWeights,
    Make,
    {hym_FitSigmai, hym_FitSigmak, hym_FitHkb, hym_FitS, hym_FitZeta, hym_FitMs,
     hym_FitParameterCount},
    false,
    false,
    FitSpace,
    hym_ExactNumerics,
};

void hym_cmh::Weights(double H, double* ap, double* am)
{
    Hym_TraceValue(traceIrrM, irrM);
    double sigmai = preisach.SigmaI();
    double sigma = preisach.Sigma();
    double hkb = preisach.Hkb();
    double zeta = rev.zeta;
    double c = 0.5 * std::exp(sigmai * sigmai * zeta * zeta / 2);
    *am = c * (1 - Hym_Erf((H - hkb - zeta * sigma * sigma) / sigma));
    Hym_TraceValue(traceAm, *am);
    *ap = c * (1 + Hym_Erf((H - hkb + zeta * sigma * sigma) / sigma));
    Hym_TraceValue(traceAp, *ap);
}

double hym_cmh::GetIrrM()
{
    Hym_Trace(traceCmh);
    return irrM;
}
