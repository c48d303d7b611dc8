// hym_cpmmidpoint.cpp -- the classical model's density integrated by the
// midpoint rule over each segment a step sweeps.
#include <algorithm>
#include <cmath>

#include "hym_cpm.h"

namespace {
const double sqrt2 = std::sqrt(2.0);
const double sqrt2pi = std::sqrt(6.283185307179586);
}  // namespace

hym_CpmMidpoint::hym_CpmMidpoint(const hym_Parameters& p)
    : hym_CpmIntegration(p),
      ratio((p.sigmak * p.sigmak - p.sigmai * p.sigmai) / (sigma * sigma)),
      sigmac(2 * p.sigmai * p.sigmak / sigma),
      coratio(1 - ratio)
{
}

void hym_CpmMidpoint::ApplyH(hym_CpmState& state, double H) const
{
    double dM = 0;
    // A zero-width segment integrates to 0 either way.
    auto integrate = [this, &dM](const hym_Segment& s) {
        dM += s.to >= s.from ? IntegrateUp(s.to, s.from, s.bound)
                             : IntegrateDown(s.to, s.from, s.bound);
    };
    if (state.memory.Advance(H, integrate) == hym_PreisachMemory::Start::FromNegativeSaturation) {
        // Positive saturation reads the same whatever the history.
        state.irrM = -1;
    }
    state.irrM += dM;
}

double hym_CpmMidpoint::IntegrateUp(double a, double b, double L) const
{
    const double maxfield = parameters.maxfield;
    const double interval = parameters.interval;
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

double hym_CpmMidpoint::IntegrateDown(double a, double b, double U) const
{
    const double maxfield = parameters.maxfield;
    const double interval = parameters.interval;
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

double hym_CpmMidpoint::StripUp(double L, double alpha) const
{
    const double hkb = parameters.hkb;
    double k = sqrt2 * sigmac;
    double d = alpha - hkb;
    return (Hym_Erf(((1 + ratio) * alpha + coratio * hkb) / k) -
            Hym_Erf((ratio * alpha + L + coratio * hkb) / k)) *
           std::exp(-(d * d) / (2 * sigma * sigma)) / (sqrt2pi * sigma);
}

double hym_CpmMidpoint::StripDown(double beta, double U) const
{
    const double hkb = parameters.hkb;
    double k = sqrt2 * sigmac;
    double d = beta + hkb;
    return (Hym_Erf((ratio * beta + U - coratio * hkb) / k) -
            Hym_Erf(((1 + ratio) * beta - coratio * hkb) / k)) *
           std::exp(-(d * d) / (2 * sigma * sigma)) / (sqrt2pi * sigma);
}
