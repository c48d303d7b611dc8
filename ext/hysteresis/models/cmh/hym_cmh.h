// hym_cmh.h -- a classical Preisach model plus a reversible part whose
// weights are Gaussian expressions of the applied field.
#ifndef HYM_CMH_H
#define HYM_CMH_H

#include "hym_registry.h"
#include "hym_reversible.h"

extern const hym_ModelDescriptor hym_CmhModel;

class hym_cmh : public hym_ReversibleModel {
public:
    hym_cmh(double zeta, double s, double maxfield, double interval, double sigmai,
            double sigmak, double hkb,
            hym_Integration integration = hym_Integration::Midpoint)
        : hym_ReversibleModel(zeta, s, maxfield, interval, sigmai, sigmak, hkb, integration)
    {
    }

    hym_ScalarPreisach* Clone() const override { return Hym_CloneOf(*this); }
    const char* Name() const override { return hym_CmhModel.name; }
    // Writes "this is the cmh model" to stderr first.
    double GetIrrM() override;

private:
    // Traces irrm, am and ap to stderr, run together without separators.
    void Weights(double H, double* ap, double* am) override;
};

#endif
