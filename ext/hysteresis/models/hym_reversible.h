// hym_reversible.h -- the base of the models that add a reversible part to
// a classical Preisach model: cmh and dok differ only in the weights of the
// up- and down-switched shares that the reversible term is given.
#ifndef HYM_REVERSIBLE_H
#define HYM_REVERSIBLE_H

#include "hym_cpm.h"

class hym_ReversibleModel : public hym_ScalarPreisach {
public:
    void ApplyH(double H) override;
    double GetRevM() override { return revM; }
    double GetIrrM() override { return irrM; }
    void Reset() override;
    hym_Parameters Parameters() const override;

protected:
    // Before the first field the outputs are those of negative saturation.
    hym_ReversibleModel(double zeta, double s, double maxfield, double interval, double sigmai,
                        double sigmak, double hkb, hym_Integration integration);

    // The weights ap and am of the up- and down-switched shares at H, once
    // the classical model has moved there and irrM is set.
    virtual void Weights(double H, double* ap, double* am) = 0;

    hym_cpm preisach;
    hym_RevTerm rev;
    double revM;
    double irrM;
};

#endif
