// hym_fitparameters.cpp -- the names of the fit's parameters and which of
// them a model has: what the fit command checks before any fit runs, kept
// apart from the solver, which is loaded only for a fit.
#include "hym_fit.h"

const char* const Hym_FitParameterNames[hym_FitParameterCount] = {
    Hym_FitParameterName(0), Hym_FitParameterName(1), Hym_FitParameterName(2),
    Hym_FitParameterName(3), Hym_FitParameterName(4), Hym_FitParameterName(5),
    Hym_FitParameterName(6), Hym_FitParameterName(7), Hym_FitParameterName(8),
    Hym_FitParameterName(9)};
static_assert(hym_FitParameterCount == 10, "a name for every fit parameter");

int Hym_FitParameterIndex(const std::string& name)
{
    for (int k = 0; k < hym_FitParameterCount; ++k) {
        if (name == Hym_FitParameterNames[k]) {
            return k;
        }
    }
    return -1;
}

bool Hym_FitModelHas(const std::string& model, int parameter)
{
    const hym_ModelDescriptor* d = Hym_FindModel(model.c_str());
    return d != nullptr && Hym_ModelFits(*d, parameter);
}
