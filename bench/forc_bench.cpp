// forc_bench.cpp -- time of the FORC distribution: square grids of 201 and
// 401 reversal curves at SF 2, 3 and 5, by the fixed filters (the default,
// and with today's extrapolated edges) and by the general fit at every node
// (as before the filters); and a measured-like set with fields off the grid.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "hym_forc.h"

namespace {

// A smooth surface shaped like a measured set: tanh branches. jitter moves
// every field by up to that many steps, as an instrument's fields wander.
std::vector<hym_ForcCurve> Curves(int n, double jitter)
{
    std::vector<hym_ForcCurve> curves;
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> wander(-jitter, jitter);
    const double step = 200.0 / (n - 1);
    for (int i = 0; i < n; ++i) {
        hym_ForcCurve c;
        c.hr = -100 + i * step;
        for (int j = i; j < n; ++j) {
            const double h = -100 + j * step + (j > i ? wander(gen) * step : 0);
            c.h.push_back(h);
            c.m.push_back(std::tanh((h - 30) / 20) - (1 - std::tanh((c.hr + 30) / 20)) *
                                                         (1 - std::tanh((h - 30) / 20)) / 4);
        }
        curves.push_back(c);
    }
    return curves;
}

enum Mode { kFilters, kFiltersExtrapolating, kGeneral };

void Run(benchmark::State& state, Mode mode, double jitter)
{
    const int n = static_cast<int>(state.range(0));
    hym_ForcOptions options;
    options.sf = static_cast<double>(state.range(1));
    options.extrapolate = mode != kFilters;
    options.generalOnly = mode == kGeneral;
    std::vector<hym_ForcCurve> curves = Curves(n, jitter);
    hym_ForcGrid grid;
    std::string problem;
    if (!Hym_ForcGridOf(curves, grid, problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    hym_ForcDiagram diagram;
    for (auto _ : state) {
        Hym_ForcDistribution(curves, grid, options, diagram, problem);
        benchmark::DoNotOptimize(diagram.rho.data());
    }
    state.counters["nodes"] = static_cast<double>(grid.nhr) * grid.nh;
}

void BM_Filters(benchmark::State& state) { Run(state, kFilters, 0); }
void BM_FiltersExtrapolating(benchmark::State& state) { Run(state, kFiltersExtrapolating, 0); }
void BM_GeneralFit(benchmark::State& state) { Run(state, kGeneral, 0); }
void BM_OffGrid(benchmark::State& state) { Run(state, kFilters, 0.2); }
void BM_OffGridGeneralFit(benchmark::State& state) { Run(state, kGeneral, 0.2); }

void Grids(benchmark::internal::Benchmark* b)
{
    for (int n : {201, 401}) {
        for (int sf : {2, 3, 5}) {
            b->Args({n, sf});
        }
    }
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Filters)->Apply(Grids);
BENCHMARK(BM_FiltersExtrapolating)->Apply(Grids);
BENCHMARK(BM_GeneralFit)->Apply(Grids);
BENCHMARK(BM_OffGrid)->Args({201, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffGridGeneralFit)->Args({201, 3})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
