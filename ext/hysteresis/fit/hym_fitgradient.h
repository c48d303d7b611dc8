// hym_fitgradient.h -- the derivatives of a model's output by its
// parameters in closed form, for the fit's Jacobian: one run of the model
// gives every column, where difference quotients need two runs a column.
#ifndef HYM_FITGRADIENT_H
#define HYM_FITGRADIENT_H

#include <vector>

#include "hym_fit.h"

// d(irrM + revM) / d parameter at every reading of data, in the order of
// the readings, for each of parameters (hym_FitParameter values) into the
// columns of the same index. False, with the columns left alone, when the
// model has no closed form for one of them (the caller then takes
// difference quotients): only cpm integrated exactly has them.
bool Hym_FitGradient(const hym_ModelDescriptor& model, const hym_Parameters& p,
                     const hym_FitData& data, const std::vector<int>& parameters,
                     std::vector<std::vector<double>>& columns);

#endif
