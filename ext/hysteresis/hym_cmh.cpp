// hym_cmh.cpp -- the cmh model's weights and traces.
#include "hym_cmh.h"

#include <cmath>
#include <cstdio>

namespace {
const char traceCmh[] = "this is the cmh model\n";
const char traceIrrM[] = "irrm=%g";
const char traceAm[] = "am=%g";
const char traceAp[] = "ap=%g";
}

// Before the first field the outputs are those of negative saturation.
hym_cmh::hym_cmh(double zeta, double s, double maxfield, double interval, double sigmai,
                 double sigmak, double hkb)
    : preisach(sigmai, sigmak, hkb, maxfield, interval),
      rev(s, zeta, hkb),
      revM(0),
      irrM(rev.IrrPart(-1))
{
}

void hym_cmh::ApplyH(double H)
{
    if (std::isnan(H)) {
        return;
    }
    preisach.ApplyH(H);
    irrM = rev.IrrPart(preisach.GetIrrM());
    std::fprintf(stderr, traceIrrM, irrM);

    double sigmai = preisach.SigmaI();
    double sigma = preisach.Sigma();
    double hkb = preisach.Hkb();
    double zeta = rev.zeta;
    double c = 0.5 * std::exp(sigmai * sigmai * zeta * zeta / 2);
    double am = c * (1 - Hym_Erf((H - hkb - zeta * sigma * sigma) / sigma));
    std::fprintf(stderr, traceAm, am);
    double ap = c * (1 + Hym_Erf((H - hkb + zeta * sigma * sigma) / sigma));
    std::fprintf(stderr, traceAp, ap);
    revM = rev.Value(ap, am, H);
}

double hym_cmh::GetIrrM()
{
    std::fputs(traceCmh, stderr);
    return irrM;
}
