// fit_bench.cpp -- time of hym_fit's core on synthetic readings of cpm
// (sigmai 20, sigmak 10, hkb 50, ms 3, 1% noise): a major loop of 2,000
// readings, and 100 reversal curves of 10,000 readings in all; and of ja on
// a major loop of 2,000 readings. The counters split the time between the
// model and the solver. Beside them, the closed-form Jacobian of the
// reversal curves alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <sstream>

#include "hym_datafile.h"
#include "hym_fit.h"
#include "hym_fitgradient.h"
#include "hym_models.h"

namespace {

const double hmax = 150;
const double maxfield = 400;

hym_Parameters Truth(hym_Integration integration)
{
    hym_Parameters p = Hym_DefaultParameters("cpm");
    p.maxfield = maxfield;
    p.interval = hmax / 1000;
    p.integration = integration;
    return p;
}

class Readings {
public:
    Readings() : gen(1) { text.precision(17); }
    // A reading; hr, when given, in a first column.
    void Row(double h, double m, const double* hr = nullptr)
    {
        if (hr != nullptr) {
            text << *hr << ' ';
        }
        text << h << ' ' << scale * m * (1 + 0.01 * normal(gen)) << '\n';
    }
    void Blank() { text << '\n'; }
    double scale = 3;  // ms of the Preisach models' readings
    hym_FitData Data()
    {
        std::istringstream in(text.str());
        hym_DataTable table;
        hym_DataError error;
        Hym_ReadData(in, "bench.dat", table, error);
        return Hym_FitDataOf(table);
    }

private:
    std::mt19937 gen;
    std::normal_distribution<double> normal{0, 1};
    std::ostringstream text;
};

hym_FitData MajorLoop(hym_Integration integration, int points)
{
    Hym_SetTraces(false);
    std::unique_ptr<hym_ScalarPreisach> m = Hym_MakeModel("cpm", Truth(integration));
    m->ApplyH(maxfield);
    Readings r;
    for (double sign : {-1.0, 1.0}) {
        for (int i = 0; i < points / 2; ++i) {
            const double h = -sign * hmax + sign * 2 * hmax * i / (points / 2 - 1);
            m->ApplyH(h);
            r.Row(h, m->GetIrrM() + m->GetRevM());
        }
        r.Blank();
    }
    return r.Data();
}

// Curve c of n has 2c + 1 readings, n^2 in all.
hym_FitData ReversalCurves(hym_Integration integration, int n)
{
    Hym_SetTraces(false);
    std::unique_ptr<hym_ScalarPreisach> fresh = Hym_MakeModel("cpm", Truth(integration));
    Readings r;
    const double step = 2 * hmax / (n - 1);
    for (int c = 0; c < n; ++c) {
        const double hr = hmax - c * step;
        std::unique_ptr<hym_ScalarPreisach> m(fresh->Clone());
        m->ApplyH(maxfield);
        for (int i = 0; i <= 2 * c; ++i) {
            const double h = hr + i * step / 2;
            m->ApplyH(h);
            r.Row(h, m->GetIrrM() + m->GetRevM(), &hr);
        }
        r.Blank();
    }
    return r.Data();
}

// Fits the data once an iteration and reports the last fit's figures.
void RunFit(benchmark::State& state, const hym_FitData& data, const hym_FitSettings& s)
{
    hym_FitResult r;
    for (auto _ : state) {
        r = Hym_Fit(data, s);
        benchmark::DoNotOptimize(r.rms);
    }
    state.counters["points"] = static_cast<double>(r.points);
    state.counters["iterations"] = r.iterations;
    state.counters["converged"] = r.converged;
    state.counters["model_s"] = r.modelSeconds;
    state.counters["solver_s"] = r.seconds - r.modelSeconds;
    state.counters["seconds"] = r.seconds;
}

void Fit(benchmark::State& state, const hym_FitData& data, hym_Integration integration,
         bool holdSigmai)
{
    hym_FitSettings s;
    s.model = "cpm";
    s.maxfield = maxfield;
    s.interval = hmax / 1000;
    s.integration = integration;
    if (holdSigmai) {
        s.parameters[hym_FitSigmai].fit = false;
        s.parameters[hym_FitSigmai].hasStart = true;
        s.parameters[hym_FitSigmai].start = 20;
    }
    RunFit(state, data, s);
}

void BM_FitMajorLoop(benchmark::State& state, hym_Integration integration)
{
    const hym_FitData data = MajorLoop(integration, 2000);
    Fit(state, data, integration, true);
}

void BM_FitReversalCurves(benchmark::State& state, hym_Integration integration)
{
    const hym_FitData data = ReversalCurves(integration, 100);
    Fit(state, data, integration, false);
}

// The columns of sigmai, sigmak and hkb at every reading, as one Jacobian
// of the exact fit costs.
void BM_ClosedFormJacobian(benchmark::State& state)
{
    const hym_FitData data = ReversalCurves(hym_Integration::Exact, 100);
    const hym_Parameters p = Truth(hym_Integration::Exact);
    const std::vector<int> parameters = {hym_FitSigmai, hym_FitSigmak, hym_FitHkb};
    std::vector<std::vector<double>> columns;
    std::size_t readings = 0;
    for (auto _ : state) {
        if (!Hym_FitGradient(*Hym_FindModel("cpm"), p, data, parameters, columns)) {
            state.SkipWithError("no closed form");
            break;
        }
        readings += columns.front().size();
        benchmark::DoNotOptimize(columns.front().data());
    }
    state.counters["time_per_reading"] = benchmark::Counter(
        static_cast<double>(readings), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ja with the original paper's steel (A/m): a saturated sample's major loop
// of 2,000 readings with 1% noise, all five parameters fitted from the start
// values the loop gives.
hym_FitData JaLoop(int points)
{
    Hym_SetTraces(false);
    hym_Parameters p = Hym_DefaultParameters("ja");
    p.ms = 1.6e6;
    p.a = 1100;
    p.k = 400;
    p.c = 0.1;
    p.alpha = 1.6e-3;
    p.maxfield = 20000;
    std::unique_ptr<hym_ScalarPreisach> m = Hym_MakeModel("ja", p);
    for (double h : {p.maxfield, -p.maxfield, p.maxfield}) {
        m->ApplyH(h);
    }
    Readings r;
    r.scale = 1;
    for (double sign : {-1.0, 1.0}) {
        for (int i = 0; i < points / 2; ++i) {
            const double h = -sign * 5000 + sign * 10000.0 * i / (points / 2 - 1);
            m->ApplyH(h);
            r.Row(h, m->GetIrrM() + m->GetRevM());
        }
        r.Blank();
    }
    return r.Data();
}

void BM_FitJaMajorLoop(benchmark::State& state)
{
    const hym_FitData data = JaLoop(2000);
    hym_FitSettings s;
    s.model = "ja";
    RunFit(state, data, s);
}

}  // namespace

BENCHMARK(BM_ClosedFormJacobian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitJaMajorLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_FitMajorLoop, exact, hym_Integration::Exact)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FitReversalCurves, exact, hym_Integration::Exact)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FitMajorLoop, midpoint, hym_Integration::Midpoint)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FitReversalCurves, midpoint, hym_Integration::Midpoint)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
