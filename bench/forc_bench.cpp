// forc_bench.cpp -- time of the FORC distribution on square grids: 201
// reversal curves of up to 201 points, the distribution on the 201 x 201
// grid they span.
#include <benchmark/benchmark.h>

#include <cmath>

#include "hym_forc.h"

namespace {

std::vector<hym_ForcCurve> Curves(int n)
{
    // A smooth surface shaped like a measured set: tanh branches.
    std::vector<hym_ForcCurve> curves;
    const double step = 200.0 / (n - 1);
    for (int i = 0; i < n; ++i) {
        hym_ForcCurve c;
        c.hr = -100 + i * step;
        for (int j = i; j < n; ++j) {
            const double h = -100 + j * step;
            c.h.push_back(h);
            c.m.push_back(std::tanh((h - 30) / 20) - (1 - std::tanh((c.hr + 30) / 20)) *
                                                         (1 - std::tanh((h - 30) / 20)) / 4);
        }
        curves.push_back(c);
    }
    return curves;
}

void BM_ForcDistribution(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int sf = static_cast<int>(state.range(1));
    std::vector<hym_ForcCurve> curves = Curves(n);
    hym_ForcGrid grid;
    std::string problem;
    if (!Hym_ForcGridOf(curves, grid, problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    hym_ForcDiagram diagram;
    for (auto _ : state) {
        Hym_ForcDistribution(curves, grid, sf, diagram, problem);
        benchmark::DoNotOptimize(diagram.rho.data());
    }
    state.counters["nodes"] = static_cast<double>(grid.nhr) * grid.nh;
}

}  // namespace

BENCHMARK(BM_ForcDistribution)->Args({201, 3})->Args({201, 2})->Args({401, 3})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
