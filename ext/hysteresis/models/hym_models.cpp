// hym_models.cpp -- the checks of the models' parameters and their making,
// read from the descriptors of the registry.
#include "hym_models.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

const char kMsgExpected[] = "expected ";
const char kMsgForOption[] = " for \"-";
const char kMsgButGot[] = "\" but got \"";
const char kMsgQuote[] = "\"";
const char kMsgPositive[] = "a finite number greater than 0";
const char kMsgFinite[] = "a finite number";
const char kMsgNonNegative[] = "a finite number at least 0";
const char kMsgUnit[] = "a number between 0 and 1";
const char kMsgTolerance[] = "a number between 1e-14 and 0.001";
const char kMsgMaxfieldTooLarge[] = "expected \"-maxfield\" of at most ";
const char kMsgHalfLargest[] = " (half the largest double) but got \"";
const char kMsgDeviation[] = " between 1e-150 and 1e+150 but got \"";
const char kMsgIntervalTooLarge[] =
    "expected \"-interval\" of at most 1e+300 times sqrt(sigmai^2+sigmak^2) for midpoint "
    "integration (a wider step overflows) but got \"";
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

// Deviations whose squares, and sums of squares, are normal doubles; the
// same range keeps the scales of the ja model's quotients finite.
const double kMinDeviation = 1e-150;
const double kMaxDeviation = 1e150;

// Below this an error-controlled step meets the rounding of doubles and
// never passes; above it a step of the integration says little.
const double kMinTolerance = 1e-14;
const double kMaxTolerance = 1e-3;

// What a value of each option must be.
enum class Kind { Finite, Positive, Deviation, NonNegative, Unit, Tolerance };

struct OptionRow {
    const char* name;
    double hym_Parameters::*field;
    Kind kind;
};

const OptionRow kOptions[] = {
    {"sigmai", &hym_Parameters::sigmai, Kind::Deviation},
    {"sigmak", &hym_Parameters::sigmak, Kind::Deviation},
    {"hkb", &hym_Parameters::hkb, Kind::Finite},
    {"maxfield", &hym_Parameters::maxfield, Kind::Positive},
    {"interval", &hym_Parameters::interval, Kind::Positive},
    {"s", &hym_Parameters::s, Kind::Finite},
    {"zeta", &hym_Parameters::zeta, Kind::Finite},
    {"ms", &hym_Parameters::ms, Kind::Deviation},
    {"a", &hym_Parameters::a, Kind::Deviation},
    {"k", &hym_Parameters::k, Kind::Deviation},
    {"c", &hym_Parameters::c, Kind::Unit},
    {"alpha", &hym_Parameters::alpha, Kind::NonNegative},
    {"tolerance", &hym_Parameters::tolerance, Kind::Tolerance},
};
static_assert(sizeof kOptions / sizeof kOptions[0] == static_cast<int>(hym_Option::Count),
              "one row per option");

const OptionRow& RowOf(hym_Option option)
{
    return kOptions[static_cast<int>(option)];
}

const char* TextOf(const hym_ParameterTexts* texts, hym_Option option)
{
    return texts == nullptr ? nullptr : texts->text[static_cast<int>(option)];
}

std::string Given(const char* text, double value)
{
    if (text != nullptr) {
        return text;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// What a value of the kind must be, in a message's words, and whether value is one.
const char* Expected(Kind kind, double value, bool* ok)
{
    switch (kind) {
    case Kind::Finite:
        *ok = std::isfinite(value);
        return kMsgFinite;
    case Kind::NonNegative:
        *ok = std::isfinite(value) && value >= 0;
        return kMsgNonNegative;
    case Kind::Unit:
        *ok = value >= 0 && value <= 1;
        return kMsgUnit;
    case Kind::Tolerance:
        *ok = value >= kMinTolerance && value <= kMaxTolerance;
        return kMsgTolerance;
    case Kind::Positive:
    case Kind::Deviation:
        break;
    }
    *ok = std::isfinite(value) && value > 0;
    return kMsgPositive;
}

}  // namespace

const char* Hym_OptionName(hym_Option option)
{
    return RowOf(option).name;
}

double& Hym_ParameterValue(hym_Parameters& p, hym_Option option)
{
    return p.*RowOf(option).field;
}

double Hym_ParameterValue(const hym_Parameters& p, hym_Option option)
{
    return p.*RowOf(option).field;
}

std::string Hym_GivenText(const hym_ParameterTexts* texts, hym_Option option, double value)
{
    return Given(TextOf(texts, option), value);
}

// Rounded toward zero, so that the limit a message quotes is itself
// accepted (both are bounds of a range around 0 or 1).
std::string Hym_LimitText(double limit)
{
    char buffer[32];
    if (limit != 0 && std::isfinite(limit)) {
        // The power of ten as the nearest double: some C libraries' pow is an
        // ulp off, which would cut 60 to 59.9999.
        std::snprintf(buffer, sizeof buffer, "1e%d",
                      static_cast<int>(std::floor(std::log10(std::fabs(limit)))) - 5);
        double unit = std::strtod(buffer, nullptr);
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
    return Hym_FindModel(model) != nullptr;
}

hym_Parameters Hym_DefaultParameters(const char* model)
{
    const hym_ModelDescriptor* d = Hym_FindModel(model);
    return d != nullptr ? d->defaults : hym_Parameters();
}

std::string Hym_CheckValue(hym_Option option, double value, const char* text)
{
    const OptionRow& row = RowOf(option);
    bool ok = false;
    const char* expected = Expected(row.kind, value, &ok);
    if (!ok) {
        return std::string(kMsgExpected) + expected + kMsgForOption + row.name + kMsgButGot +
               Given(text, value) + kMsgQuote;
    }
    if (row.kind == Kind::Deviation && !(value >= kMinDeviation && value <= kMaxDeviation)) {
        return kMsgExpected + std::string("\"-") + row.name + "\"" + kMsgDeviation +
               Given(text, value) + kMsgQuote;
    }
    return std::string();
}

std::string Hym_CheckParameters(const hym_ModelDescriptor& model, const hym_Parameters& p,
                                const hym_ParameterTexts* texts)
{
    for (const hym_Option* o = model.options; *o != hym_Option::Count; ++o) {
        std::string message = Hym_CheckValue(*o, Hym_ParameterValue(p, *o), TextOf(texts, *o));
        if (!message.empty()) {
            return message;
        }
    }
    // A field is applied up to maxfield and the classical model's plane is
    // 2*maxfield wide.
    if (!std::isfinite(2 * p.maxfield)) {
        return kMsgMaxfieldTooLarge + Hym_LimitText(DBL_MAX / 2) + kMsgHalfLargest +
               Given(TextOf(texts, hym_Option::Maxfield), p.maxfield) + kMsgQuote;
    }
    // Only the midpoint rule takes steps; exact integration ignores interval.
    const bool midpoint = model.integration && p.integration == hym_Integration::Midpoint;
    if (midpoint && 2 * p.maxfield / p.interval > kMaxPlaneSteps) {
        return kMsgIntervalTooSmall + Given(TextOf(texts, hym_Option::Interval), p.interval) +
               kMsgQuote;
    }
    if (midpoint && !(p.interval <= 1e300 * std::hypot(p.sigmai, p.sigmak))) {
        return kMsgIntervalTooLarge + Given(TextOf(texts, hym_Option::Interval), p.interval) +
               kMsgQuote;
    }
    return model.check != nullptr ? model.check(p, texts) : std::string();
}

std::string Hym_CheckParameters(const char* model, const hym_Parameters& p,
                                const hym_ParameterTexts* texts)
{
    const hym_ModelDescriptor* d = Hym_FindModel(model);
    return d != nullptr ? Hym_CheckParameters(*d, p, texts) : kMsgUnknownModel + std::string(model);
}

std::unique_ptr<hym_ScalarPreisach> Hym_MakeModel(const hym_ModelDescriptor& model,
                                                  const hym_Parameters& p, std::string* message,
                                                  const hym_ParameterTexts* texts)
{
    std::string fault = Hym_CheckParameters(model, p, texts);
    if (message != nullptr) {
        *message = fault;
    }
    if (!fault.empty()) {
        return nullptr;
    }
    try {
        return model.make(p);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<hym_ScalarPreisach> Hym_MakeModel(const char* model, const hym_Parameters& p,
                                                  std::string* message,
                                                  const hym_ParameterTexts* texts)
{
    const hym_ModelDescriptor* d = Hym_FindModel(model);
    if (d == nullptr) {
        if (message != nullptr) {
            *message = kMsgUnknownModel + std::string(model);
        }
        return nullptr;
    }
    return Hym_MakeModel(*d, p, message, texts);
}
