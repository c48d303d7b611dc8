// hym_scalar.h -- the abstract scalar hysteresis model and the maths its
// models share: the error function and the reversible term.
//
// Nothing here calls the interpreter, so the models link and test alone.
#ifndef HYM_SCALAR_H
#define HYM_SCALAR_H

#include <new>

// How the classical model integrates its density over the plane.
enum class hym_Integration {
    Midpoint,  // strips of at most interval, with the approximate erf
    Exact,     // the closed form of the density: interval plays no part
};

// A model's parameters as plain values; each model reads the options its
// descriptor lists (hym_registry.h), whose defaults these are for cpm and cmh
// (dok's interval is 0.1).
struct hym_Parameters {
    double sigmai = 20.0;   // deviation of the interaction field
    double sigmak = 10.0;   // deviation of the coercive field
    double hkb = 50.0;      // mean coercive field
    double maxfield = 200.0;  // edge of the Preisach plane
    double interval = 0.01;   // largest integration step (midpoint only)
    double s = 0.75;        // weight of the irreversible part
    double zeta = 1.0;      // field scale of the reversible part
    double ms = 1.0;        // saturation magnetisation (ja)
    double a = 20.0;        // field scale of the anhysteretic curve (ja)
    double k = 50.0;        // pinning, about the coercive field (ja)
    double c = 0.1;         // share of the reversible change (ja)
    double alpha = 20.0;    // interdomain coupling: field per magnetisation (ja)
    double tolerance = 1e-11;  // error per integration step, relative to ms (ja)
    hym_Integration integration = hym_Integration::Midpoint;
};

class hym_ScalarPreisach {
public:
    virtual ~hym_ScalarPreisach() = default;
    // A deep copy, or null when it cannot be allocated.
    virtual hym_ScalarPreisach* Clone() const = 0;
    virtual void ApplyH(double field) = 0;
    virtual double GetRevM() = 0;
    virtual double GetIrrM() = 0;
    // Back to the state of construction: negative saturation, no history.
    virtual void Reset() = 0;
    // The name of the model's row in the registry: "cpm", "cmh", "dok", ...
    virtual const char* Name() const = 0;
    // The values the model was built from.
    virtual hym_Parameters Parameters() const = 0;
};

// The models' stderr traces, on unless switched off; one switch for every
// model of the process.
void Hym_SetTraces(bool on);
bool Hym_TracesOn();
// While one lives, the calling thread writes no traces, whatever the switch.
class hym_QuietTraces {
public:
    hym_QuietTraces();
    ~hym_QuietTraces();
    hym_QuietTraces(const hym_QuietTraces&) = delete;
    hym_QuietTraces& operator=(const hym_QuietTraces&) = delete;
};
// Writes text, or printf's format with one double, to stderr while traces are on.
void Hym_Trace(const char* text);
void Hym_TraceValue(const char* format, double value);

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
    // (tanh(hkb - zeta h) - tanh(hkb)) / tanh(-zeta h) - 1, in a form that is
    // smooth through h = 0, where it is -tanh(hkb)^2, and finite for every h.
    double Shape(double h) const;
    double Value(double ap, double am, double h) const
    {
        return (1 - s) * (ap * Shape(h) + am * Shape(-h));
    }
};

#endif
