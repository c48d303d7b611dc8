// hym_fitgradient.cpp -- the exact classical model run with the derivatives
// of its magnetisation by sigmai, sigmak and hkb beside it.
#include "hym_fitgradient.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "hym_cpm.h"
#include "hym_exact.h"
#include "hym_memory.h"

namespace {

// P(up) and its three derivatives.
using Share = std::array<double, 4>;

// hym_cpm's exact integration step for step, each share with its gradient.
class ExactGradient {
public:
    explicit ExactGradient(const hym_Parameters& p)
        : plane(std::make_shared<const hym_ExactPlane>(p.sigmai, p.sigmak, p.hkb, p.maxfield)),
          memory(p.maxfield)
    {
    }

    void ApplyH(double H)
    {
        if (memory.Advance(H, [](const hym_Segment&) {}) ==
            hym_PreisachMemory::Start::Unchanged) {
            return;
        }
        const std::vector<double>& maxima = memory.Maxima();
        const std::vector<double>& minima = memory.Minima();
        const std::size_t terms = maxima.size() - 1 + minima.size() - 1;
        const bool rose = maxima.size() > minima.size();
        if (!rose && minima.size() == 1) {
            shares.clear();
            irrM = {-1, 0, 0, 0};
            return;
        }
        shares.resize(terms - 1);
        const Share before = shares.empty() ? Share{} : shares.back();
        double g[3];
        const double t = rose ? plane->TriangleGradient(H, minima.back(), g, triangle)
                              : -plane->TriangleGradient(maxima.back(), H, g, triangle);
        const double sign = rose ? 1 : -1;
        Share share = {before[0] + t, before[1] + sign * g[0], before[2] + sign * g[1],
                       before[3] + sign * g[2]};
        shares.push_back(share);
        const double m = -1 + 2 * share[0];
        // Clamped at saturation, where nothing moves it.
        const bool inside = m > -1 && m < 1;
        irrM = {std::min(std::max(m, -1.0), 1.0), inside ? 2 * share[1] : 0,
                inside ? 2 * share[2] : 0, inside ? 2 * share[3] : 0};
    }

    Share irrM = {-1, 0, 0, 0};

private:
    std::shared_ptr<const hym_ExactPlane> plane;  // one for every copy
    hym_PreisachMemory memory;
    std::vector<Share> shares;
    hym_GradientCache triangle;
};

}  // namespace

bool Hym_FitGradient(const hym_ModelDescriptor& model, const hym_Parameters& p,
                     const hym_FitData& data, const std::vector<int>& parameters,
                     std::vector<std::vector<double>>& columns)
{
    if (&model != &hym_CpmModel || p.integration != hym_Integration::Exact ||
        model.demagnetisedStart) {
        return false;
    }
    std::vector<int> slot;  // index into the gradient, per parameter
    for (int parameter : parameters) {
        switch (parameter) {
        case hym_FitSigmai:
            slot.push_back(1);
            break;
        case hym_FitSigmak:
            slot.push_back(2);
            break;
        case hym_FitHkb:
            slot.push_back(3);
            break;
        default:
            return false;
        }
    }
    std::size_t readings = 0;
    for (const hym_FitCurve& curve : data.curves) {
        readings += curve.H.size();
    }
    std::vector<std::vector<double>> out(parameters.size(), std::vector<double>(readings));
    // The histories as the fit's own runs have them: each curve continues,
    // or starts from a copy of the model at negative or positive saturation.
    const ExactGradient fresh(p);
    ExactGradient saturated = fresh;
    saturated.ApplyH(p.maxfield);
    ExactGradient run = fresh;
    std::size_t n = 0;
    for (const hym_FitCurve& curve : data.curves) {
        if (curve.start == hym_FitCurve::Start::NegativeSaturation) {
            run = fresh;
        } else if (curve.start == hym_FitCurve::Start::PositiveSaturation) {
            run = saturated;
        }
        for (double h : curve.lead) {
            run.ApplyH(h);
        }
        for (double h : curve.H) {
            run.ApplyH(h);
            for (std::size_t c = 0; c < slot.size(); ++c) {
                out[c][n] = run.irrM[slot[c]];
            }
            ++n;
        }
    }
    for (const std::vector<double>& column : out) {
        if (!std::all_of(column.begin(), column.end(), [](double v) { return std::isfinite(v); })) {
            return false;
        }
    }
    columns = std::move(out);
    return true;
}
