// hym_cpmexact.cpp -- the classical model's density integrated in closed
// form: the change of a step is one triangle of the plane.
#include <algorithm>

#include "hym_cpm.h"

hym_CpmExact::hym_CpmExact(const hym_Parameters& p)
    : hym_CpmIntegration(p), plane(p.sigmai, p.sigmak, p.hkb, p.maxfield)
{
}

// The up set of the memory's staircase, with maxima M0 = maxfield > M1 > ...
// and minima m0 = -maxfield < m1 < ... reached in the order M0, m0, M1, m1, ...:
// for beta between m(k-1) and m(k) a hysteron is up when alpha <= M(k). So
// P(up) is the sum over k of Triangle(M(k), m(k-1)) - Triangle(M(k), m(k)),
// one term per stored extremum above the bottom ones; a move pops the terms
// of the extrema it wipes out and pushes the one of the new extremum. The
// cost of a step is that of one triangle whatever its width.
void hym_CpmExact::ApplyH(hym_CpmState& state, double H) const
{
    hym_PreisachMemory& memory = state.memory;
    if (memory.Advance(H, [](const hym_Segment&) {}) == hym_PreisachMemory::Start::Unchanged) {
        return;
    }
    const std::vector<double>& maxima = memory.Maxima();
    const std::vector<double>& minima = memory.Minima();
    const std::size_t terms = maxima.size() - 1 + minima.size() - 1;
    const bool rose = maxima.size() > minima.size();
    std::vector<double>& upShares = state.upShares;
    if (!rose && minima.size() == 1) {
        // Fallen below the plane: everything is down.
        upShares.clear();
        state.irrM = -1;
        return;
    }
    upShares.resize(terms - 1);
    const double before = upShares.empty() ? 0.0 : upShares.back();
    const double share = rose ? before + plane.Triangle(H, minima.back(), state.triangle)
                              : before - plane.Triangle(maxima.back(), H, state.triangle);
    upShares.push_back(share);
    state.irrM = std::min(std::max(-1 + 2 * share, -1.0), 1.0);
}
