// hym_fitsolver.cpp -- the entry of the fit's solver library.
#include "hym_fitsolver.h"

extern "C" __attribute__((visibility("default"))) const hym_FitSolver* Hym_FitSolverEntry()
{
    static const hym_FitSolver solver = {&Hym_FitDataOf, &Hym_Fit};
    return &solver;
}
