// hym_studycmds.h -- script commands of the studies: data files and the
// FORC distribution, bound to their interpreter-free code.
//
//   hym_datafile Read path ?-nan columns?
//       -> dict: file, columns (names from the header, maybe empty),
//          blocks (each a list of rows, each a list of numbers),
//          lines (the source line of each row, block by block)
//   hym_forc ReadCurves path
//       -> the reversal curves of a data file, {Hr {H ...} {M ...}} each
//   hym_forc Grid curves
//       -> {hr0 dhr nhr h0 dh nh}, the regular grid the curves span
//   hym_forc Distribution curves ?-sf N? ?-grid grid?
//       -> dict: grid, sf, rho (nhr rows of nh numbers, NaN where undefined)
#ifndef HYM_STUDYCMDS_H
#define HYM_STUDYCMDS_H

#include <tcl.h>

// Registers hym_datafile and hym_forc.
int Hym_StudyInit(Tcl_Interp* interp);

#endif
