// hym_bench.cpp -- cost of the models: a strip evaluation alone, a full
// sweep through the model, and two typical workloads for each model.
//
// The models' stderr traces go to the null device while this runs, so
// the figures are the model's work, not the terminal's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "hym_cmh.h"
#include "hym_cpm.h"
#include "hym_dok.h"

namespace {

const double stripWidth = 0.01;

hym_ScalarPreisach* NewCpm() { return new hym_cpm(20, 10, 50, 200, stripWidth); }
hym_ScalarPreisach* NewCmh() { return new hym_cmh(1, 0.75, 200, 0.01, 20, 10, 50); }
hym_ScalarPreisach* NewDok() { return new hym_dok(1, 0.75, 200, 0.1, 20, 10, 50); }

// Seconds per strip, printed with an SI prefix (n for nanoseconds).
benchmark::Counter PerStrip(double strips)
{
    return benchmark::Counter(strips, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor: the strip formula evaluated in a plain loop, no memory, no model state.
void StripFormula(benchmark::State& state)
{
    hym_cpm model(20, 10, 50, 200, stripWidth);
    long strips = 0;
    for (auto _ : state) {
        double sum = 0;
        for (double x = -200 + stripWidth / 2; x < 199.99; x += stripWidth) {
            sum += stripWidth * model.StripUp(-200, x);
            ++strips;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["time_per_strip"] = PerStrip(static_cast<double>(strips));
}

// A full default sweep -200 -> 199.99 and back, through ApplyH.
void CpmSweep(benchmark::State& state)
{
    hym_cpm model(20, 10, 50, 200, stripWidth);
    // Each way is one segment of floor(399.99 / 0.01) strips.
    const double stripsPerSweep = std::floor(399.99 / stripWidth);
    long sweeps = 0;
    for (auto _ : state) {
        model.ApplyH(199.99);
        model.ApplyH(-200);
        sweeps += 2;
    }
    benchmark::DoNotOptimize(model.GetIrrM());
    state.counters["time_per_strip"] = PerStrip(static_cast<double>(sweeps) * stripsPerSweep);
}

void Read(hym_ScalarPreisach& model)
{
    benchmark::DoNotOptimize(model.GetIrrM());
    benchmark::DoNotOptimize(model.GetRevM());
}

// W1: the major loop -199 -> 199 -> -199 in steps of 1, read after each step.
void W1(benchmark::State& state, hym_ScalarPreisach* (*make)())
{
    for (auto _ : state) {
        std::unique_ptr<hym_ScalarPreisach> model(make());
        for (int H = -199; H <= 199; ++H) {
            model->ApplyH(H);
            Read(*model);
        }
        for (int H = 198; H >= -199; --H) {
            model->ApplyH(H);
            Read(*model);
        }
    }
}

// W2: 100 first-order reversal curves: to 199, down to Hr, then up to 199
// in steps of 1, read after each step; Hr evenly from -150 to 150.
void W2(benchmark::State& state, hym_ScalarPreisach* (*make)())
{
    for (auto _ : state) {
        std::unique_ptr<hym_ScalarPreisach> model(make());
        for (int i = 0; i < 100; ++i) {
            double Hr = -150 + 300.0 * i / 99;
            model->ApplyH(199);
            Read(*model);
            model->ApplyH(Hr);
            Read(*model);
            for (double H = Hr + 1; H <= 199; H += 1) {
                model->ApplyH(H);
                Read(*model);
            }
        }
    }
}

}  // namespace

BENCHMARK(StripFormula)->Unit(benchmark::kMicrosecond);
BENCHMARK(CpmSweep)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(W1, cpm, NewCpm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W1, cmh, NewCmh)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W1, dok, NewDok)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W2, cpm, NewCpm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W2, cmh, NewCmh)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W2, dok, NewDok)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // freopen makes stderr fully buffered; the shell's stays unbuffered,
    // and so must this one, or the traces' writes would not be counted.
    if (std::freopen("/dev/null", "w", stderr) == nullptr ||
        std::setvbuf(stderr, nullptr, _IONBF, 0) != 0) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
