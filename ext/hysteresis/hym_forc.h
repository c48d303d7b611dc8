// hym_forc.h -- the FORC distribution rho(Hr, H) = -1/2 d2M/dHr dH of a set
// of first-order reversal curves.
//
// At every node of a regular (Hr, H) grid a second-order polynomial
//   M = a0 + a1 x + a2 y + a3 x^2 + a4 y^2 + a5 x y
// is fitted by least squares to the measured points within sf grid steps
// of the node in both directions, that is over a square of (2 sf + 1)^2
// points on data of the grid's own spacing; rho is -a5 / 2. Points are
// taken as they are, so curves need not lie on the grid.
//
// Nothing here calls the interpreter.
#ifndef HYM_FORC_H
#define HYM_FORC_H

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

struct hym_ForcDiagram {
    hym_ForcGrid grid;
    int sf = 0;
    // nhr rows of nh values. NaN where the distribution is not defined:
    // below the diagonal H < Hr, and where fewer points than a quadratic
    // needs fall within the square.
    std::vector<double> rho;

    double Rho(int i, int j) const { return rho[static_cast<std::size_t>(i) * grid.nh + j]; }
};

// The grid that the curves span: Hr from the lowest to the highest reversal
// field, H from the lowest to the highest applied field, each with the
// median spacing found in the data. False, with the reason in problem,
// when the curves hold fewer than three reversal fields or three applied
// fields, too few for any quadratic.
bool Hym_ForcGridOf(const std::vector<hym_ForcCurve>& curves, hym_ForcGrid& grid,
                    std::string& problem);

// The distribution on grid with smoothing factor sf (>= 1). False, with
// the reason in problem, for a bad sf or grid; the curves are as read by
// Hym_ForcCurvesOf or made by a study.
bool Hym_ForcDistribution(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid,
                          int sf, hym_ForcDiagram& diagram, std::string& problem);

#endif
