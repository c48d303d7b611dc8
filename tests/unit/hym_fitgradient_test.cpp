// The closed-form derivatives of the exact classical model against central
// difference quotients of the model itself, over histories with reversal
// curves, minor loops, continued curves and the plane's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hym_fit.h"
#include "hym_fitgradient.h"
#include "hym_models.h"

namespace {

// The model's output at every reading, as the fit's runs have it.
std::vector<double> RunModel(const hym_Parameters& p, const hym_FitData& data)
{
    std::string message;
    std::unique_ptr<hym_ScalarPreisach> fresh = Hym_MakeModel("cpm", p, &message);
    EXPECT_TRUE(fresh) << message;
    std::unique_ptr<hym_ScalarPreisach> saturated(fresh->Clone());
    saturated->ApplyH(p.maxfield);
    std::unique_ptr<hym_ScalarPreisach> model(fresh->Clone());
    std::vector<double> out;
    for (const hym_FitCurve& curve : data.curves) {
        if (curve.start == hym_FitCurve::Start::NegativeSaturation) {
            model.reset(fresh->Clone());
        } else if (curve.start == hym_FitCurve::Start::PositiveSaturation) {
            model.reset(saturated->Clone());
        }
        for (double h : curve.lead) {
            model->ApplyH(h);
        }
        for (double h : curve.H) {
            model->ApplyH(h);
            out.push_back(model->GetIrrM() + model->GetRevM());
        }
    }
    return out;
}

// Fields in units of the plane's natural scale hkb + sigma u.
hym_FitData History(double hkb, double sigma, double maxfield)
{
    auto at = [=](double u) { return hkb + sigma * u; };
    hym_FitData data;
    hym_FitCurve rise;  // from negative saturation, with a minor loop
    rise.start = hym_FitCurve::Start::NegativeSaturation;
    for (double u : {-3.0, -1.0, 0.0, 0.5, 1.0, 0.2, -0.4, 0.6, 1.5, 2.5, 4.0}) {
        rise.H.push_back(at(u));
    }
    data.curves.push_back(rise);
    for (double ur : {1.0, 0.0, -1.5}) {  // reversal curves from positive saturation
        hym_FitCurve forc;
        forc.start = hym_FitCurve::Start::PositiveSaturation;
        forc.lead.push_back(at(ur));
        for (double u = ur + 0.25; u < 3.5; u += 0.5) {
            forc.H.push_back(at(u));
        }
        data.curves.push_back(forc);
    }
    hym_FitCurve more;  // continues the last, out to the plane's edge
    for (double h : {at(-2.0), at(0.3), maxfield, at(0.1), -maxfield * 2, at(-0.2)}) {
        more.H.push_back(h);
    }
    data.curves.push_back(more);
    return data;
}

}  // namespace

TEST(HymFitGradient, AgreesWithCentralDifferences)
{
    Hym_SetTraces(false);
    struct Case {
        double sigmai, sigmak, hkb, maxfield;
    } const cases[] = {
        {20, 10, 50, 400}, {3, 7, 2.5, 30}, {10, 10, 0.5, 60}, {0.5, 40, 10, 200}, {40, 0.5, 10, 200},
    };
    const hym_ModelDescriptor& cpm = *Hym_FindModel("cpm");
    const std::vector<int> parameters = {hym_FitSigmai, hym_FitSigmak, hym_FitHkb};
    for (const Case& c : cases) {
        hym_Parameters p = Hym_DefaultParameters("cpm");
        p.sigmai = c.sigmai;
        p.sigmak = c.sigmak;
        p.hkb = c.hkb;
        p.maxfield = c.maxfield;
        p.integration = hym_Integration::Exact;
        const hym_FitData data = History(c.hkb, std::hypot(c.sigmai, c.sigmak), c.maxfield);
        std::vector<std::vector<double>> columns;
        ASSERT_TRUE(Hym_FitGradient(cpm, p, data, parameters, columns));
        ASSERT_EQ(columns.size(), parameters.size());
        for (std::size_t j = 0; j < parameters.size(); ++j) {
            double* value[] = {&p.sigmai, &p.sigmak, &p.hkb};
            const double v = *value[j];
            const double h = 1e-5 * v;
            *value[j] = v + h;
            const std::vector<double> up = RunModel(p, data);
            *value[j] = v - h;
            const std::vector<double> down = RunModel(p, data);
            *value[j] = v;
            ASSERT_EQ(columns[j].size(), up.size());
            double largest = 0;
            for (double d : columns[j]) {
                largest = std::max(largest, std::fabs(d));
            }
            ASSERT_GT(largest, 0) << "parameter " << j;
            for (std::size_t i = 0; i < up.size(); ++i) {
                const double quotient = (up[i] - down[i]) / (2 * h);
                // The quotient itself is no better than the rounding of
                // the runs it divides by 2h.
                const double rounding = 8 * DBL_EPSILON * std::max(1.0, std::fabs(up[i])) / h;
                EXPECT_NEAR(columns[j][i], quotient, 1e-8 * largest + rounding)
                    << "sigmai " << c.sigmai << " sigmak " << c.sigmak << " hkb " << c.hkb
                    << " parameter " << j << " reading " << i;
            }
        }
    }
    Hym_SetTraces(true);
}

TEST(HymFitGradient, OnlyWhereAClosedFormExists)
{
    // Midpoint integration, other models and parameters without one fall
    // back to difference quotients.
    hym_Parameters p = Hym_DefaultParameters("cpm");
    const hym_FitData data = History(50, 22, 200);
    std::vector<std::vector<double>> columns;
    p.integration = hym_Integration::Midpoint;
    EXPECT_FALSE(Hym_FitGradient(*Hym_FindModel("cpm"), p, data, {hym_FitSigmai}, columns));
    p.integration = hym_Integration::Exact;
    EXPECT_FALSE(Hym_FitGradient(*Hym_FindModel("cpm"), p, data, {hym_FitMs}, columns));
    hym_Parameters d = Hym_DefaultParameters("dok");
    d.integration = hym_Integration::Exact;
    EXPECT_FALSE(Hym_FitGradient(*Hym_FindModel("dok"), d, data, {hym_FitSigmai}, columns));
    EXPECT_TRUE(columns.empty());
}
