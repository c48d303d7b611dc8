// hym_scalar.h -- the abstract scalar hysteresis model and the maths its
// models share: the error function and the reversible term.
//
// Nothing here calls the interpreter, so the models link and test alone.
#ifndef HYM_SCALAR_H
#define HYM_SCALAR_H

#include <new>

class hym_ScalarPreisach {
public:
    virtual ~hym_ScalarPreisach() = default;
    // A deep copy, or null when it cannot be allocated.
    virtual hym_ScalarPreisach* Clone() const = 0;
    virtual void ApplyH(double field) = 0;
    virtual double GetRevM() = 0;
    virtual double GetIrrM() = 0;
};

// Shared body of every model's Clone: a copy, or null when memory runs out.
template <class Model>
hym_ScalarPreisach* Hym_CloneOf(const Model& model) noexcept
{
    try {
        return new Model(model);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// c[0]*x^n + c[1]*x^(n-1) + ... + c[n], by Horner's rule.
double Hym_Polynomial(double x, const double* c, int n);

// Rational approximation of erf with absolute error below 1.5e-7. At 0
// it gives a small negative number (about -1e-9), not 0.
double Hym_Erf(double x);

// Reversible part of the cmh and dok models.
struct hym_RevTerm {
    double s;     // weight of the irreversible part
    double zeta;  // scale of the field inside Shape
    double hkb;   // mean coercive field

    hym_RevTerm(double s_, double zeta_, double hkb_) : s(s_), zeta(zeta_), hkb(hkb_) {}

    double IrrPart(double m) const { return s * m; }
    // Where the quotient is 0/0 (zeta*h == 0) Shape gives its limit -tanh(hkb)^2.
    double Shape(double h) const;
    double Value(double ap, double am, double h) const
    {
        return (1 - s) * (ap * Shape(h) + am * Shape(-h));
    }
};

#endif
