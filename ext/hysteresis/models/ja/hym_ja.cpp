// hym_ja.cpp -- the Jiles-Atherton model's equations, their integration
// and its row of the registry.
#include "hym_ja.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <boost/numeric/odeint.hpp>

namespace odeint = boost::numeric::odeint;

namespace {

const char traceJa[] = "this is the ja model\n";
const char kMsgAlpha[] = "expected \"-alpha\" below 3*a/ms = ";
const char kMsgAlphaWhy[] =
    " (beyond it the anhysteretic curve of the applied field folds back) but got \"";

// Below this |x| the Langevin function is its continued fraction, above it
// coth x - 1/x, which loses less than a digit there.
const double kFractionEnd = 1.0;
const int kFractionLevels = 10;

// An error-controlled step this small relative to the field range makes
// no headway (the slope is all but vertical); such stretches, and any
// move that would need more steps than this, are finished in fixed steps.
const double kSmallestStep = 1e-13;
const long kMostSteps = 1000000;
const int kForcedSteps = 1000;
// Halvings of a step that locate a kink of the slopes to 1e-15 of the step.
const int kBisections = 50;

std::unique_ptr<hym_ScalarPreisach> Make(const hym_Parameters& p)
{
    return std::make_unique<hym_ja>(p);
}

// The anhysteretic curve of the applied field is single-valued while the
// coupling alpha*M grows more slowly than the field, that is while
// alpha * ms * L'(0) / a = alpha * ms / (3a) < 1.
std::string Check(const hym_Parameters& p, const hym_ParameterTexts* texts)
{
    const double limit = 3 * p.a / p.ms;
    if (!(p.alpha < limit)) {
        return kMsgAlpha + Hym_LimitText(limit) + kMsgAlphaWhy +
               Hym_GivenText(texts, hym_Option::Alpha, p.alpha) + "\"";
    }
    return std::string();
}

// The inverse of the Langevin function, within a few per cent (Cohen's
// approximant): enough for a start value.
double InverseLangevin(double y)
{
    return y * (3 - y * y) / (1 - y * y);
}

// Start values from the loop: ms its largest |M|, k its coercive field, and
// a such that a loop without coupling has the measured slope there, which is
// about ms L(hc/a) / k; alpha starts at 0 and c at 0.1.
void FitSpace(const hym_FitClues& clues, double maxfield, hym_FitSpace& space)
{
    const double hc = clues.hc > 0 && clues.hc < clues.hmax ? clues.hc : clues.hmax / 4;
    for (int p : {hym_FitA, hym_FitK}) {
        space.lower[p] = 1e-6 * clues.hmax;
        space.upper[p] = maxfield;
        space.floor[p] = 1e-3 * clues.hmax;
    }
    space.lower[hym_FitMs] = 1e-6 * clues.mmax;
    space.floor[hym_FitMs] = 1e-3 * clues.mmax;
    space.lower[hym_FitC] = 0;
    space.upper[hym_FitC] = 1;
    space.lower[hym_FitAlpha] = 0;
    space.floor[hym_FitAlpha] = 1e-3 * clues.hmax / clues.mmax;

    space.value[hym_FitMs] = clues.mmax;
    space.value[hym_FitK] = hc;
    space.value[hym_FitC] = 0.1;
    space.value[hym_FitAlpha] = 0;
    const double y = std::min(std::max(clues.slope * hc / clues.mmax, 1e-3), 0.9);
    const double a = hc / InverseLangevin(y);
    space.value[hym_FitA] = std::isfinite(a) && a > 0 ? std::min(a, maxfield) : hc;
}

}  // namespace

const hym_ModelDescriptor hym_JaModel = {
    "ja",
    {hym_Option::Ms, hym_Option::A, hym_Option::K, hym_Option::C, hym_Option::Alpha,
     hym_Option::Maxfield, hym_Option::Tolerance, hym_Option::Count},
    false,
    hym_Parameters(),
    Check,
    Make,
    {hym_FitMs, hym_FitA, hym_FitK, hym_FitC, hym_FitAlpha, hym_FitParameterCount},
    true,
    true,
    FitSpace,
    // The output is good to about the default tolerance, 1e-11 of ms.
    {2.2e-4, 3.2e-6, 1e-6},
};

namespace {

// L(x) and L'(x) at once. Below |x| = 1, L is the continued fraction
// x / (3 + x^2 / (5 + x^2 / (7 + ...))), which has no cancellation (ten
// levels leave an error below 1e-17), and L' = 1 - coth^2 x + 1/x^2 written
// in L, 1 - L^2 - 2L/x, whose terms are about 1 and 2/3. Beyond, with
// e = exp(-2|x|), coth |x| = (1 + e) / (1 - e) and 1/sinh^2 x = 4e / (1 - e)^2,
// which neither overflow nor cancel.
void Langevin(double x, double* l, double* slope)
{
    if (x == 0) {
        *l = 0;
        *slope = 1.0 / 3;
        return;
    }
    if (std::fabs(x) < kFractionEnd) {
        const double x2 = x * x;
        double t = 2 * kFractionLevels + 3;
        for (int j = kFractionLevels; j >= 1; --j) {
            t = 2 * j + 1 + x2 / t;
        }
        *l = x / t;
        *slope = 1 - *l * *l - 2 * *l / x;
        return;
    }
    const double e = std::exp(-2 * std::fabs(x));
    const double d = 1 - e;
    *l = std::copysign((1 + e) / d, x) - 1 / x;
    *slope = 1 / (x * x) - 4 * e / (d * d);
}

}  // namespace

double Hym_Langevin(double x)
{
    double l = 0, slope = 0;
    Langevin(x, &l, &slope);
    return l;
}

double Hym_LangevinSlope(double x)
{
    double l = 0, slope = 0;
    Langevin(x, &l, &slope);
    return slope;
}

hym_ja::hym_ja(const hym_Parameters& p)
    : ms(p.ms),
      a(p.a),
      k(p.k),
      c(p.c),
      alpha(p.alpha),
      maxfield(p.maxfield),
      tolerance(p.tolerance)
{
}

hym_Parameters hym_ja::Parameters() const
{
    hym_Parameters p = hym_JaModel.defaults;
    p.ms = ms;
    p.a = a;
    p.k = k;
    p.c = c;
    p.alpha = alpha;
    p.maxfield = maxfield;
    p.tolerance = tolerance;
    return p;
}

void hym_ja::Reset()
{
    field = 0;
    state = State{};
    step = 0;
}

double hym_ja::GetIrrM()
{
    Hym_Trace(traceJa);
    return state[1];
}

// With He = H + alpha M, Man = ms L(He / a), Mirr chasing Man as
// dMirr/dHe = (Man - Mirr) / (k delta) and M = (1 - c) Mirr + c Man:
// dM/dH = chi / (1 - alpha chi) with chi = (1 - c) dMirr/dHe + c dMan/dHe,
// and dMirr/dH = dMirr/dHe / (1 - alpha chi). Where Mirr would move away
// from Man, or the coupling would turn the slope negative, the irreversible
// change is 0; the reversible one alone keeps 1 - alpha chi above 0, since
// alpha ms / (3a) < 1 and c <= 1.
void hym_ja::Slopes(double H, const State& x, double delta, State& dxdH) const
{
    double l = 0, slope = 0;
    Langevin((H + alpha * x[0]) / a, &l, &slope);
    const double man = ms * l;
    const double dman = ms / a * slope;
    const double gap = man - x[1];
    double irr = gap * delta > 0 ? gap / (k * delta) : 0.0;
    double chi = (1 - c) * irr + c * dman;
    double d = 1 - alpha * chi;
    if (!(d > 0)) {
        irr = 0;
        chi = c * dman;
        d = 1 - alpha * chi;
    }
    dxdH[0] = chi / d;
    dxdH[1] = irr / d;
}

// Where Mirr starts to move after a reversal the slopes have a kink, which
// an embedded error estimate does not see: a step across it is taken again
// as a step to it, found by bisection, and one from it.
void hym_ja::ApplyH(double H)
{
    if (std::isnan(H)) {
        return;
    }
    H = std::min(std::max(H, -maxfield), maxfield);
    if (H == field) {
        return;
    }
    const double delta = H > field ? 1.0 : -1.0;
    auto system = [this, delta](const State& x, State& dxdH, double h) {
        Slopes(h, x, delta, dxdH);
    };
    // Mirr moves where Man is ahead of it in the direction of the field.
    auto moving = [this, delta](double h, const State& x) {
        return (ms * Hym_Langevin((h + alpha * x[0]) / a) - x[1]) * delta > 0;
    };
    auto stepper =
        odeint::make_controlled(tolerance * ms, tolerance, odeint::runge_kutta_dopri5<State>());
    odeint::runge_kutta4<State> fixed;
    const double smallest = kSmallestStep * std::max(std::fabs(H - field), a);
    double t = field;
    double dt = step > 0 ? delta * std::min(step, std::fabs(H - t)) : H - t;
    long steps = 0;
    while (delta * (H - t) > 0) {
        if (++steps > kMostSteps || std::fabs(dt) < smallest) {
            // No headway: the rest in fixed steps of the classical rule.
            const double h = (H - t) / kForcedSteps;
            for (int i = 0; i < kForcedSteps; ++i, t += h) {
                fixed.do_step(system, state, t, h);
            }
            break;
        }
        const bool last = delta * (t + dt - H) >= 0;
        if (last) {
            dt = H - t;
        }
        const State before = state;
        const double from = t;
        if (stepper.try_step(system, state, t, dt) != odeint::success) {
            continue;
        }
        if (!moving(from, before) && moving(t, state)) {
            // Short of the kink the slopes are smooth and the error control
            // holds: each trial is an integration to its end.
            auto to = [&](double end) {
                State x = before;
                odeint::integrate_adaptive(odeint::make_controlled(
                                               tolerance * ms, tolerance,
                                               odeint::runge_kutta_dopri5<State>()),
                                           system, x, from, end, end - from);
                return x;
            };
            double lo = from;
            double hi = t;
            for (int i = 0; i < kBisections && std::fabs(hi - lo) > smallest; ++i) {
                const double mid = (lo + hi) / 2;
                (moving(mid, to(mid)) ? hi : lo) = mid;
            }
            state = to(hi);
            t = hi;
            continue;
        }
        if (last) {
            t = H;  // t + (H - t) need not round to H
        } else {
            step = std::fabs(dt);
        }
    }
    field = H;
}
