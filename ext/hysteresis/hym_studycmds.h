// hym_studycmds.h -- script commands of the studies: data files and the
// FORC distribution, bound to their interpreter-free code.
//
//   hym_datafile Read path ?-nan columns? ?-text text?
//       -> dict: file, columns (names from the header, maybe empty),
//          blocks (each a list of rows, each a list of numbers),
//          lines (the source line of each row, block by block)
//   hym_forc ReadCurves path ?-text text?
//       -> the reversal curves of a data file, {Hr {H ...} {M ...}} each;
//          with -text the text is read, under the name path
//   hym_forc Grid curves
//       -> {hr0 dhr nhr h0 dh nh}, the regular grid the curves span
//   hym_forc Distribution curves ?-sf N? ?-grid grid?
//       -> dict: grid, sf, rho (nhr rows of nh numbers, NaN where undefined)
//   hym_interrupt watch | pending | release
//       Ctrl+C marks a pending interrupt from watch until release (a
//       second one ends the program); pending tells whether one came.
#ifndef HYM_STUDYCMDS_H
#define HYM_STUDYCMDS_H

#include <tcl.h>

// Registers hym_datafile, hym_forc and hym_interrupt.
int Hym_StudyInit(Tcl_Interp* interp);

#endif
