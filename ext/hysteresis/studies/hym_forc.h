// hym_forc.h -- the FORC distribution rho(Hr, H) = -1/2 d2M/dHr dH of a set
// of first-order reversal curves.
//
// At every node of a regular (Hr, H) grid a second-order polynomial
//   M = a0 + a1 x + a2 y + a3 x^2 + a4 y^2 + a5 x y
// is fitted by least squares to the measured points within sf grid steps
// of the node in both directions, that is over a square of (2 sf + 1)^2
// points on data of the grid's own spacing; rho is -a5 / 2. Points are
// taken as they are, so curves need not lie on the grid; a point belongs
// to the window of the cell nearest to it.
//
// Nothing here calls the interpreter.
#ifndef HYM_FORC_H
#define HYM_FORC_H

#include <functional>
#include <string>
#include <vector>

#include "hym_datafile.h"

struct hym_ForcGrid {
    double hr0 = 0, dhr = 0;  // first reversal field and step
    int nhr = 0;
    double h0 = 0, dh = 0;    // first applied field and step
    int nh = 0;

    double Hr(int i) const { return hr0 + i * dhr; }
    double H(int j) const { return h0 + j * dh; }
};

// How the distribution is estimated. The defaults are the fixed square
// window of today's diagrams, masked where it leaves the measured region.
struct hym_ForcOptions {
    // Half-width of the square window in grid steps, at least 1. A
    // fractional part weights the outermost ring of cells by it.
    double sf = 3;
    // false: a node gets a value only when its whole window lies in the
    // measured region (within each curve's fields, within the reversal
    // fields, H >= Hr); true: wherever a quadratic fits, as before.
    bool extrapolate = false;
    // Continues every curve below its reversal field with M(Hr), so that
    // nodes near Hc = 0 have whole windows.
    bool extend = false;
    // Variable smoothing (on when sc0 > 0): a window of half-widths sc
    // along Hc and sb along Hu, in grid steps. sc is sc0 where the window
    // reaches the Hu axis (Hc <= sc0 steps) and sc1 beyond; sb is sb0 where
    // it reaches Hu = 0 (|Hu| <= sb0 steps) and sb1 beyond; both grow by
    // lambda per step of Hc beyond sc0.
    double sc0 = 0, sc1 = 0, sb0 = 0, sb1 = 0, lambda = 0;
    // Every node by the general least-squares fit, never by a fixed filter.
    bool generalOnly = false;
    // Called on the calling thread after each row of nodes (one Hr) with
    // the rows done and the grid's rows; false stops the diagram, whose
    // problem is then "interrupted". Empty: not called.
    std::function<bool(int done, int rows)> progress;

    bool Variable() const { return sc0 > 0; }
};

struct hym_ForcDiagram {
    hym_ForcGrid grid;
    hym_ForcOptions options;
    // nhr rows of nh values. NaN where the distribution is not defined:
    // below the diagonal H < Hr, where the window leaves the measured
    // region (unless extrapolating), and where fewer points than a
    // quadratic needs fall within it.
    std::vector<double> rho;
    // The standard error of rho from the residuals of the local fit; NaN
    // where rho is, or where the fit leaves no degree of freedom.
    std::vector<double> rhoErr;

    double Rho(int i, int j) const { return rho[static_cast<std::size_t>(i) * grid.nh + j]; }
    double RhoErr(int i, int j) const
    {
        return rhoErr[static_cast<std::size_t>(i) * grid.nh + j];
    }
};

// The grid that the curves span: Hr from the lowest to the highest reversal
// field, H from the lowest to the highest applied field, each with the
// median spacing found in the data. False, with the reason in problem,
// when the curves hold fewer than three reversal fields or three applied
// fields, too few for any quadratic.
bool Hym_ForcGridOf(const std::vector<hym_ForcCurve>& curves, hym_ForcGrid& grid,
                    std::string& problem);

// The distribution on grid. False, with the reason in problem, for bad
// options or grid, or when options.progress stopped it; the curves are as read by Hym_ForcCurvesOf or made by a
// study. On a regular grid a whole window is a fixed separable filter and
// a window with cells missing a filter cached per pattern of missing
// cells; only windows with points off the grid are fitted one by one.
bool Hym_ForcDistribution(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid,
                          const hym_ForcOptions& options, hym_ForcDiagram& diagram,
                          std::string& problem);

#endif
