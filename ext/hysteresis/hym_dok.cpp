// hym_dok.cpp -- the dok model's weights.
#include "hym_dok.h"

#include <cmath>

// Before the first field the outputs are those of negative saturation.
hym_dok::hym_dok(double zeta, double s, double maxfield, double interval, double sigmai,
                 double sigmak, double hkb, hym_Integration integration)
    : preisach(sigmai, sigmak, hkb, maxfield, interval, integration),
      rev(s, zeta, hkb),
      revM(0),
      irrM(rev.IrrPart(-1))
{
}

void hym_dok::Reset()
{
    preisach.Reset();
    revM = 0;
    irrM = rev.IrrPart(-1);
}

hym_Parameters hym_dok::Parameters() const
{
    hym_Parameters p = preisach.Parameters();
    p.s = rev.s;
    p.zeta = rev.zeta;
    return p;
}

void hym_dok::ApplyH(double H)
{
    if (std::isnan(H)) {
        return;
    }
    preisach.ApplyH(H);
    irrM = rev.IrrPart(preisach.GetIrrM());
    double am = (1 - preisach.GetIrrM()) / 2;
    double ap = (1 + preisach.GetIrrM()) / 2;
    revM = rev.Value(ap, am, H);
}
