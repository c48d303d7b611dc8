// hym_registry.h -- the table of models: one descriptor per model with its
// options, their defaults and checks, how to make it and how to fit it.
// The commands, the fit and Hym_MakeModel read this table and nothing else
// knows a model by its name: a new model is its own files and one row.
//
// Nothing here calls the interpreter.
#ifndef HYM_REGISTRY_H
#define HYM_REGISTRY_H

#include <memory>
#include <string>
#include <vector>

#include "hym_scalar.h"

// Every model option, in the order of the checks and of Configure's keys;
// Hym_OptionName gives "sigmai" etc.
enum class hym_Option {
    Sigmai, Sigmak, Hkb, Maxfield, Interval, S, Zeta,
    Ms, A, K, C, Alpha, Tolerance,
    Count
};
const char* Hym_OptionName(hym_Option option);

// The value texts as a script gave them, indexed by hym_Option; a null
// entry (or no table) makes the messages print the value itself.
struct hym_ParameterTexts {
    const char* text[static_cast<int>(hym_Option::Count)] = {};
};

// The parameters a fit can vary, in the order of its results.
enum hym_FitParameter { hym_FitSigmai, hym_FitSigmak, hym_FitHkb, hym_FitS, hym_FitZeta,
                        hym_FitMs, hym_FitA, hym_FitK, hym_FitC, hym_FitAlpha,
                        hym_FitParameterCount };

// What a fit learns of the readings before it starts: their largest |H| and
// |M|, and the coercive field and the slope there (0 when not found).
struct hym_FitClues {
    double hmax = 0;
    double mmax = 0;
    double hc = 0;
    double slope = 0;
};

// A fit's values, bounds and smallest difference steps, by hym_FitParameter.
struct hym_FitSpace {
    double value[hym_FitParameterCount] = {};
    double lower[hym_FitParameterCount] = {};
    double upper[hym_FitParameterCount] = {};
    double floor[hym_FitParameterCount] = {};
};

// How finely a fit can look at a model's output. The relative steps of the
// central and the one-sided difference quotients are the cube root and the
// square root of the output's relative noise, which balance truncation and
// noise; a value within boundSlack of its scale from a bound is at it.
struct hym_FitNumerics {
    double centralStep;
    double oneSidedStep;
    double boundSlack;
};

// Those of a model whose output is exact to rounding.
const hym_FitNumerics hym_ExactNumerics = {6.0e-6, 1.5e-8, 1e-9};

struct hym_ModelDescriptor {
    const char* name;
    // The model's options in the order Configure lists them, ended by Count.
    hym_Option options[static_cast<int>(hym_Option::Count) + 1];
    bool integration;  // takes -integration (midpoint or exact)
    hym_Parameters defaults;
    // The limits between values, once each value has passed its own check:
    // empty, or the message of the first fault.
    std::string (*check)(const hym_Parameters& p, const hym_ParameterTexts* texts);
    // The model, or null when memory runs out; p has passed the checks.
    std::unique_ptr<hym_ScalarPreisach> (*make)(const hym_Parameters& p);

    // The parameters a fit varies, ended by hym_FitParameterCount; ms among them.
    hym_FitParameter fitParameters[hym_FitParameterCount + 1];
    // True when ms is the model's own option; otherwise the fit multiplies
    // the model's output by it.
    bool msInModel;
    // True when the model starts demagnetised: a fit from negative
    // saturation first drives it to +maxfield and back.
    bool demagnetisedStart;
    // Fills the start values, bounds and smallest steps of the model's fit
    // parameters from the readings' clues.
    void (*fitSpace)(const hym_FitClues& clues, double maxfield, hym_FitSpace& space);
    hym_FitNumerics numerics;
};

// The descriptor of the model of that name, or null.
const hym_ModelDescriptor* Hym_FindModel(const char* name);
// Every model's name in the table's order.
std::vector<std::string> Hym_ModelNames();
// The names as a message lists them: "cpm, cmh, dok or ja".
std::string Hym_ModelNamesText();

// Whether the descriptor lists option, or the fit parameter.
bool Hym_ModelHasOption(const hym_ModelDescriptor& model, hym_Option option);
bool Hym_ModelFits(const hym_ModelDescriptor& model, int parameter);

// The name of a fit parameter, and the option it sets: a model without the
// option ignores it (ms of the Preisach models is the fit's scale alone).
const char* Hym_FitParameterName(int parameter);
hym_Option Hym_FitParameterOption(int parameter);

// The field of p that holds option.
double& Hym_ParameterValue(hym_Parameters& p, hym_Option option);
double Hym_ParameterValue(const hym_Parameters& p, hym_Option option);

// For the checks of the descriptors: the value's text as a script gave it
// (or its "%.17g" text), and a limit to six digits that is itself accepted.
std::string Hym_GivenText(const hym_ParameterTexts* texts, hym_Option option, double value);
std::string Hym_LimitText(double limit);

// The bounds and steps of the classical model's fits, shared by the models
// built on it; the start values of s and zeta are 0.75 and 1.
void Hym_PreisachFitSpace(const hym_FitClues& clues, double maxfield, hym_FitSpace& space,
                          double share);

#endif
