// hym_dok.h -- a classical Preisach model plus a reversible part weighted
// by the classical model's switched-up and switched-down shares.
#ifndef HYM_DOK_H
#define HYM_DOK_H

#include "hym_cpm.h"

class hym_dok : public hym_ScalarPreisach {
public:
    hym_dok(double zeta, double s, double maxfield, double interval, double sigmai,
            double sigmak, double hkb,
            hym_Integration integration = hym_Integration::Midpoint);

    hym_ScalarPreisach* Clone() const override { return Hym_CloneOf(*this); }
    // Reads the classical model three times, so it traces its line three times.
    void ApplyH(double H) override;
    double GetRevM() override { return revM; }
    void Reset() override;
    const char* Name() const override { return "dok"; }
    hym_Parameters Parameters() const override;
    double GetIrrM() override { return irrM; }

private:
    hym_cpm preisach;
    hym_RevTerm rev;
    double revM;
    double irrM;
};

#endif
