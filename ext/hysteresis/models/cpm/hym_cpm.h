// hym_cpm.h -- the classical Preisach model: hysterons whose interaction
// and coercive fields are independent normal variables, integrated over
// the segments that the memory of extrema gives.
#ifndef HYM_CPM_H
#define HYM_CPM_H

#include <memory>
#include <vector>

#include "hym_exact.h"
#include "hym_memory.h"
#include "hym_registry.h"
#include "hym_scalar.h"

extern const hym_ModelDescriptor hym_CpmModel;

// What a classical model carries from one field to the next.
struct hym_CpmState {
    explicit hym_CpmState(double maxfield) : memory(maxfield) {}

    hym_PreisachMemory memory;
    double irrM = -1;
    // The exact integration's: P(up) after each stored extremum above the
    // bottom ones, in the order they were reached, so that wiping out a pair
    // of extrema gives back the earlier value exactly; and its last triangle.
    std::vector<double> upShares;
    hym_TriangleCache triangle;
};

// How the classical model integrates its density over what a step sweeps.
// Made once for a set of parameters and shared, never changed, by every
// model that has them (clones, equal models, models on other threads).
class hym_CpmIntegration {
public:
    virtual ~hym_CpmIntegration() = default;
    // Moves state to the field H.
    virtual void ApplyH(hym_CpmState& state, double H) const = 0;
    const hym_Parameters& Parameters() const { return parameters; }
    double Sigma() const { return sigma; }

    // The integration of p's kind, shared with every model whose values
    // are p's bit for bit (so that each lists its own, -0 and 0 alike).
    static std::shared_ptr<const hym_CpmIntegration> For(const hym_Parameters& p);

protected:
    explicit hym_CpmIntegration(const hym_Parameters& p);

    hym_Parameters parameters;  // those of cpm; the others as defaulted
    double sigma;               // deviation of alpha and of beta
};

// Strips of at most interval across each segment, with the approximate erf.
class hym_CpmMidpoint : public hym_CpmIntegration {
public:
    explicit hym_CpmMidpoint(const hym_Parameters& p);
    void ApplyH(hym_CpmState& state, double H) const override;

    // The change of magnetisation of a rise from b to a (a >= b) with lower
    // bound L, and of a fall from b to a (a <= b) with upper bound U. Parts
    // outside the plane [-maxfield, maxfield] contribute nothing.
    double IntegrateUp(double a, double b, double L) const;
    double IntegrateDown(double a, double b, double U) const;
    double StripUp(double L, double alpha) const;
    double StripDown(double beta, double U) const;

private:
    double ratio;
    double sigmac;
    double coratio;
};

// The closed form: one triangle of the plane a step, whatever its width;
// interval plays no part.
class hym_CpmExact : public hym_CpmIntegration {
public:
    explicit hym_CpmExact(const hym_Parameters& p);
    void ApplyH(hym_CpmState& state, double H) const override;
    const hym_ExactPlane& Plane() const { return plane; }

private:
    hym_ExactPlane plane;
};

class hym_cpm : public hym_ScalarPreisach {
public:
    hym_cpm(double sigmai, double sigmak, double hkb, double maxfield, double interval,
            hym_Integration integration = hym_Integration::Midpoint);

    hym_ScalarPreisach* Clone() const override { return Hym_CloneOf(*this); }
    void ApplyH(double H) override { integration->ApplyH(state, H); }
    double GetRevM() override { return 0.0; }
    // Writes "this is the cpm model" to stderr on every call (traces on).
    double GetIrrM() override;
    void Reset() override;
    const char* Name() const override { return hym_CpmModel.name; }
    hym_Parameters Parameters() const override { return integration->Parameters(); }

    double SigmaI() const { return integration->Parameters().sigmai; }
    double Sigma() const { return integration->Sigma(); }
    double Hkb() const { return integration->Parameters().hkb; }
    const hym_PreisachMemory& Memory() const { return state.memory; }
    const hym_CpmIntegration& Integration() const { return *integration; }
    // An exact model's plane; a midpoint model has none (std::logic_error).
    const hym_ExactPlane& Plane() const;

private:
    std::shared_ptr<const hym_CpmIntegration> integration;
    hym_CpmState state;
};

#endif
