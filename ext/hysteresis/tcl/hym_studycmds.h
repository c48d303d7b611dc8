// hym_studycmds.h -- script commands of the studies: data files and the
// FORC distribution, bound to their interpreter-free code.
//
//   hym_datafile Read path ?-nan columns? ?-text text?
//       -> dict: file, columns (names from the header, maybe empty),
//          blocks (each a list of rows, each a list of numbers),
//          lines (the source line of each row, block by block)
//   hym_datafile Write path data ?-format columns|csv?
//       data is a dict: columns (names), blocks (lists of rows), and maybe
//       labels (one a block), units and comment; written all or nothing
//   hym_datafile Open path data ?-format f?  -> handle
//   hym_datafile Append handle rows ?label?
//   hym_datafile Close handle ?-as path?  |  Abandon handle
//       the same a block at a time: nothing is under path until Close
//   hym_forc ReadCurves path ?-text text?
//       -> the reversal curves of a data file, {Hr {H ...} {M ...}} each;
//          with -text the text is read, under the name path
//   hym_forc Grid curves
//       -> {hr0 dhr nhr h0 dh nh}, the regular grid the curves span
//   hym_forc Distribution curves ?-sf N? ?-grid grid?
//       -> dict: grid, sf, rho (nhr rows of nh numbers, NaN where undefined)
//   -progress command (Read and ReadCurves: with the part of the file read;
//   Distribution and Write: with the rows done and the rows in all): an
//   error of the command stops the work and is its error
//   hym_interrupt watch | pending | release
//       Ctrl+C marks a pending interrupt from watch until release (a
//       second one ends the program); pending tells whether one came.
//   hym_progress Start label total unit ?-interrupt bool?  -> handle
//   hym_progress Step handle done ?total?  -> 0 once Ctrl+C asked to stop
//   hym_progress Done handle
//   hym_progress Configure ?-delay s? ?-interval s? ?-where w?
//       the reporter of hym_progress.h for a script's own long steps
#ifndef HYM_STUDYCMDS_H
#define HYM_STUDYCMDS_H

#include <tcl.h>

#include <filesystem>

#include "hym_datafile.h"

// The file name path as the interpreter resolves it ("~", encodings);
// false when it is on no native filesystem.
bool Hym_NativePath(Tcl_Obj* path, std::filesystem::path& native);

// Hym_ReadDataFile of the interpreter's file name path.
bool Hym_ReadDataPath(Tcl_Obj* path, hym_DataTable& table, hym_DataError& error,
                      const hym_DataOptions& options = hym_DataOptions());

// Registers hym_datafile, hym_forc, hym_interrupt and hym_progress.
int Hym_StudyInit(Tcl_Interp* interp);

#endif
