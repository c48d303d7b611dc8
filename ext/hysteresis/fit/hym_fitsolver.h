// hym_fitsolver.h -- the fit's solver as a library of its own: Ceres Solver
// and the libraries under it are mapped when the first fit is made rather
// than at every start of the program.
//
// The library's one entry gives the functions of hym_fit.h that need the
// solver; in the program, hym_fitload.cpp loads it and defines those
// functions to call them.
#ifndef HYM_FITSOLVER_H
#define HYM_FITSOLVER_H

#include "hym_fit.h"

struct hym_FitSolver {
    hym_FitData (*dataOf)(const hym_DataTable& table);
    hym_FitResult (*fit)(const hym_FitData& data, const hym_FitSettings& settings);
};

#define HYM_FIT_SOLVER_ENTRY "Hym_FitSolverEntry"
extern "C" const hym_FitSolver* Hym_FitSolverEntry();

#endif
