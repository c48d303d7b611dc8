// hym_cpm.cpp -- integration of the Preisach density for hym_cpm.
#include "hym_cpm.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
const char traceCpm[] = "this is the cpm model\n";
const double sqrt2 = std::sqrt(2.0);
const double sqrt2pi = std::sqrt(6.283185307179586);

std::unique_ptr<hym_ScalarPreisach> Make(const hym_Parameters& p)
{
    return std::make_unique<hym_cpm>(p.sigmai, p.sigmak, p.hkb, p.maxfield, p.interval,
                                     p.integration);
}

void FitSpace(const hym_FitClues& clues, double maxfield, hym_FitSpace& space)
{
    Hym_PreisachFitSpace(clues, maxfield, space, 1.0);
}

}  // namespace

const hym_ModelDescriptor hym_CpmModel = {
    "cpm",
    {hym_Option::Sigmai, hym_Option::Sigmak, hym_Option::Hkb, hym_Option::Maxfield,
     hym_Option::Interval, hym_Option::Count},
    true,
    hym_Parameters(),
    nullptr,
    Make,
    {hym_FitSigmai, hym_FitSigmak, hym_FitHkb, hym_FitMs, hym_FitParameterCount},
    false,
    false,
    FitSpace,
    hym_ExactNumerics,
};

hym_cpm::hym_cpm(double sigmai_, double sigmak_, double hkb_, double maxfield_, double interval_,
                 hym_Integration integration_)
    : sigmai(sigmai_),
      sigmak(sigmak_),
      hkb(hkb_),
      maxfield(maxfield_),
      interval(interval_),
      sigma(std::sqrt(sigmai * sigmai + sigmak * sigmak)),
      ratio((sigmak * sigmak - sigmai * sigmai) / (sigma * sigma)),
      sigmac(2 * sigmai * sigmak / sigma),
      coratio(1 - ratio),
      irrM(-1),
      memory(maxfield),
      integration(integration_),
      plane(sigmai, sigmak, hkb, maxfield)
{
}

void hym_cpm::ApplyH(double H)
{
    if (integration == hym_Integration::Exact) {
        ApplyExact(H);
        return;
    }
    double dM = 0;
    // A zero-width segment integrates to 0 either way.
    auto integrate = [this, &dM](const hym_Segment& s) {
        dM += s.to >= s.from ? IntegrateUp(s.to, s.from, s.bound)
                             : IntegrateDown(s.to, s.from, s.bound);
    };
    if (memory.Advance(H, integrate) == hym_PreisachMemory::Start::FromNegativeSaturation) {
        // Positive saturation reads the same whatever the history.
        irrM = -1;
    }
    irrM += dM;
}

// The up set of the memory's staircase, with maxima M0 = maxfield > M1 > ...
// and minima m0 = -maxfield < m1 < ... reached in the order M0, m0, M1, m1, ...:
// for beta between m(k-1) and m(k) a hysteron is up when alpha <= M(k). So
// P(up) is the sum over k of Triangle(M(k), m(k-1)) - Triangle(M(k), m(k)),
// one term per stored extremum above the bottom ones; a move pops the terms
// of the extrema it wipes out and pushes the one of the new extremum. The
// cost of a step is that of one triangle whatever its width.
void hym_cpm::ApplyExact(double H)
{
    if (memory.Advance(H, [](const hym_Segment&) {}) == hym_PreisachMemory::Start::Unchanged) {
        return;
    }
    const std::vector<double>& maxima = memory.Maxima();
    const std::vector<double>& minima = memory.Minima();
    const std::size_t terms = maxima.size() - 1 + minima.size() - 1;
    const bool rose = maxima.size() > minima.size();
    if (!rose && minima.size() == 1) {
        // Fallen below the plane: everything is down.
        upShares.clear();
        irrM = -1;
        return;
    }
    upShares.resize(terms - 1);
    const double before = upShares.empty() ? 0.0 : upShares.back();
    const double share = rose ? before + plane.Triangle(H, minima.back())
                              : before - plane.Triangle(maxima.back(), H);
    upShares.push_back(share);
    irrM = std::min(std::max(-1 + 2 * share, -1.0), 1.0);
}

double hym_cpm::GetIrrM()
{
    Hym_Trace(traceCpm);
    return irrM;
}

void hym_cpm::Reset()
{
    irrM = -1;
    memory = hym_PreisachMemory(maxfield);
    upShares.clear();
}

hym_Parameters hym_cpm::Parameters() const
{
    hym_Parameters p;
    p.sigmai = sigmai;
    p.sigmak = sigmak;
    p.hkb = hkb;
    p.maxfield = maxfield;
    p.interval = interval;
    p.integration = integration;
    return p;
}

double hym_cpm::IntegrateUp(double a, double b, double L) const
{
    a = std::min(a, maxfield);
    b = std::max(b, -maxfield);
    if (!(a > b)) {
        return 0;
    }
    L = std::max(L, -maxfield);
    double w = a - b;
    double h = w > interval ? w / std::floor(w / interval) : w;
    double sum = 0;
    double x = b + h / 2;
    for (; x + h < a; x += h) {
        sum += h * StripUp(L, x);
    }
    return sum + h * StripUp(L, a);
}

double hym_cpm::IntegrateDown(double a, double b, double U) const
{
    a = std::max(a, -maxfield);
    b = std::min(b, maxfield);
    if (!(a < b)) {
        return 0;
    }
    U = std::min(U, maxfield);
    double w = a - b;
    double h = w < -interval ? w / std::floor(w / -interval) : w;
    double sum = 0;
    double x = b + h / 2;
    for (; x + h > a; x += h) {
        sum += h * StripDown(x, U);
    }
    return sum + h * StripDown(a, U);
}

double hym_cpm::StripUp(double L, double alpha) const
{
    double k = sqrt2 * sigmac;
    double d = alpha - hkb;
    return (Hym_Erf(((1 + ratio) * alpha + coratio * hkb) / k) -
            Hym_Erf((ratio * alpha + L + coratio * hkb) / k)) *
           std::exp(-(d * d) / (2 * sigma * sigma)) / (sqrt2pi * sigma);
}

double hym_cpm::StripDown(double beta, double U) const
{
    double k = sqrt2 * sigmac;
    double d = beta + hkb;
    return (Hym_Erf((ratio * beta + U - coratio * hkb) / k) -
            Hym_Erf(((1 + ratio) * beta - coratio * hkb) / k)) *
           std::exp(-(d * d) / (2 * sigma * sigma)) / (sqrt2pi * sigma);
}
