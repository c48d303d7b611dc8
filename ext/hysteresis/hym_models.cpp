// hym_models.cpp -- the checks of the models' parameters and their making.
#include "hym_models.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "hym_cmh.h"
#include "hym_cpm.h"
#include "hym_dok.h"

namespace {

const char kMsgExpected[] = "expected ";
const char kMsgForOption[] = " for \"-";
const char kMsgButGot[] = "\" but got \"";
const char kMsgQuote[] = "\"";
const char kMsgPositive[] = "a finite number greater than 0";
const char kMsgFinite[] = "a finite number";
const char kMsgMaxfieldTooLarge[] = "expected \"-maxfield\" of at most ";
const char kMsgHalfLargest[] = " (half the largest double) but got \"";
const char kMsgDeviation[] = " between 1e-150 and 1e+150 but got \"";
const char kMsgOfAtMost[] = "\" of magnitude at most ";
const char kMsgForCmhWith[] = " for cmh with \"-";
const char kMsgWeights[] =
    " (beyond it the reversible weights exp(sigmai^2*zeta^2/2) overflow) but got \"";
const char kMsgIntervalTooLarge[] =
    "expected \"-interval\" of at most 1e+300 times sqrt(sigmai^2+sigmak^2) for midpoint "
    "integration (a wider step overflows) but got \"";
const char kMsgRevM[] = " (beyond them the reversible part overflows) but got \"";
const char kMsgIntervalTooSmall[] =
    "expected \"-interval\" of at least 2e-09 times \"-maxfield\" "
    "(at most 1e+09 integration steps across the plane) but got \"";
const char kMsgUnknownModel[] = "unknown model: ";
const char kMsgIntegration[] =
    "expected \"exact\" or \"midpoint\" for \"-integration\" but got \"";
const char kExact[] = "exact";
const char kMidpoint[] = "midpoint";

// More steps than this across the plane would take hours, and with a step
// below the spacing of doubles near maxfield the integration never ends.
const double kMaxPlaneSteps = 1e9;

// Deviations whose squares, and sums of squares, are normal doubles.
const double kMinDeviation = 1e-150;
const double kMaxDeviation = 1e150;

// cmh's weights reach exp(sigmai^2 zeta^2 / 2) and its reversible part
// |1 - s| times twice that: each must stay below the largest double.
const double kMaxWeightExponent = std::log(DBL_MAX / 2);

const char* const kOptionNames[] = {"sigmai", "sigmak", "hkb", "maxfield", "interval", "s", "zeta"};

bool Positive(hym_Option option)
{
    return option == hym_Option::Sigmai || option == hym_Option::Sigmak ||
           option == hym_Option::Maxfield || option == hym_Option::Interval;
}

// The value's text as given, or its own "%.17g" text.
std::string Given(const char* text, double value)
{
    if (text != nullptr) {
        return text;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

const char* TextOf(const hym_ParameterTexts* texts, hym_Option option)
{
    return texts == nullptr ? nullptr : texts->text[static_cast<int>(option)];
}

// A limit to six digits, rounded toward zero, so that the limit a message
// quotes is itself accepted (both are bounds of a range around 0 or 1).
std::string LimitText(double limit)
{
    char buffer[32];
    if (limit != 0 && std::isfinite(limit)) {
        double unit = std::pow(10.0, std::floor(std::log10(std::fabs(limit))) - 5);
        for (double digits = std::trunc(limit / unit);; digits -= std::copysign(1.0, limit)) {
            std::snprintf(buffer, sizeof buffer, "%.6g", digits * unit);
            if (std::fabs(std::strtod(buffer, nullptr)) <= std::fabs(limit)) {
                return buffer;
            }
        }
    }
    std::snprintf(buffer, sizeof buffer, "%.17g", limit);
    return buffer;
}

// The limits between cmh's sigmai, zeta and s; the message names the option
// given (sigmai before zeta when both were) and its limit for the others.
std::string CheckCmhWeights(const hym_Parameters& p, const hym_ParameterTexts* texts)
{
    const char* sigmaiText = TextOf(texts, hym_Option::Sigmai);
    const char* zetaText = TextOf(texts, hym_Option::Zeta);
    const double product = std::fabs(p.sigmai * p.zeta);
    const double maxProduct = std::sqrt(2 * kMaxWeightExponent);
    if (!(product <= maxProduct)) {
        bool blameZeta = sigmaiText == nullptr && zetaText != nullptr;
        hym_Option option = blameZeta ? hym_Option::Zeta : hym_Option::Sigmai;
        hym_Option other = blameZeta ? hym_Option::Sigmai : hym_Option::Zeta;
        double value = blameZeta ? p.zeta : p.sigmai;
        double otherValue = blameZeta ? p.sigmai : p.zeta;
        return kMsgExpected + std::string("\"-") + Hym_OptionName(option) + kMsgOfAtMost +
               LimitText(maxProduct / std::fabs(otherValue)) + kMsgForCmhWith +
               Hym_OptionName(other) + "\" " + Given(TextOf(texts, other), otherValue) + kMsgWeights +
               Given(TextOf(texts, option), value) + kMsgQuote;
    }
    // The reversible part is at most |1 - s| times the sum of the weights,
    // 2 exp(x), where x is at most log(DBL_MAX / 2): the bound is at least 1.
    const double bound = DBL_MAX / (2 * std::exp(p.sigmai * p.sigmai * p.zeta * p.zeta / 2));
    if (!(std::fabs(1 - p.s) <= bound)) {
        return kMsgExpected + std::string("\"-s\" between ") + LimitText(1 - bound) + " and " +
               LimitText(1 + bound) + kMsgForCmhWith + "sigmai\" " + Given(sigmaiText, p.sigmai) +
               " and \"-zeta\" " + Given(zetaText, p.zeta) + kMsgRevM +
               Given(TextOf(texts, hym_Option::S), p.s) + kMsgQuote;
    }
    return std::string();
}

bool Wrapped(const char* model)
{
    return std::strcmp(model, "cmh") == 0 || std::strcmp(model, "dok") == 0;
}

}  // namespace

const char* Hym_OptionName(hym_Option option)
{
    return kOptionNames[static_cast<int>(option)];
}

const char* Hym_IntegrationName(hym_Integration integration)
{
    return integration == hym_Integration::Exact ? kExact : kMidpoint;
}

bool Hym_IntegrationFromName(const char* name, hym_Integration* integration)
{
    for (hym_Integration i : {hym_Integration::Midpoint, hym_Integration::Exact}) {
        if (std::strcmp(name, Hym_IntegrationName(i)) == 0) {
            *integration = i;
            return true;
        }
    }
    return false;
}

std::string Hym_CheckIntegration(const char* name, hym_Integration* integration)
{
    if (Hym_IntegrationFromName(name, integration)) {
        return std::string();
    }
    return kMsgIntegration + std::string(name) + kMsgQuote;
}

bool Hym_IsModelName(const char* model)
{
    return std::strcmp(model, "cpm") == 0 || Wrapped(model);
}

hym_Parameters Hym_DefaultParameters(const char* model)
{
    hym_Parameters p;
    if (std::strcmp(model, "dok") == 0) {
        p.interval = 0.1;
    }
    return p;
}

std::string Hym_CheckValue(hym_Option option, double value, const char* text)
{
    bool positive = Positive(option);
    if (!std::isfinite(value) || (positive && !(value > 0))) {
        return std::string(kMsgExpected) + (positive ? kMsgPositive : kMsgFinite) +
               kMsgForOption + Hym_OptionName(option) + kMsgButGot + Given(text, value) +
               kMsgQuote;
    }
    bool deviation = option == hym_Option::Sigmai || option == hym_Option::Sigmak;
    if (deviation && !(value >= kMinDeviation && value <= kMaxDeviation)) {
        return kMsgExpected + std::string("\"-") + Hym_OptionName(option) + "\"" + kMsgDeviation +
               Given(text, value) + kMsgQuote;
    }
    return std::string();
}

std::string Hym_CheckParameters(const char* model, const hym_Parameters& p,
                                const hym_ParameterTexts* texts)
{
    const double values[] = {p.sigmai, p.sigmak, p.hkb, p.maxfield, p.interval, p.s, p.zeta};
    const int count = static_cast<int>(Wrapped(model) ? hym_Option::Count : hym_Option::S);
    for (int k = 0; k < count; ++k) {
        auto option = static_cast<hym_Option>(k);
        std::string message = Hym_CheckValue(option, values[k], TextOf(texts, option));
        if (!message.empty()) {
            return message;
        }
    }
    // The plane is 2*maxfield wide and is integrated in steps of interval.
    if (!std::isfinite(2 * p.maxfield)) {
        return kMsgMaxfieldTooLarge + LimitText(DBL_MAX / 2) + kMsgHalfLargest +
               Given(TextOf(texts, hym_Option::Maxfield), p.maxfield) + kMsgQuote;
    }
    // Only the midpoint rule takes steps; exact integration ignores interval.
    if (p.integration == hym_Integration::Midpoint && 2 * p.maxfield / p.interval > kMaxPlaneSteps) {
        return kMsgIntervalTooSmall + Given(TextOf(texts, hym_Option::Interval), p.interval) +
               kMsgQuote;
    }
    if (p.integration == hym_Integration::Midpoint &&
        !(p.interval <= 1e300 * std::hypot(p.sigmai, p.sigmak))) {
        return kMsgIntervalTooLarge + Given(TextOf(texts, hym_Option::Interval), p.interval) +
               kMsgQuote;
    }
    if (std::strcmp(model, "cmh") == 0) {
        return CheckCmhWeights(p, texts);
    }
    return std::string();
}

std::unique_ptr<hym_ScalarPreisach> Hym_MakeModel(const char* model, const hym_Parameters& p,
                                                  std::string* message,
                                                  const hym_ParameterTexts* texts)
{
    std::string fault = Hym_IsModelName(model) ? Hym_CheckParameters(model, p, texts)
                                               : kMsgUnknownModel + std::string(model);
    if (message != nullptr) {
        *message = fault;
    }
    if (!fault.empty()) {
        return nullptr;
    }
    try {
        if (std::strcmp(model, "cpm") == 0) {
            return std::make_unique<hym_cpm>(p.sigmai, p.sigmak, p.hkb, p.maxfield, p.interval,
                                             p.integration);
        }
        if (std::strcmp(model, "cmh") == 0) {
            return std::make_unique<hym_cmh>(p.zeta, p.s, p.maxfield, p.interval, p.sigmai,
                                             p.sigmak, p.hkb, p.integration);
        }
        return std::make_unique<hym_dok>(p.zeta, p.s, p.maxfield, p.interval, p.sigmai, p.sigmak,
                                         p.hkb, p.integration);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
