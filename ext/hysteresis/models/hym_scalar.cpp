// hym_scalar.cpp -- error function, polynomial, reversible term and the
// switch of the models' traces.
#include "hym_scalar.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace {
std::atomic<bool> tracesOn{true};
// Quiet scopes of this thread: work that runs models of its own (a fit)
// silences them without touching the switch other threads see.
thread_local int quietDepth = 0;
}

hym_QuietTraces::hym_QuietTraces() { ++quietDepth; }

hym_QuietTraces::~hym_QuietTraces() { --quietDepth; }

void Hym_SetTraces(bool on)
{
    tracesOn = on;
}

bool Hym_TracesOn()
{
    return tracesOn;
}

void Hym_Trace(const char* text)
{
    if (tracesOn && quietDepth == 0) {
        std::fputs(text, stderr);
    }
}

void Hym_TraceValue(const char* format, double value)
{
    if (tracesOn && quietDepth == 0) {
        std::fprintf(stderr, format, value);
    }
}

double Hym_Polynomial(double x, const double* c, int n)
{
    double v = c[0];
    for (int k = 1; k <= n; ++k) {
        v = v * x + c[k];
    }
    return v;
}

double Hym_Erf(double x)
{
    static const double p = 0.3275911;
    static const double c[6] = {1.061405429, -1.453152027, 1.421413741,
                                -0.284496736, 0.254829592, 0.0};
    double t = 1.0 / (1.0 + p * std::fabs(x));
    double r = 1.0 - Hym_Polynomial(t, c, 5) * std::exp(-x * x);
    return x > 0 ? r : -r;
}

double hym_RevTerm::Shape(double h) const
{
    double zh = zeta == 0.0 ? 0.0 : zeta * h;  // zeta 0: no 0*inf for an infinite field
    if (std::fabs(zh) >= 1) {
        // The quotient itself, well conditioned here: its digits stay those
        // it has always given.
        return (std::tanh(hkb - zh) - std::tanh(hkb)) / std::tanh(-zh) - 1;
    }
    // Nearer 0 the quotient cancels (and is 0/0 at 0). With T = tanh(hkb) and
    // u = tanh(zh) it is (1 - T^2) / (1 - T u) - 1, which does not; 1 - |tanh x|
    // is taken as 2 e^-2|x| / (1 + e^-2|x|), so the form holds where tanh(hkb)
    // rounds to 1. The two agree to a few ulps at |zh| = 1.
    double a = std::fabs(hkb);
    double b = std::fabs(zh);
    double ea = std::exp(-2 * a);
    double ta = -std::expm1(-2 * a) / (1 + ea);  // |T|
    double ratio;
    if ((hkb > 0 && zh > 0) || (hkb < 0 && zh < 0)) {
        // 1 - T u = (1 - |T|) + |T| (1 - |u|), both terms positive; divided
        // through by 1 - |T| = 2 ea / (1 + ea).
        double eb = std::exp(-2 * b);
        double scaled = std::exp(-2 * (b - a)) * (1 + ea) / (1 + eb);
        ratio = (1 + ta) / (1 + ta * scaled);
    } else {
        double tb = -std::expm1(-2 * b) / (1 + std::exp(-2 * b));
        ratio = 4 * ea / ((1 + ea) * (1 + ea)) / (1 + ta * tb);
    }
    return ratio - 1;
}
