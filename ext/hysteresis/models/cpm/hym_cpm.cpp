// hym_cpm.cpp -- the classical model: its state, and the integration its
// parameters share.
#include "hym_cpm.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "hym_sharedtable.h"

namespace {
const char traceCpm[] = "this is the cpm model\n";

std::unique_ptr<hym_ScalarPreisach> Make(const hym_Parameters& p)
{
    return std::make_unique<hym_cpm>(p.sigmai, p.sigmak, p.hkb, p.maxfield, p.interval,
                                     p.integration);
}

void FitSpace(const hym_FitClues& clues, double maxfield, hym_FitSpace& space)
{
    Hym_PreisachFitSpace(clues, maxfield, space, 1.0);
}

hym_Parameters CpmParameters(double sigmai, double sigmak, double hkb, double maxfield,
                             double interval, hym_Integration integration)
{
    hym_Parameters p;
    p.sigmai = sigmai;
    p.sigmak = sigmak;
    p.hkb = hkb;
    p.maxfield = maxfield;
    p.interval = interval;
    p.integration = integration;
    return p;
}

}  // namespace

const hym_ModelDescriptor hym_CpmModel = {
    "cpm",
    {hym_Option::Sigmai, hym_Option::Sigmak, hym_Option::Hkb, hym_Option::Maxfield,
     hym_Option::Interval, hym_Option::Count},
    true,
    hym_Parameters(),
    nullptr,
    Make,
    {hym_FitSigmai, hym_FitSigmak, hym_FitHkb, hym_FitMs, hym_FitParameterCount},
    false,
    false,
    FitSpace,
    hym_ExactNumerics,
};

hym_CpmIntegration::hym_CpmIntegration(const hym_Parameters& p)
    : parameters(CpmParameters(p.sigmai, p.sigmak, p.hkb, p.maxfield, p.interval, p.integration)),
      sigma(std::sqrt(p.sigmai * p.sigmai + p.sigmak * p.sigmak))
{
}

std::shared_ptr<const hym_CpmIntegration> hym_CpmIntegration::For(const hym_Parameters& p)
{
    using Key = std::array<std::uint64_t, 6>;
    static hym_SharedTable<Key, hym_CpmIntegration> made;
    const Key key = {static_cast<std::uint64_t>(p.integration), Hym_Bits(p.sigmai),
                     Hym_Bits(p.sigmak), Hym_Bits(p.hkb), Hym_Bits(p.maxfield),
                     Hym_Bits(p.interval)};
    return made.Get(key, [&p]() -> std::shared_ptr<const hym_CpmIntegration> {
        if (p.integration == hym_Integration::Exact) {
            return std::make_shared<const hym_CpmExact>(p);
        }
        return std::make_shared<const hym_CpmMidpoint>(p);
    });
}

hym_cpm::hym_cpm(double sigmai, double sigmak, double hkb, double maxfield, double interval,
                 hym_Integration integration_)
    : integration(hym_CpmIntegration::For(
          CpmParameters(sigmai, sigmak, hkb, maxfield, interval, integration_))),
      state(maxfield)
{
}

double hym_cpm::GetIrrM()
{
    Hym_Trace(traceCpm);
    return state.irrM;
}

void hym_cpm::Reset()
{
    state = hym_CpmState(integration->Parameters().maxfield);
}

const hym_ExactPlane& hym_cpm::Plane() const
{
    const auto* exact = dynamic_cast<const hym_CpmExact*>(integration.get());
    if (exact == nullptr) {
        throw std::logic_error("a model integrated by the midpoint rule has no exact plane");
    }
    return exact->Plane();
}
