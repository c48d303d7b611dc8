// hym_reversible.cpp -- the classical model and the reversible term of cmh and dok.
#include "hym_reversible.h"

#include <cmath>

// Each field moves the classical model first; s times its magnetisation becomes irrM, then the
// derived model's weights turn the reversible term into revM.
hym_ReversibleModel::hym_ReversibleModel(double zeta, double s, double maxfield, double interval,
                                         double sigmai, double sigmak, double hkb,
                                         hym_Integration integration)
    : preisach(sigmai, sigmak, hkb, maxfield, interval, integration),
      rev(s, zeta, hkb),
      revM(0),
      irrM(rev.IrrPart(-1))
{
}

void hym_ReversibleModel::Reset()
{
    preisach.Reset();
    revM = 0;
    // Saturation gives -s: with s = 0.75, irrM restarts at -0.75.
    irrM = rev.IrrPart(-1);
}

hym_Parameters hym_ReversibleModel::Parameters() const
{
    hym_Parameters p = preisach.Parameters();
    // preisach was built without s and zeta; rev holds them.
    p.s = rev.s;
    p.zeta = rev.zeta;
    return p;
}

void hym_ReversibleModel::ApplyH(double H)
{
    // A NaN field leaves the history and both outputs unchanged.
    if (std::isnan(H)) {
        return;
    }
    preisach.ApplyH(H);
    irrM = rev.IrrPart(preisach.GetIrrM());
    double ap = 0;
    double am = 0;
    Weights(H, &ap, &am);
    revM = rev.Value(ap, am, H);
}
