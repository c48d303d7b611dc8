// hym_fit.cpp -- the residuals, start values and honesty checks of a fit;
// the minimisation itself is Ceres Solver's bounded Levenberg-Marquardt.
#include "hym_fit.h"

#include <ceres/ceres.h>

#include <Eigen/Dense>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <sstream>

#include "hym_datafile.h"
#include "hym_fitgradient.h"
#include "hym_models.h"

namespace {

using Clock = std::chrono::steady_clock;

// Singular values of the Jacobian with unit columns, relative to the
// largest: below weakRatio the readings hardly fix that combination of
// parameters, below lostRatio not at all. A parameter is part of such a
// combination when its share of the singular vector exceeds involved.
const double weakRatio = 1e-3;
const double lostRatio = 1e-10;
const double involved = 0.2;
using Parameters = std::array<double, hym_FitParameterCount>;
const double inf = std::numeric_limits<double>::infinity();

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const std::string& file, long line, const std::string& problem)
{
    hym_DataError error;
    error.file = file;
    error.line = line;
    error.problem = problem;
    throw hym_FitError(error.Message());
}

std::string Text(double value, int digits = 6)
{
    std::ostringstream text;
    text.precision(digits);
    text << value;
    return text.str();
}


// The model's own parameters from the fit's; a model ignores those it lacks.
hym_Parameters ModelParameters(hym_Parameters p, const Parameters& fit)
{
    for (int k = 0; k < hym_FitParameterCount; ++k) {
        Hym_ParameterValue(p, Hym_FitParameterOption(k)) = fit[k];
    }
    return p;
}

struct ModelSetup {
    const hym_ModelDescriptor* model;
    hym_Parameters base;  // maxfield, interval and integration; the rest comes from the fit
};

// Null for values the model refuses; the solver then tries a shorter step.
// A model that starts demagnetised is taken to negative saturation first.
std::unique_ptr<hym_ScalarPreisach> MakeModel(const ModelSetup& setup, const Parameters& p)
{
    std::unique_ptr<hym_ScalarPreisach> m =
        Hym_MakeModel(*setup.model, ModelParameters(setup.base, p));
    if (m && setup.model->demagnetisedStart) {
        m->ApplyH(setup.base.maxfield);
        m->ApplyH(-setup.base.maxfield);
    }
    return m;
}

std::unique_ptr<hym_ScalarPreisach> CloneOf(const hym_ScalarPreisach& model)
{
    std::unique_ptr<hym_ScalarPreisach> copy(model.Clone());
    if (!copy) {
        throw std::bad_alloc();
    }
    return copy;
}

// Runs a model over the data's history and keeps the time it takes.
class Runner {
public:
    Runner(const hym_FitData& data_, ModelSetup setup_) : data(data_), setup(std::move(setup_)) {}

    // The model's total magnetisation at every reading; false when the
    // parameters make no model or a value that is not finite.
    bool Run(const Parameters& p, double* f)
    {
        const Clock::time_point start = Clock::now();
        const bool ok = RunModel(p, f);
        seconds += SecondsSince(start);
        return ok;
    }

    // Run for each of the parameter sets at once, one thread each: the
    // difference quotients need one independent run of the whole history
    // per shifted parameter. False when any of them fails.
    bool RunAll(const std::vector<Parameters>& ps, std::vector<std::vector<double>>& fs)
    {
        const Clock::time_point start = Clock::now();
        std::vector<std::future<bool>> runs;
        for (std::size_t i = 1; i < ps.size(); ++i) {
            runs.push_back(std::async(std::launch::async, [this, &ps, &fs, i] {
                return RunModel(ps[i], fs[i].data());
            }));
        }
        bool ok = ps.empty() || RunModel(ps[0], fs[0].data());
        for (std::future<bool>& run : runs) {
            ok = run.get() && ok;
        }
        seconds += SecondsSince(start);
        return ok;
    }

    // The derivatives by the parameters listed, in closed form where the
    // model has them (hym_fitgradient.h); false otherwise.
    bool Gradient(const Parameters& p, const std::vector<int>& parameters,
                  std::vector<std::vector<double>>& columns)
    {
        const Clock::time_point start = Clock::now();
        const bool ok = Hym_FitGradient(*setup.model, ModelParameters(setup.base, p), data,
                                        parameters, columns);
        seconds += SecondsSince(start);
        return ok;
    }

    double seconds = 0;

private:
    bool RunModel(const Parameters& p, double* f) const
    {
        // The fit's own models write no traces, in whichever thread they run.
        const hym_QuietTraces quiet;
        std::unique_ptr<hym_ScalarPreisach> fresh = MakeModel(setup, p);
        if (!fresh) {
            return false;
        }
        std::unique_ptr<hym_ScalarPreisach> saturated;
        std::unique_ptr<hym_ScalarPreisach> model;
        double* out = f;
        for (const hym_FitCurve& curve : data.curves) {
            switch (curve.start) {
            case hym_FitCurve::Start::NegativeSaturation:
                model = CloneOf(*fresh);
                break;
            case hym_FitCurve::Start::PositiveSaturation:
                if (!saturated) {
                    saturated = CloneOf(*fresh);
                    saturated->ApplyH(setup.base.maxfield);
                }
                model = CloneOf(*saturated);
                break;
            case hym_FitCurve::Start::Continue:
                if (!model) {
                    model = CloneOf(*fresh);
                }
                break;
            }
            for (double h : curve.lead) {
                model->ApplyH(h);
            }
            for (double h : curve.H) {
                model->ApplyH(h);
                *out++ = model->GetIrrM() + model->GetRevM();
            }
        }
        return std::all_of(f, out, [](double v) { return std::isfinite(v); });
    }

    const hym_FitData& data;
    const ModelSetup setup;
};

// The free parameters, each divided by its scale so that the solver sees
// numbers of order 1 whatever the data's units; the residuals are divided
// by the data's magnetisation scale for the same reason.
struct Problem {
    bool msScales = true;        // ms multiplies the model's output, else the model has it
    hym_FitNumerics numerics = hym_ExactNumerics;
    std::vector<int> free;       // indices into Parameters
    std::vector<double> scale;   // per free parameter
    std::vector<double> floor;   // smallest step of the difference quotient, per free parameter
    std::vector<double> lower;   // bounds in parameter units, per free parameter
    std::vector<double> upper;
    Parameters held{};           // every parameter's value; the free ones are overwritten
    double mScale = 1;
    double sigmaFromData = 0;    // sqrt(sigmai^2 + sigmak^2) as the loop's slope gives it

    Parameters Full(const double* x) const
    {
        Parameters p = held;
        for (std::size_t j = 0; j < free.size(); ++j) {
            p[free[j]] = x[j] * scale[j];
        }
        return p;
    }
};

// ms times the model's magnetisation minus the readings. ms enters
// linearly, so its column of the Jacobian is the model's output itself;
// the other columns are central difference quotients (one-sided at a bound).
class Residuals : public ceres::CostFunction {
public:
    Residuals(Runner& runner_, const Problem& problem_, const std::vector<double>& readings_)
        : runner(runner_), problem(problem_), readings(readings_), f(readings_.size())
    {
        set_num_residuals(static_cast<int>(readings.size()));
        mutable_parameter_block_sizes()->push_back(static_cast<int>(problem.free.size()));
    }

    bool Evaluate(double const* const* x, double* r, double** jacobians) const override
    {
        try {
            return EvaluateAt(x[0], r, jacobians != nullptr ? jacobians[0] : nullptr);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return false;
        }
    }

    mutable bool outOfMemory = false;

private:
    bool EvaluateAt(const double* x, double* r, double* J) const
    {
        const std::size_t n = readings.size();
        const std::size_t k = problem.free.size();
        const Parameters p = problem.Full(x);
        // The solver asks for the Jacobian at the point whose cost it has
        // just accepted: the model's output there is known already.
        if (!(lastValid && std::equal(x, x + k, lastX.begin()))) {
            lastX.assign(x, x + k);
            lastValid = runner.Run(p, f.data());
            if (!lastValid) {
                lastX.clear();
                return false;
            }
        }
        const double ms = problem.msScales ? p[hym_FitMs] : 1.0;
        for (std::size_t i = 0; i < n; ++i) {
            r[i] = (ms * f[i] - readings[i]) / problem.mScale;
        }
        if (J == nullptr) {
            return true;
        }
        if (ClosedFormJacobian(p, ms, J)) {
            return true;
        }
        // Two shifted runs per parameter (one at a bound); ms needs none.
        std::vector<Parameters> shifts;
        std::vector<std::size_t> column;
        std::vector<double> step;
        std::vector<bool> central;
        for (std::size_t j = 0; j < k; ++j) {
            const int index = problem.free[j];
            if (index == hym_FitMs && problem.msScales) {
                continue;
            }
            const double v = p[index];
            const double scale = std::max(std::fabs(v), problem.floor[j]);
            const double h = scale * problem.numerics.centralStep;
            const bool down = v - h >= problem.lower[j];
            const bool up = v + h <= problem.upper[j];
            Parameters q = p;
            if (down && up) {
                q[index] = v + h;
                shifts.push_back(q);
                q[index] = v - h;
                shifts.push_back(q);
                step.push_back(shifts[shifts.size() - 2][index] - q[index]);
                central.push_back(true);
            } else {
                // At a bound: a forward or backward quotient of smaller step.
                q[index] = down || !up ? v - scale * problem.numerics.oneSidedStep
                                       : v + scale * problem.numerics.oneSidedStep;
                shifts.push_back(q);
                step.push_back(q[index] - v);
                central.push_back(false);
            }
            column.push_back(j);
        }
        shifted.resize(shifts.size(), std::vector<double>(n));
        if (!runner.RunAll(shifts, shifted)) {
            return false;
        }
        std::size_t next = 0;
        for (std::size_t c = 0; c < column.size(); ++c) {
            const std::size_t j = column[c];
            const std::vector<double>& a = shifted[next];
            const std::vector<double>& b = central[c] ? shifted[next + 1] : f;
            const double factor = ms * problem.scale[j] / (problem.mScale * step[c]);
            for (std::size_t i = 0; i < n; ++i) {
                J[i * k + j] = (a[i] - b[i]) * factor;
            }
            next += central[c] ? 2 : 1;
        }
        for (std::size_t j = 0; j < k; ++j) {
            if (problem.free[j] == hym_FitMs && problem.msScales) {
                const double columnScale = problem.scale[j] / problem.mScale;
                for (std::size_t i = 0; i < n; ++i) {
                    J[i * k + j] = f[i] * columnScale;
                }
            }
        }
        return true;
    }

    // Every column from the model's derivatives in closed form, where it
    // has them: one run instead of two per parameter.
    bool ClosedFormJacobian(const Parameters& p, double ms, double* J) const
    {
        const std::size_t n = readings.size();
        const std::size_t k = problem.free.size();
        std::vector<int> wanted;
        for (int index : problem.free) {
            if (!(index == hym_FitMs && problem.msScales)) {
                wanted.push_back(index);
            }
        }
        if (!runner.Gradient(p, wanted, shifted)) {
            return false;
        }
        for (std::size_t j = 0, c = 0; j < k; ++j) {
            const bool msColumn = problem.free[j] == hym_FitMs && problem.msScales;
            const std::vector<double>& column = msColumn ? f : shifted[c++];
            const double factor = (msColumn ? 1 : ms) * problem.scale[j] / problem.mScale;
            for (std::size_t i = 0; i < n; ++i) {
                J[i * k + j] = column[i] * factor;
            }
        }
        return true;
    }

    Runner& runner;
    const Problem& problem;
    const std::vector<double>& readings;
    mutable std::vector<double> f;
    mutable std::vector<std::vector<double>> shifted;
    mutable std::vector<double> lastX;
    mutable bool lastValid = false;
};

class Progress : public ceres::IterationCallback {
public:
    Progress(const hym_FitSettings& settings_, double costScale_, Clock::time_point start_)
        : settings(settings_), costScale(costScale_), start(start_)
    {
    }

    ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override
    {
        if (settings.progress &&
            !settings.progress(summary.iteration, summary.cost * costScale, SecondsSince(start))) {
            stopped = true;
            return ceres::SOLVER_ABORT;
        }
        return ceres::SOLVER_CONTINUE;
    }

    bool stopped = false;

private:
    const hym_FitSettings& settings;
    double costScale;
    Clock::time_point start;
};

// A monotone stretch of readings: where it crosses M = 0 and how steeply.
struct Crossing {
    double h;
    double slope;
    double span;  // the stretch's range of M, to prefer the major branches
};

// Fits a line to the readings around the first change of sign of M.
bool CrossingOf(const std::vector<double>& H, const std::vector<double>& M, Crossing& crossing)
{
    const std::size_t n = H.size();
    std::size_t k = 0;
    while (k + 1 < n && !(M[k] < 0) == !(M[k + 1] < 0)) {
        ++k;
    }
    if (k + 1 >= n) {
        return false;
    }
    const std::size_t half = std::max<std::size_t>(2, n / 40);
    const std::size_t from = k + 1 >= half ? k + 1 - half : 0;
    const std::size_t to = std::min(n, k + 1 + half);
    double sh = 0, sm = 0, shh = 0, shm = 0;
    for (std::size_t i = from; i < to; ++i) {
        sh += H[i];
        sm += M[i];
        shh += H[i] * H[i];
        shm += H[i] * M[i];
    }
    const double count = static_cast<double>(to - from);
    const double det = count * shh - sh * sh;
    if (!(det > 0)) {
        return false;
    }
    const double slope = (count * shm - sh * sm) / det;
    const double intercept = (sm - slope * sh) / count;
    if (slope == 0) {
        return false;
    }
    const auto [lo, hi] = std::minmax_element(M.begin(), M.end());
    crossing = {-intercept / slope, slope, *hi - *lo};
    return true;
}

// The monotone runs of the readings in the order of the history. Reversal
// curves rise from their reversal fields; the first reading of each, in
// falling order of Hr, traces the descending branch.
std::vector<std::pair<std::vector<double>, std::vector<double>>> Runs(const hym_FitData& data)
{
    std::vector<std::pair<std::vector<double>, std::vector<double>>> runs;
    if (data.reversalCurves) {
        std::vector<std::pair<double, double>> firsts;
        for (const hym_FitCurve& c : data.curves) {
            runs.push_back({c.H, c.M});
            firsts.push_back({c.H.front(), c.M.front()});
        }
        std::sort(firsts.begin(), firsts.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        runs.emplace_back();
        for (const auto& [h, m] : firsts) {
            runs.back().first.push_back(h);
            runs.back().second.push_back(m);
        }
        return runs;
    }
    int direction = 0;
    runs.emplace_back();
    for (const hym_FitCurve& c : data.curves) {
        for (std::size_t i = 0; i < c.H.size(); ++i) {
            auto& run = runs.back();
            if (!run.first.empty()) {
                const double step = c.H[i] - run.first.back();
                const int d = step > 0 ? 1 : step < 0 ? -1 : 0;
                if (d != 0 && direction != 0 && d != direction) {
                    // The turning point belongs to both runs.
                    runs.push_back({{run.first.back()}, {run.second.back()}});
                }
                if (d != 0) {
                    direction = d;
                }
            }
            runs.back().first.push_back(c.H[i]);
            runs.back().second.push_back(c.M[i]);
        }
    }
    return runs;
}

struct Scales {
    double hmax = 0;  // the data's largest |H|
    double mmax = 0;  // the data's largest |M|
};

// The data's M in saturation: the median |M| of the readings at the largest
// fields (within 10% of the largest |H|, at least five of them). The largest
// |M| itself is the saturation plus the largest noise.
double SaturationOf(const hym_FitData& data, const Scales& scales)
{
    std::vector<std::pair<double, double>> readings;  // |H|, |M|
    for (const hym_FitCurve& c : data.curves) {
        for (std::size_t i = 0; i < c.H.size(); ++i) {
            readings.push_back({std::fabs(c.H[i]), std::fabs(c.M[i])});
        }
    }
    std::sort(readings.begin(), readings.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::size_t count = 0;
    while (count < readings.size() &&
           (count < 5 || readings[count].first >= 0.9 * scales.hmax)) {
        ++count;
    }
    std::vector<double> m;
    for (std::size_t i = 0; i < count; ++i) {
        m.push_back(readings[i].second);
    }
    if (m.empty()) {
        return scales.mmax;
    }
    std::nth_element(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2), m.end());
    const double median = m[m.size() / 2];
    return median > 0 ? median : scales.mmax;
}

// The clues of the start values: the coercive field and the slope there,
// from the major branches where the readings have them; the M scale is the
// saturation's, so that ms held without a start value is not biased by noise.
hym_FitClues CluesOf(const hym_FitData& data, const Scales& scales)
{
    hym_FitClues clues;
    clues.hmax = scales.hmax;
    clues.mmax = SaturationOf(data, scales);
    Crossing up{0, 0, -1}, down{0, 0, -1};
    for (const auto& [H, M] : Runs(data)) {
        Crossing c;
        if (H.size() >= 3 && CrossingOf(H, M, c)) {
            const bool rising = H.back() > H.front();
            Crossing& best = rising ? up : down;
            if (c.span > best.span && (rising ? c.slope > 0 : c.slope < 0)) {
                best = c;
            }
        }
    }
    if (up.span >= 0 && down.span >= 0) {
        clues.hc = (up.h - down.h) / 2;
        clues.slope = (std::fabs(up.slope) + std::fabs(down.slope)) / 2;
    } else if (up.span >= 0 || down.span >= 0) {
        const Crossing& c = up.span >= 0 ? up : down;
        clues.hc = std::fabs(c.h);
        clues.slope = std::fabs(c.slope);
    }
    return clues;
}

void CheckData(const hym_FitData& data, std::size_t fitted, Scales& scales)
{
    std::size_t points = 0;
    double mmin = inf, mmaxSigned = -inf;
    for (const hym_FitCurve& c : data.curves) {
        points += c.H.size();
        for (std::size_t i = 0; i < c.H.size(); ++i) {
            scales.hmax = std::max(scales.hmax, std::fabs(c.H[i]));
            scales.mmax = std::max(scales.mmax, std::fabs(c.M[i]));
            mmin = std::min(mmin, c.M[i]);
            mmaxSigned = std::max(mmaxSigned, c.M[i]);
        }
    }
    if (points <= fitted) {
        std::ostringstream problem;
        problem << "expected more readings than the " << fitted
                << " fitted parameters but got " << points;
        Fail(data.file, data.lastLine, problem.str());
    }
    if (!(mmaxSigned > mmin)) {
        std::ostringstream problem;
        problem << "expected M to vary but it is " << Text(mmin) << " on every line from "
                << data.firstLine << " to " << data.lastLine;
        Fail(data.file, data.lastLine, problem.str());
    }
    if (!(scales.hmax > 0)) {
        Fail(data.file, data.lastLine, "expected a field other than 0 on some line");
    }
    if (!data.reversalCurves && Runs(data).size() < 2) {
        std::ostringstream problem;
        problem << "expected the field to change direction at least once but it runs one way "
                   "from line "
                << data.firstLine << " to " << data.lastLine;
        Fail(data.file, data.lastLine, problem.str());
    }
}

// Why the solver stopped, in the user's words; empty when it converged.
std::string SolverReason(const ceres::Solver::Summary& summary, const hym_FitSettings& settings,
                         bool stopped)
{
    if (stopped) {
        return "stopped by the progress callback";
    }
    switch (summary.termination_type) {
    case ceres::CONVERGENCE:
        // The trust region collapses when no step lowers the cost any more
        // although none of the tolerances says the minimum is reached.
        if (summary.message.find("trust region radius") != std::string::npos) {
            return "no decrease of the cost: no step lowered it before the trust region "
                   "shrank to nothing";
        }
        return "";
    case ceres::NO_CONVERGENCE: {
        std::ostringstream text;
        text << "iteration limit " << settings.maxIterations << " reached";
        return text.str();
    }
    default:
        return "no decrease of the cost: " + summary.message;
    }
}

std::string ConvergedReason(const ceres::Solver::Summary& summary)
{
    const std::string& m = summary.message;
    if (m.find("Function tolerance") != std::string::npos) {
        return "the cost changed by less than its tolerance";
    }
    if (m.find("Parameter tolerance") != std::string::npos) {
        return "the step fell below its tolerance";
    }
    return "the gradient vanished";
}

}  // namespace

hym_FitData Hym_FitDataOf(const hym_DataTable& table)
{
    hym_FitData data;
    data.file = table.file;
    data.firstLine = table.blocks.front().lines.front();
    data.lastLine = table.blocks.back().lines.back();
    if (table.width == 3) {
        std::vector<hym_ForcCurve> curves;
        hym_DataError error;
        if (!Hym_ForcCurvesOf(table, curves, error, 1)) {
            throw hym_FitError(error.Message());
        }
        data.reversalCurves = true;
        for (hym_ForcCurve& c : curves) {
            for (double h : c.h) {
                if (h < c.hr) {
                    std::ostringstream problem;
                    problem << "expected H at or above the reversal field " << Text(c.hr)
                            << " on every row of the curve that starts here but got "
                            << Text(h);
                    Fail(table.file, c.line, problem.str());
                }
            }
            hym_FitCurve curve;
            curve.start = hym_FitCurve::Start::PositiveSaturation;
            curve.lead = {c.hr};
            curve.H = std::move(c.h);
            curve.M = std::move(c.m);
            data.curves.push_back(std::move(curve));
        }
        return data;
    }
    if (table.width != 2) {
        std::ostringstream problem;
        problem << "expected 2 columns (H M, one block per branch) or 3 columns (Hr H M) but got "
                << table.width;
        Fail(table.file, data.firstLine, problem.str());
    }
    for (const hym_DataBlock& block : table.blocks) {
        hym_FitCurve curve;
        for (std::size_t r = 0; r < block.Rows(); ++r) {
            curve.H.push_back(block.At(r, 0));
            curve.M.push_back(block.At(r, 1));
        }
        data.curves.push_back(std::move(curve));
    }
    // Saturated on the side the first branch comes from.
    data.curves.front().start = hym_FitCurve::Start::NegativeSaturation;
    for (const hym_FitCurve& c : data.curves) {
        for (std::size_t i = 1; i < c.H.size(); ++i) {
            if (c.H[i] != c.H[0]) {
                if (c.H[i] < c.H[0]) {
                    data.curves.front().start = hym_FitCurve::Start::PositiveSaturation;
                }
                return data;
            }
        }
    }
    return data;
}

namespace {

// The bounds, the start values and the scales of the parameters; throws for
// bounds and start values that make no sense.
Problem SetUp(const hym_ModelDescriptor& descriptor, const hym_FitSettings& settings,
              const hym_FitClues& clues, double maxfield)
{
    const std::string model = descriptor.name;
    hym_FitSpace space;
    std::fill(std::begin(space.lower), std::end(space.lower), -inf);
    std::fill(std::begin(space.upper), std::end(space.upper), inf);
    std::fill(std::begin(space.floor), std::end(space.floor), 1e-3);
    descriptor.fitSpace(clues, maxfield, space);
    double* const lower = space.lower;
    double* const upper = space.upper;
    double* const floor = space.floor;
    const double* const fromData = space.value;

    Problem problem;
    problem.msScales = !descriptor.msInModel;
    problem.numerics = descriptor.numerics;
    problem.mScale = clues.mmax;
    problem.sigmaFromData = std::hypot(fromData[hym_FitSigmai], fromData[hym_FitSigmak]);
    for (int k = 0; k < hym_FitParameterCount; ++k) {
        const hym_FitSettings::Parameter& s = settings.parameters[k];
        const bool has = Hym_FitModelHas(model, k);
        const std::string name = Hym_FitParameterNames[k];
        if (!has && (s.hasStart || s.hasLower || s.hasUpper)) {
            throw hym_FitError("model " + model + " has no parameter \"" + name + "\"");
        }
        // A parameter that must be positive keeps a positive lower bound.
        const bool positive = lower[k] > 0;
        lower[k] = s.hasLower ? s.lower : lower[k];
        upper[k] = s.hasUpper ? s.upper : upper[k];
        if (positive && !(lower[k] > 0)) {
            throw hym_FitError("expected a lower bound above 0 for \"" + name + "\" but got " +
                               Text(lower[k]));
        }
        if (!(lower[k] < upper[k])) {
            throw hym_FitError("expected the lower bound of \"" + name +
                               "\" below its upper bound but got " + Text(lower[k]) + " and " +
                               Text(upper[k]));
        }
        const bool free = has && s.fit;
        double v = s.hasStart ? s.start : fromData[k];
        if (free && s.hasStart && !(v >= lower[k] && v <= upper[k])) {
            throw hym_FitError("expected the start value of \"" + name + "\" within its bounds " +
                               Text(lower[k]) + " and " + Text(upper[k]) + " but got " +
                               Text(v));
        }
        // A held value is the user's, bounds or not; one from the data is
        // moved inside them.
        if (free || !s.hasStart) {
            v = std::min(std::max(v, lower[k]), upper[k]);
        }
        problem.held[k] = v;
        if (free) {
            problem.free.push_back(k);
            problem.scale.push_back(std::max(std::fabs(v), floor[k]));
            problem.floor.push_back(floor[k]);
            problem.lower.push_back(lower[k]);
            problem.upper.push_back(upper[k]);
        }
    }
    return problem;
}

// Runs the solver from x, leaving its best point there; gives why it did
// not converge, or an empty text.
std::string Solve(Residuals& residuals, const Problem& problem, std::vector<double>& x,
                  const hym_FitSettings& settings, Clock::time_point start,
                  ceres::Solver::Summary& summary)
{
    ceres::Problem::Options options;
    options.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem solverProblem(options);
    solverProblem.AddResidualBlock(&residuals, nullptr, x.data());
    for (std::size_t j = 0; j < x.size(); ++j) {
        if (std::isfinite(problem.lower[j])) {
            solverProblem.SetParameterLowerBound(x.data(), static_cast<int>(j),
                                                 problem.lower[j] / problem.scale[j]);
        }
        if (std::isfinite(problem.upper[j])) {
            solverProblem.SetParameterUpperBound(x.data(), static_cast<int>(j),
                                                 problem.upper[j] / problem.scale[j]);
        }
    }
    Progress progress(settings, problem.mScale * problem.mScale, start);
    ceres::Solver::Options solverOptions;
    solverOptions.linear_solver_type = ceres::DENSE_QR;
    solverOptions.max_num_iterations = settings.maxIterations;
    // Near the noise floor of the model's output, relative to the scaled
    // problem's cost and parameters of order 1.
    solverOptions.function_tolerance = 1e-15;
    solverOptions.parameter_tolerance = 1e-13;
    solverOptions.gradient_tolerance = 1e-16;
    solverOptions.logging_type = ceres::SILENT;
    solverOptions.num_threads = 1;
    solverOptions.callbacks.push_back(&progress);
    ceres::Solve(solverOptions, &solverProblem, &summary);
    if (residuals.outOfMemory) {
        throw std::bad_alloc();
    }
    return SolverReason(summary, settings, progress.stopped);
}

// A parameter pressed against a bound is not at a minimum of the cost; where
// the cause is plain, the reason says what to do.
void CheckBounds(const Problem& problem, const Parameters& best,
                 std::vector<std::string>& problems)
{
    const auto isFree = [&](int p) {
        return std::find(problem.free.begin(), problem.free.end(), p) != problem.free.end();
    };
    for (std::size_t j = 0; j < problem.free.size(); ++j) {
        const int p = problem.free[j];
        const double v = best[p];
        const double near = problem.numerics.boundSlack * problem.scale[j];
        const std::string name = Hym_FitParameterNames[p];
        if (v - problem.lower[j] <= near) {
            std::string text = "parameter " + name + " at its lower bound " +
                               Text(problem.lower[j]);
            // One deviation held at or above the loop's whole sigma leaves
            // the other nothing.
            const int other = p == hym_FitSigmak ? hym_FitSigmai
                              : p == hym_FitSigmai ? hym_FitSigmak : -1;
            if (other >= 0 && !isFree(other) && problem.sigmaFromData > 0 &&
                problem.held[other] >= 0.9 * problem.sigmaFromData) {
                const std::string held = Hym_FitParameterNames[other];
                text += ": the held " + held + " " + Text(problem.held[other]) +
                        " is not below the data's sigma = sqrt(sigmai^2 + sigmak^2), about " +
                        Text(problem.sigmaFromData, 3) + " from the loop's slope; hold " +
                        held + " lower or fit it";
            }
            problems.push_back(text);
        } else if (problem.upper[j] - v <= near) {
            std::string text = "parameter " + name + " at its upper bound " +
                               Text(problem.upper[j]);
            if (p == hym_FitS && problem.upper[j] == 1) {
                text += ": the data show no reversible part; fit the cpm model instead";
            }
            problems.push_back(text);
        }
    }
}

// The parameters of the directions the readings hardly fix, one group per
// direction: a parameter that lies in them alone (zeta where the data show
// no reversible part) is a group of its own, and what the other directions
// hold together (sigmai and sigmak on a major loop) another.
std::vector<std::vector<int>> UndeterminedGroups(const Eigen::MatrixXd& V,
                                                 const Eigen::VectorXd& sv,
                                                 const std::vector<bool>& weak)
{
    const Eigen::Index k = V.rows();
    std::vector<Eigen::Index> directions;
    for (Eigen::Index i = 0; i < sv.size(); ++i) {
        if (!(sv[i] / sv[0] >= weakRatio)) {
            directions.push_back(i);
        }
    }
    Eigen::MatrixXd W(k, static_cast<Eigen::Index>(directions.size()));
    for (std::size_t d = 0; d < directions.size(); ++d) {
        W.col(static_cast<Eigen::Index>(d)) = V.col(directions[d]);
    }
    std::vector<std::vector<int>> groups;
    std::vector<bool> alone(static_cast<std::size_t>(k), false);
    for (Eigen::Index j = 0; j < k; ++j) {
        // The share of the parameter's own axis that lies in the weak directions.
        if (W.cols() > 0 && W.row(j).norm() > 0.95) {
            alone[static_cast<std::size_t>(j)] = true;
            groups.push_back({static_cast<int>(j)});
            W.row(j).setZero();
        }
    }
    std::vector<int> together;
    if (W.cols() > 0) {
        Eigen::JacobiSVD<Eigen::MatrixXd> rest(W, Eigen::ComputeThinU);
        for (Eigen::Index i = 0; i < rest.singularValues().size(); ++i) {
            if (!(rest.singularValues()[i] > 0.5)) {
                continue;
            }
            for (Eigen::Index j = 0; j < k; ++j) {
                const auto jj = static_cast<std::size_t>(j);
                if (!alone[jj] && std::fabs(rest.matrixU()(j, i)) > involved &&
                    std::find(together.begin(), together.end(), j) == together.end()) {
                    together.push_back(static_cast<int>(j));
                }
            }
        }
    }
    // A parameter flagged weak that neither test placed still gets named.
    for (std::size_t j = 0; j < weak.size(); ++j) {
        const int jj = static_cast<int>(j);
        if (weak[j] && !alone[j] &&
            std::find(together.begin(), together.end(), jj) == together.end()) {
            together.push_back(jj);
        }
    }
    std::sort(together.begin(), together.end());
    if (together.size() == 1) {
        groups.push_back(together);
    } else if (!together.empty()) {
        groups.insert(groups.begin(), together);
    }
    return groups;
}

// What the data do not determine, by indices into problem.free, and what to do.
std::string UndeterminedText(const Problem& problem, const std::vector<int>& group)
{
    std::vector<int> params;
    for (int j : group) {
        params.push_back(problem.free[static_cast<std::size_t>(j)]);
    }
    if (params.size() == 1) {
        return std::string("the data do not determine ") + Hym_FitParameterNames[params[0]] +
               ": hold it at a chosen value";
    }
    std::string names;
    for (std::size_t i = 0; i < params.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == params.size() ? " and " : ", ") +
                 std::string(Hym_FitParameterNames[params[i]]);
    }
    std::string text = "the data do not determine " + names + " separately";
    if (params == std::vector<int>{hym_FitSigmai, hym_FitSigmak}) {
        text += ", only sigma = sqrt(sigmai^2 + sigmak^2) (sigma in the result)";
    }
    return text + ": hold one of them at a chosen value";
}

// Standard errors from the Jacobian: s^2 (J'J)^-1, through the singular
// values of J with unit columns. A direction along which the readings
// hardly change (the major loop, for one, fixes little more than
// sigmai^2 + sigmak^2) makes its parameters undetermined, however small
// their errors look: the cost is then far from quadratic along it.
void StandardErrors(const Problem& problem, std::vector<double>& J, const std::vector<double>& r,
                    hym_FitResult& result, std::vector<std::string>& problems)
{
    const std::size_t n = r.size();
    const std::size_t k = problem.free.size();
    Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> Js(
        J.data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(k));
    Eigen::VectorXd norms = Js.colwise().norm();
    std::vector<bool> weak(k, false), lost(k, false);
    for (std::size_t j = 0; j < k; ++j) {
        if (!(norms[static_cast<Eigen::Index>(j)] > 0)) {
            weak[j] = lost[j] = true;
            norms[static_cast<Eigen::Index>(j)] = 1;
        }
    }
    Eigen::MatrixXd A = Js * norms.cwiseInverse().asDiagonal();
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinV);
    const Eigen::VectorXd& sv = svd.singularValues();
    const Eigen::MatrixXd& V = svd.matrixV();
    Eigen::VectorXd inverse = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(k));
    for (Eigen::Index i = 0; i < sv.size(); ++i) {
        const double ratio = sv[i] / sv[0];
        if (!(ratio > lostRatio)) {
            // No information at all: a pseudo-inverse without it.
            for (std::size_t j = 0; j < k; ++j) {
                if (std::fabs(V(static_cast<Eigen::Index>(j), i)) > involved) {
                    weak[j] = lost[j] = true;
                }
            }
            continue;
        }
        inverse[i] = 1 / (sv[i] * sv[i]);
        if (ratio < weakRatio) {
            for (std::size_t j = 0; j < k; ++j) {
                if (std::fabs(V(static_cast<Eigen::Index>(j), i)) > involved) {
                    weak[j] = true;
                }
            }
        }
    }
    const Eigen::MatrixXd cov = V * inverse.asDiagonal() * V.transpose();
    double s2 = 0;
    for (double ri : r) {
        s2 += ri * ri;
    }
    s2 /= static_cast<double>(n - k);
    for (std::size_t j = 0; j < k; ++j) {
        const int p = problem.free[j];
        const auto jj = static_cast<Eigen::Index>(j);
        result.error[p] = lost[j] ? inf
                                  : problem.scale[j] * std::sqrt(s2 * cov(jj, jj)) / norms[jj];
    }
    // sigma = sqrt(sigmai^2 + sigmak^2), which a loop determines even where
    // its two parts are not: its error through the covariance of both.
    Eigen::VectorXd g = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(k));
    for (std::size_t j = 0; j < k; ++j) {
        const int p = problem.free[j];
        if ((p == hym_FitSigmai || p == hym_FitSigmak) && result.sigma > 0) {
            const auto jj = static_cast<Eigen::Index>(j);
            g[jj] = result.value[p] / result.sigma * problem.scale[j] / norms[jj];
        }
    }
    result.sigmaError = std::sqrt(s2 * g.dot(cov * g));
    for (const std::vector<int>& group : UndeterminedGroups(V, sv, weak)) {
        problems.push_back(UndeterminedText(problem, group));
    }
}

}  // namespace

hym_FitResult Hym_Fit(const hym_FitData& data, const hym_FitSettings& settings)
{
    const Clock::time_point start = Clock::now();
    const std::string& model = settings.model;
    const hym_ModelDescriptor* descriptor = Hym_FindModel(model.c_str());
    if (descriptor == nullptr) {
        throw hym_FitError("unknown model \"" + model + "\": expected " + Hym_ModelNamesText());
    }
    if (settings.maxIterations < 1) {
        throw hym_FitError("expected an iteration limit of at least 1");
    }
    std::size_t fitted = 0;
    for (int k = 0; k < hym_FitParameterCount; ++k) {
        fitted += Hym_FitModelHas(model, k) && settings.parameters[k].fit;
    }
    Scales scales;
    CheckData(data, fitted, scales);

    ModelSetup setup{descriptor, descriptor->defaults};
    setup.base.maxfield = settings.maxfield > 0 ? settings.maxfield : 4 * scales.hmax;
    if (settings.interval > 0) {
        setup.base.interval = settings.interval;
    }
    setup.base.integration = settings.integration;
    if (!(setup.base.maxfield > scales.hmax)) {
        throw hym_FitError("expected -maxfield above the data's largest |H| " +
                           Text(scales.hmax) + " but got " +
                           (settings.maxfieldText.empty() ? Text(setup.base.maxfield)
                                                          : settings.maxfieldText));
    }
    const Problem problem =
        SetUp(*descriptor, settings, CluesOf(data, scales), setup.base.maxfield);
    hym_ParameterTexts texts;
    for (const auto& given : {std::make_pair(hym_Option::Maxfield, &settings.maxfieldText),
                              std::make_pair(hym_Option::Interval, &settings.intervalText)}) {
        if (!given.second->empty()) {
            texts.text[static_cast<int>(given.first)] = given.second->c_str();
        }
    }
    const std::string fault =
        Hym_CheckParameters(*descriptor, ModelParameters(setup.base, problem.held), &texts);
    if (!fault.empty()) {
        throw hym_FitError(fault);
    }
    std::vector<double> x;
    for (std::size_t j = 0; j < problem.free.size(); ++j) {
        x.push_back(problem.held[problem.free[j]] / problem.scale[j]);
    }
    std::vector<double> readings;
    for (const hym_FitCurve& c : data.curves) {
        readings.insert(readings.end(), c.M.begin(), c.M.end());
    }
    const std::size_t n = readings.size();
    const std::size_t k = x.size();

    const hym_QuietTraces quiet;
    Runner runner(data, setup);
    Residuals residuals(runner, problem, readings);
    hym_FitResult result;
    result.model = model;
    result.maxfield = setup.base.maxfield;
    result.interval = setup.base.interval;
    result.integration = setup.base.integration;
    result.points = static_cast<long>(n);
    result.curves = static_cast<int>(data.curves.size());
    std::vector<std::string> problems;
    ceres::Solver::Summary summary;
    if (k > 0) {
        const std::string why = Solve(residuals, problem, x, settings, start, summary);
        result.iterations = static_cast<int>(summary.iterations.size()) - 1;
        if (!why.empty()) {
            problems.push_back(why);
        }
    }

    // The residuals and the Jacobian at the solution.
    std::vector<double> r(n), J(n * std::max<std::size_t>(k, 1));
    const double* xs = x.data();
    double* jacobians[1] = {J.data()};
    if (!residuals.Evaluate(&xs, r.data(), k > 0 ? jacobians : nullptr)) {
        if (residuals.outOfMemory) {
            throw std::bad_alloc();
        }
        throw hym_FitError("the model gives no finite magnetisation for the start values");
    }
    const Parameters best = problem.Full(x.data());
    double ssr = 0, scaledSsr = 0;
    result.fittedM.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double ri = r[i] * problem.mScale;
        ssr += ri * ri;
        scaledSsr += r[i] * r[i];
        result.fittedM[i] = readings[i] + ri;
    }
    result.rms = std::sqrt(ssr / static_cast<double>(n));
    // Squares of misfits near the largest double overflow; in the scaled
    // units they do not.
    if (!std::isfinite(result.rms)) {
        result.rms = problem.mScale * std::sqrt(scaledSsr / static_cast<double>(n));
    }
    if (!std::isfinite(result.rms)) {
        throw hym_FitError("expected readings whose misfit is a finite number, but the rms "
                           "difference of the fitted M overflows: give M in a smaller unit");
    }
    for (int p = 0; p < hym_FitParameterCount; ++p) {
        result.used[p] = Hym_FitModelHas(model, p);
        result.start[p] = problem.held[p];
        result.value[p] = best[p];
    }
    for (int p : problem.free) {
        result.fitted[p] = true;
    }
    result.hasSigma = Hym_FitModelHas(model, hym_FitSigmai) && Hym_FitModelHas(model, hym_FitSigmak);
    if (result.hasSigma) {
        result.sigma = std::hypot(best[hym_FitSigmai], best[hym_FitSigmak]);
    }
    CheckBounds(problem, best, problems);
    if (k > 0) {
        StandardErrors(problem, J, r, result, problems);
    }

    result.converged = problems.empty();
    if (result.converged) {
        result.reason = k > 0 ? ConvergedReason(summary) : "every parameter held";
    } else {
        for (std::size_t i = 0; i < problems.size(); ++i) {
            result.reason += (i == 0 ? "" : "; ") + problems[i];
        }
    }
    result.modelSeconds = runner.seconds;
    result.seconds = SecondsSince(start);
    return result;
}
