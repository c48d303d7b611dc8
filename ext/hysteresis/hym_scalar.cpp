// hym_scalar.cpp -- error function, polynomial, reversible term and the
// switch of the models' traces.
#include "hym_scalar.h"

#include <cmath>
#include <cstdio>

namespace {
bool tracesOn = true;
}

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
    if (tracesOn) {
        std::fputs(text, stderr);
    }
}

void Hym_TraceValue(const char* format, double value)
{
    if (tracesOn) {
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
    // zeta 0 keeps an infinite field from making 0*inf a NaN.
    double zh = zeta == 0.0 ? 0.0 : zeta * h;
    double denominator = std::tanh(-zh);
    if (denominator == 0.0) {
        double t = std::tanh(hkb);
        return -t * t;
    }
    return (std::tanh(hkb - zh) - std::tanh(hkb)) / denominator - 1;
}
