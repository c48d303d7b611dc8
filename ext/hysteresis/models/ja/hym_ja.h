// hym_ja.h -- the Jiles-Atherton model: a magnetisation that chases the
// anhysteretic curve of the effective field, held back by domain-wall
// pinning, integrated along the path of the applied field.
//
// Its options are -ms (saturation), -a (field scale of the anhysteretic
// curve), -k (pinning), -c (reversible share), -alpha (coupling of the
// magnetisation into the effective field), -maxfield (fields beyond +-maxfield
// are taken as +-maxfield) and -tolerance (error per integration step,
// relative to ms). It starts demagnetised: M = 0 at H = 0.
#ifndef HYM_JA_H
#define HYM_JA_H

#include <array>

#include "hym_registry.h"
#include "hym_scalar.h"

extern const hym_ModelDescriptor hym_JaModel;

// The Langevin function coth(x) - 1/x and its derivative, accurate to a few
// ulps also near 0, where the difference cancels.
double Hym_Langevin(double x);
double Hym_LangevinSlope(double x);

class hym_ja : public hym_ScalarPreisach {
public:
    explicit hym_ja(const hym_Parameters& p);

    hym_ScalarPreisach* Clone() const override { return Hym_CloneOf(*this); }
    void ApplyH(double H) override;
    double GetRevM() override { return state[0] - state[1]; }
    // Writes "this is the ja model" to stderr first (traces on).
    double GetIrrM() override;
    void Reset() override;
    const char* Name() const override { return hym_JaModel.name; }
    hym_Parameters Parameters() const override;

    using State = std::array<double, 2>;  // M, Mirr
    // dM/dH and dMirr/dH at (H, x) for a field moving in direction delta (+-1).
    void Slopes(double H, const State& x, double delta, State& dxdH) const;
    // The applied field the state belongs to, inside +-maxfield.
    double Field() const { return field; }

private:
    double ms, a, k, c, alpha, maxfield, tolerance;
    double field = 0;
    State state{};
    double step = 0;  // the last step the error control took; 0: none yet
};

#endif
