// hym_dok.h -- a classical Preisach model plus a reversible part weighted
// by the classical model's switched-up and switched-down shares.
#ifndef HYM_DOK_H
#define HYM_DOK_H

#include "hym_registry.h"
#include "hym_reversible.h"

extern const hym_ModelDescriptor hym_DokModel;

class hym_dok : public hym_ReversibleModel {
public:
    hym_dok(double zeta, double s, double maxfield, double interval, double sigmai,
            double sigmak, double hkb,
            hym_Integration integration = hym_Integration::Midpoint)
        : hym_ReversibleModel(zeta, s, maxfield, interval, sigmai, sigmak, hkb, integration)
    {
    }

    hym_ScalarPreisach* Clone() const override { return Hym_CloneOf(*this); }
    const char* Name() const override { return hym_DokModel.name; }

private:
    // Reads the classical model twice more, so it traces its line three times
    // in all (once for irrM).
    void Weights(double H, double* ap, double* am) override;
};

#endif
