// hym_cmh.h -- a classical Preisach model plus a reversible part whose
// weights are Gaussian expressions of the applied field.
#ifndef HYM_CMH_H
#define HYM_CMH_H

#include "hym_cpm.h"

class hym_cmh : public hym_ScalarPreisach {
public:
    hym_cmh(double zeta, double s, double maxfield, double interval, double sigmai,
            double sigmak, double hkb,
            hym_Integration integration = hym_Integration::Midpoint);

    hym_ScalarPreisach* Clone() const override { return Hym_CloneOf(*this); }
    // Traces irrm, am and ap to stderr, run together without separators.
    void ApplyH(double H) override;
    double GetRevM() override { return revM; }
    void Reset() override;
    const char* Name() const override { return "cmh"; }
    hym_Parameters Parameters() const override;
    // Writes "this is the cmh model" to stderr first.
    double GetIrrM() override;

private:
    hym_cpm preisach;
    hym_RevTerm rev;
    double revM;
    double irrM;
};

#endif
