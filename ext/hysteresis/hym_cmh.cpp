// hym_cmh.cpp -- the cmh model's weights and traces.
#include "hym_cmh.h"

#include <cmath>

namespace {
const char traceCmh[] = "this is the cmh model\n";
const char traceIrrM[] = "irrm=%g";
const char traceAm[] = "am=%g";
const char traceAp[] = "ap=%g";
}

// Before the first field the outputs are those of negative saturation.
hym_cmh::hym_cmh(double zeta, double s, double maxfield, double interval, double sigmai,
                 double sigmak, double hkb, hym_Integration integration)
    : preisach(sigmai, sigmak, hkb, maxfield, interval, integration),
      rev(s, zeta, hkb),
      revM(0),
      irrM(rev.IrrPart(-1))
{
}

void hym_cmh::Reset()
{
    preisach.Reset();
    revM = 0;
    irrM = rev.IrrPart(-1);
}

hym_Parameters hym_cmh::Parameters() const
{
    hym_Parameters p = preisach.Parameters();
    p.s = rev.s;
    p.zeta = rev.zeta;
    return p;
}

void hym_cmh::ApplyH(double H)
{
    if (std::isnan(H)) {
        return;
    }
    preisach.ApplyH(H);
    irrM = rev.IrrPart(preisach.GetIrrM());
    Hym_TraceValue(traceIrrM, irrM);

    double sigmai = preisach.SigmaI();
    double sigma = preisach.Sigma();
    double hkb = preisach.Hkb();
    double zeta = rev.zeta;
    double c = 0.5 * std::exp(sigmai * sigmai * zeta * zeta / 2);
    double am = c * (1 - Hym_Erf((H - hkb - zeta * sigma * sigma) / sigma));
    Hym_TraceValue(traceAm, am);
    double ap = c * (1 + Hym_Erf((H - hkb + zeta * sigma * sigma) / sigma));
    Hym_TraceValue(traceAp, ap);
    revM = rev.Value(ap, am, H);
}

double hym_cmh::GetIrrM()
{
    Hym_Trace(traceCmh);
    return irrM;
}
