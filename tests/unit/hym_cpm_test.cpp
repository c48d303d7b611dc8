// The classical model's integrations, shared between models of equal
// parameters: each model still reports its own values and moves alone,
// on whichever thread it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "hym_cpm.h"

namespace {

const hym_Integration kMidpoint = hym_Integration::Midpoint;
const hym_Integration kExact = hym_Integration::Exact;

struct Values {
    double sigmai, sigmak, hkb, maxfield, interval;
    hym_Integration integration;
};

std::unique_ptr<hym_cpm> Make(const Values& v)
{
    return std::make_unique<hym_cpm>(v.sigmai, v.sigmak, v.hkb, v.maxfield, v.interval,
                                     v.integration);
}

// Bit for bit, so that -0 is not 0.
bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(HymCpm, EqualValuesShareAndOthersKeepTheirOwn)
{
    Hym_SetTraces(false);
    // Each pair differs in one value, the first made first; values an
    // integration ignores (exact: interval) still tell models apart, since
    // Configure lists them.
    struct Case {
        const char* what;
        Values first, second;
    } const cases[] = {
        {"hkb 0 and -0", {20, 10, 0, 200, 0.01, kExact}, {20, 10, -0.0, 200, 0.01, kExact}},
        {"hkb 0 and -0, midpoint", {20, 10, 0, 200, 0.01, kMidpoint},
         {20, 10, -0.0, 200, 0.01, kMidpoint}},
        {"exact's interval", {20, 10, 50, 200, 0.01, kExact}, {20, 10, 50, 200, 0.1, kExact}},
        {"integration", {20, 10, 50, 200, 0.01, kMidpoint}, {20, 10, 50, 200, 0.01, kExact}},
        {"maxfield", {20, 10, 50, 200, 0.01, kExact}, {20, 10, 50, 200.00000000000003, 0.01, kExact}},
        {"sigmai", {20, 10, 50, 200, 0.01, kMidpoint}, {20.000000000000004, 10, 50, 200, 0.01, kMidpoint}},
    };
    for (const Case& c : cases) {
        const auto first = Make(c.first);
        const auto second = Make(c.second);
        const auto again = Make(c.second);
        for (const auto& [model, v] : {std::pair{first.get(), c.first}, {second.get(), c.second}}) {
            const hym_Parameters p = model->Parameters();
            EXPECT_TRUE(Same(p.sigmai, v.sigmai) && Same(p.sigmak, v.sigmak) &&
                        Same(p.hkb, v.hkb) && Same(p.maxfield, v.maxfield) &&
                        Same(p.interval, v.interval) && p.integration == v.integration)
                << c.what << ": hkb " << p.hkb << ", maxfield " << p.maxfield << ", interval "
                << p.interval;
        }
        EXPECT_NE(&first->Integration(), &second->Integration()) << c.what;
        EXPECT_EQ(&second->Integration(), &again->Integration()) << c.what;
    }
    Hym_SetTraces(true);
}

TEST(HymCpm, ClonesMoveAlone)
{
    Hym_SetTraces(false);
    for (hym_Integration integration : {kMidpoint, kExact}) {
        hym_cpm model(20, 10, 50, 200, 0.1, integration);
        model.ApplyH(120);
        model.ApplyH(-10);
        std::unique_ptr<hym_ScalarPreisach> clone(model.Clone());
        const double before = model.GetIrrM();
        clone->ApplyH(60);
        clone->ApplyH(-150);
        EXPECT_EQ(model.GetIrrM(), before);
        clone->Reset();
        EXPECT_EQ(model.GetIrrM(), before);
        // and back on the same path, the same reading as the original's
        model.ApplyH(35);
        clone->ApplyH(120);
        clone->ApplyH(-10);
        clone->ApplyH(35);
        EXPECT_EQ(clone->GetIrrM(), model.GetIrrM());
    }
    Hym_SetTraces(true);
}

// A fit runs clones of one model on threads: each must read as it would
// alone, whatever the others do with the integration they share.
TEST(HymCpm, ClonesOnThreadsReadAsAlone)
{
    Hym_SetTraces(false);
#ifdef KORVA_SANITIZED
    const int steps = 300;
#else
    const int steps = 3000;
#endif
    const int threads = 8;
    for (hym_Integration integration : {kExact, kMidpoint}) {
        const hym_cpm model(20, 10, 50, 200, 0.5, integration);
        // A damped reversal sequence of its own for each thread.
        auto field = [](int thread, int n) {
            return 190 * std::cos(0.7 * n + thread) * (1 - 0.5 * n / steps) + thread;
        };
        auto run = [&model, &field](int thread, std::vector<double>& readings) {
            std::unique_ptr<hym_ScalarPreisach> clone(model.Clone());
            for (int n = 0; n < steps; ++n) {
                clone->ApplyH(field(thread, n));
                readings.push_back(clone->GetIrrM());
            }
        };
        std::vector<std::vector<double>> together(threads);
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back(run, t, std::ref(together[t]));
        }
        for (std::thread& t : running) {
            t.join();
        }
        for (int t = 0; t < threads; ++t) {
            std::vector<double> alone;
            run(t, alone);
            EXPECT_EQ(together[t], alone) << "thread " << t;
        }
    }
    Hym_SetTraces(true);
}

}  // namespace
