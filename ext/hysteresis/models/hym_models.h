// hym_models.h -- making the models from plain values, without an
// interpreter: the way the commands, the fitting code and other C++
// programs build them, with the same checks and messages as the commands.
//
//   hym_Parameters p = Hym_DefaultParameters("cmh");
//   p.sigmai = 1;
//   p.s = 0.5;
//   std::string message;
//   std::unique_ptr<hym_ScalarPreisach> model = Hym_MakeModel("cmh", p, &message);
//   if (!model) {
//       // message names the value that was wrong and what was expected,
//       // e.g. expected a finite number greater than 0 for "-sigmai" but got "0"
//   }
//   Hym_SetTraces(false);  // no trace lines on stderr from any model
//   model->ApplyH(1.0);
//   double m = model->GetIrrM() + model->GetRevM();
//
// Hym_ModelNames() lists the models the registry holds (hym_registry.h).
// A model is not thread-safe, and the trace switch is one for the process.
#ifndef HYM_MODELS_H
#define HYM_MODELS_H

#include <memory>
#include <string>

#include "hym_registry.h"
#include "hym_scalar.h"

// "midpoint" or "exact", and back: false for any other name.
const char* Hym_IntegrationName(hym_Integration integration);
bool Hym_IntegrationFromName(const char* name, hym_Integration* integration);

// True for the name of a model of the registry.
bool Hym_IsModelName(const char* model);

// The defaults of the model (cpm's for an unknown name).
hym_Parameters Hym_DefaultParameters(const char* model);

// Empty when value suits option, else the message saying what was expected.
std::string Hym_CheckValue(hym_Option option, double value, const char* text = nullptr);

// Hym_IntegrationFromName with the message of a name that is neither.
std::string Hym_CheckIntegration(const char* name, hym_Integration* integration);

// Empty when the model can be made from p: every value in its range and
// the limits between them kept; else the message of the first fault.
std::string Hym_CheckParameters(const char* model, const hym_Parameters& p,
                                const hym_ParameterTexts* texts = nullptr);
std::string Hym_CheckParameters(const hym_ModelDescriptor& model, const hym_Parameters& p,
                                const hym_ParameterTexts* texts = nullptr);

// The model in its starting state, or null: with the message of
// Hym_CheckParameters (or "unknown model: <name>") in *message, or with an
// empty message when memory ran out.
std::unique_ptr<hym_ScalarPreisach> Hym_MakeModel(const char* model, const hym_Parameters& p,
                                                  std::string* message = nullptr,
                                                  const hym_ParameterTexts* texts = nullptr);
std::unique_ptr<hym_ScalarPreisach> Hym_MakeModel(const hym_ModelDescriptor& model,
                                                  const hym_Parameters& p,
                                                  std::string* message = nullptr,
                                                  const hym_ParameterTexts* texts = nullptr);

#endif
