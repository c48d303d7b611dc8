// hym_bench.cpp -- cost of the models: a strip evaluation alone, a full
// sweep through the model, two typical workloads for each model in both
// integration modes, one step across the whole plane, a repeated field at
// saturation, and a deep memory in exact mode.
//
// The models' stderr traces go to the null device while this runs, so
// the figures are the model's work, not the terminal's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <vector>

#include "hym_cmh.h"
#include "hym_cpm.h"
#include "hym_dok.h"

namespace {

const double stripWidth = 0.01;

hym_ScalarPreisach* NewCpm() { return new hym_cpm(20, 10, 50, 200, stripWidth); }
hym_ScalarPreisach* NewCmh() { return new hym_cmh(1, 0.75, 200, 0.01, 20, 10, 50); }
hym_ScalarPreisach* NewDok() { return new hym_dok(1, 0.75, 200, 0.1, 20, 10, 50); }
const hym_Integration exact = hym_Integration::Exact;
hym_ScalarPreisach* NewCpmExact() { return new hym_cpm(20, 10, 50, 200, stripWidth, exact); }
hym_ScalarPreisach* NewCmhExact() { return new hym_cmh(1, 0.75, 200, 0.01, 20, 10, 50, exact); }
hym_ScalarPreisach* NewDokExact() { return new hym_dok(1, 0.75, 200, 0.1, 20, 10, 50, exact); }

// Seconds per strip, printed with an SI prefix (n for nanoseconds).
benchmark::Counter PerStrip(double strips)
{
    return benchmark::Counter(strips, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor: the strip formula evaluated in a plain loop, no memory, no model state.
void StripFormula(benchmark::State& state)
{
    hym_Parameters p;
    p.sigmai = 20;
    p.sigmak = 10;
    p.hkb = 50;
    p.maxfield = 200;
    p.interval = stripWidth;
    const hym_CpmMidpoint rule(p);
    long strips = 0;
    for (auto _ : state) {
        double sum = 0;
        for (double x = -200 + stripWidth / 2; x < 199.99; x += stripWidth) {
            sum += stripWidth * rule.StripUp(-200, x);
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

// W2 with the traces off: the integration's own cost.
void W2Quiet(benchmark::State& state, hym_ScalarPreisach* (*make)())
{
    Hym_SetTraces(false);
    W2(state, make);
    Hym_SetTraces(true);
}

// One ApplyH across the whole plane, -200 -> about 199.99, and back; the
// top moves a little each time, so that no corner of the last step's
// triangle is met again.
void PlaneStep(benchmark::State& state, hym_ScalarPreisach* (*make)())
{
    std::unique_ptr<hym_ScalarPreisach> model(make());
    long steps = 0;
    for (auto _ : state) {
        model->ApplyH(199.99 - 1e-9 * static_cast<double>(steps % 1000));
        model->ApplyH(-200);
        steps += 2;
    }
    benchmark::DoNotOptimize(model->GetIrrM());
    state.counters["time_per_ApplyH"] = PerStrip(static_cast<double>(steps));
}

// A field at or above +maxfield given again and again, against a repeated
// field inside the plane.
void RepeatedField(benchmark::State& state, double H)
{
    std::unique_ptr<hym_ScalarPreisach> model(NewCpm());
    model->ApplyH(H);
    for (auto _ : state) {
        model->ApplyH(H);
        benchmark::DoNotOptimize(model.get());
    }
}

void SaturatedAgain(benchmark::State& state)
{
    std::unique_ptr<hym_ScalarPreisach> model(NewCpm());
    model->ApplyH(250);
    double H = 250;
    for (auto _ : state) {
        // A different field each time, all beyond the plane.
        H = H == 250 ? 260 : 250;
        model->ApplyH(H);
        benchmark::DoNotOptimize(model.get());
    }
}

// Exact mode through a damped alternating sequence of 5 million fields, each
// a turning point that stays in the memory: time per step over the first
// and the last 100000 steps, with a memory 5 million deep at the end.
void DeepMemory(benchmark::State& state)
{
    const long n = 5000000;
    const long window = 100000;
    for (auto _ : state) {
        hym_cpm model(20, 10, 50, 200, stripWidth, exact);
        auto field = [n](long k) { return (k % 2 == 0 ? 150.0 : -150.0) * (1.0 - double(k) / n); };
        using Clock = std::chrono::steady_clock;
        auto t0 = Clock::now();
        long k = 0;
        for (; k < window; ++k) {
            model.ApplyH(field(k));
        }
        auto t1 = Clock::now();
        for (; k < n - window; ++k) {
            model.ApplyH(field(k));
        }
        auto t2 = Clock::now();
        for (; k < n; ++k) {
            model.ApplyH(field(k));
        }
        auto t3 = Clock::now();
        benchmark::DoNotOptimize(model.GetIrrM());
        auto perStep = [window](Clock::duration d) {
            return std::chrono::duration<double, std::nano>(d).count() / window;
        };
        state.counters["ns_per_step_first"] = perStep(t1 - t0);
        state.counters["ns_per_step_last"] = perStep(t3 - t2);
        state.counters["memory_depth"] = static_cast<double>(model.Memory().Minima().size());
        (void)t2;
    }
}

// A field of 100,000 exact models, clones of one as a field solver has
// one per element: heap bytes per model (glibc's count of bytes in use)
// and the time of a step of each, every model at a field of its own.
void ManyExactModels(benchmark::State& state)
{
    const int n = 100000;
    hym_cpm first(20, 10, 50, 200, stripWidth, exact);
    first.ApplyH(120);
    const std::size_t before = mallinfo2().uordblks;
    std::vector<std::unique_ptr<hym_ScalarPreisach>> models;
    models.reserve(n);
    for (int i = 0; i < n; ++i) {
        models.emplace_back(first.Clone());
        models.back()->ApplyH(-40 + 80.0 * i / n);
    }
    const std::size_t after = mallinfo2().uordblks;
    long steps = 0;
    double H = 0;
    for (auto _ : state) {
        H = H > 50 ? -50 : H + 7.25;
        for (int i = 0; i < n; ++i) {
            models[i]->ApplyH(H + 1e-4 * i);
        }
        steps += n;
    }
    benchmark::DoNotOptimize(models.front()->GetIrrM());
    // The pointer each model has in the vector counted in.
    state.counters["heap_bytes_per_model"] = static_cast<double>(after - before) / n;
    state.counters["time_per_ApplyH"] = PerStrip(static_cast<double>(steps));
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
BENCHMARK_CAPTURE(W1, cpm_exact, NewCpmExact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W1, cmh_exact, NewCmhExact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W1, dok_exact, NewDokExact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W2, cpm_exact, NewCpmExact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W2, cmh_exact, NewCmhExact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W2, dok_exact, NewDokExact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W2Quiet, cpm, NewCpm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(W2Quiet, cpm_exact, NewCpmExact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlaneStep, midpoint, NewCpm)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PlaneStep, exact, NewCpmExact)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RepeatedField, inside, 37.5);
BENCHMARK_CAPTURE(RepeatedField, saturated, 250.0);
BENCHMARK(SaturatedAgain);
BENCHMARK(ManyExactModels)->Unit(benchmark::kMillisecond);
BENCHMARK(DeepMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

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
