// hym_cpm.h -- the classical Preisach model: hysterons whose interaction
// and coercive fields are independent normal variables, integrated over
// the segments that the memory of extrema gives.
#ifndef HYM_CPM_H
#define HYM_CPM_H

#include <vector>

#include "hym_exact.h"
#include "hym_memory.h"
#include "hym_registry.h"
#include "hym_scalar.h"

extern const hym_ModelDescriptor hym_CpmModel;

class hym_cpm : public hym_ScalarPreisach {
public:
    hym_cpm(double sigmai, double sigmak, double hkb, double maxfield, double interval,
            hym_Integration integration = hym_Integration::Midpoint);

    hym_ScalarPreisach* Clone() const override { return Hym_CloneOf(*this); }
    void ApplyH(double H) override;
    double GetRevM() override { return 0.0; }
    // Writes "this is the cpm model" to stderr on every call (traces on).
    double GetIrrM() override;
    void Reset() override;
    const char* Name() const override { return hym_CpmModel.name; }
    hym_Parameters Parameters() const override;

    // The change of magnetisation of a rise from b to a (a >= b) with lower
    // bound L, and of a fall from b to a (a <= b) with upper bound U. Parts
    // outside the plane [-maxfield, maxfield] contribute nothing.
    double IntegrateUp(double a, double b, double L) const;
    double IntegrateDown(double a, double b, double U) const;
    double StripUp(double L, double alpha) const;
    double StripDown(double beta, double U) const;

    double SigmaI() const { return sigmai; }
    double Sigma() const { return sigma; }
    double Hkb() const { return hkb; }
    const hym_PreisachMemory& Memory() const { return memory; }
    const hym_ExactPlane& Plane() const { return plane; }

private:
    void ApplyExact(double H);

    double sigmai;
    double sigmak;
    double hkb;
    double maxfield;
    double interval;
    double sigma;
    double ratio;
    double sigmac;
    double coratio;
    double irrM;
    hym_PreisachMemory memory;
    hym_Integration integration;
    hym_ExactPlane plane;
    // Exact mode: P(up) after each stored extremum above the bottom ones, in
    // the order they were reached, so that wiping out a pair of extrema
    // gives back the earlier value exactly.
    std::vector<double> upShares;
};

#endif
