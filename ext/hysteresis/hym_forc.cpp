// hym_forc.cpp -- FORC distribution by local quadratic regression.
#include "hym_forc.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Far more nodes than any diagram is drawn with, and few enough that the
// distribution fits in memory: a mistaken step fails instead of swapping.
const double kMaxNodes = 4e7;
// The quadratic has six coefficients.
const int kTerms = 6;

double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Points bucketed by the grid cell nearest to them, on the grid widened by
// sf cells each way so that edge nodes see the points just outside.
struct Buckets {
    int sf, rows, cols;
    std::vector<std::size_t> start;  // rows * cols + 1 offsets into points
    std::vector<Eigen::Vector3d> points;  // Hr, H, M

    Buckets(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid, int sf_)
        : sf(sf_), rows(grid.nhr + 2 * sf_), cols(grid.nh + 2 * sf_),
          start(static_cast<std::size_t>(rows) * cols + 1, 0)
    {
        std::vector<std::size_t> cellOf;
        std::vector<Eigen::Vector3d> all;
        for (const hym_ForcCurve& curve : curves) {
            const double ci = std::round((curve.hr - grid.hr0) / grid.dhr) + sf;
            if (!(ci >= 0 && ci < rows)) {
                continue;
            }
            for (std::size_t k = 0; k < curve.h.size(); ++k) {
                const double cj = std::round((curve.h[k] - grid.h0) / grid.dh) + sf;
                if (!(cj >= 0 && cj < cols)) {
                    continue;
                }
                cellOf.push_back(static_cast<std::size_t>(ci) * cols + static_cast<std::size_t>(cj));
                all.emplace_back(curve.hr, curve.h[k], curve.m[k]);
            }
        }
        for (std::size_t cell : cellOf) {
            ++start[cell + 1];
        }
        for (std::size_t c = 1; c < start.size(); ++c) {
            start[c] += start[c - 1];
        }
        points.resize(all.size());
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (std::size_t k = 0; k < all.size(); ++k) {
            points[fill[cellOf[k]]++] = all[k];
        }
    }
};

}  // namespace

bool Hym_ForcGridOf(const std::vector<hym_ForcCurve>& curves, hym_ForcGrid& grid,
                    std::string& problem)
{
    std::vector<double> hrs;
    std::vector<double> hSteps;
    double hMin = std::numeric_limits<double>::infinity();
    double hMax = -hMin;
    for (const hym_ForcCurve& curve : curves) {
        hrs.push_back(curve.hr);
        for (std::size_t k = 0; k < curve.h.size(); ++k) {
            hMin = std::min(hMin, curve.h[k]);
            hMax = std::max(hMax, curve.h[k]);
            if (k > 0 && curve.h[k] != curve.h[k - 1]) {
                hSteps.push_back(std::fabs(curve.h[k] - curve.h[k - 1]));
            }
        }
    }
    std::sort(hrs.begin(), hrs.end());
    hrs.erase(std::unique(hrs.begin(), hrs.end()), hrs.end());
    // A quadratic in each direction needs three distinct values.
    std::vector<double> hs;
    for (const hym_ForcCurve& curve : curves) {
        hs.insert(hs.end(), curve.h.begin(), curve.h.end());
    }
    std::sort(hs.begin(), hs.end());
    if (hrs.size() < 3) {
        problem = "expected reversal curves at three or more reversal fields";
        return false;
    }
    if (std::unique(hs.begin(), hs.end()) - hs.begin() < 3) {
        problem = "expected reversal curves of three or more applied fields";
        return false;
    }
    std::vector<double> hrSteps;
    for (std::size_t k = 1; k < hrs.size(); ++k) {
        hrSteps.push_back(hrs[k] - hrs[k - 1]);
    }
    hym_ForcGrid g;
    g.hr0 = hrs.front();
    g.dhr = Median(hrSteps);
    g.nhr = static_cast<int>(std::min(std::round((hrs.back() - hrs.front()) / g.dhr), kMaxNodes)) + 1;
    g.h0 = hMin;
    g.dh = Median(hSteps);
    g.nh = static_cast<int>(std::min(std::round((hMax - hMin) / g.dh), kMaxNodes)) + 1;
    grid = g;
    return true;
}

bool Hym_ForcDistribution(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid,
                          int sf, hym_ForcDiagram& diagram, std::string& problem)
{
    if (sf < 1) {
        std::ostringstream text;
        text << "expected a smoothing factor of at least 1 but got " << sf;
        problem = text.str();
        return false;
    }
    if (!(grid.dhr > 0 && grid.dh > 0 && std::isfinite(grid.dhr) && std::isfinite(grid.dh) &&
          std::isfinite(grid.hr0) && std::isfinite(grid.h0) && grid.nhr >= 1 && grid.nh >= 1)) {
        problem = "expected a grid of finite fields with steps greater than 0 and at least one node";
        return false;
    }
    if (static_cast<double>(grid.nhr) * grid.nh > kMaxNodes ||
        static_cast<double>(sf) * 2 + 1 > 1e4) {
        std::ostringstream text;
        text << "expected at most " << kMaxNodes << " grid nodes and a smoothing factor below 5000"
             << " but got " << grid.nhr << " x " << grid.nh << " nodes and " << sf;
        problem = text.str();
        return false;
    }
    Buckets buckets(curves, grid, sf);
    hym_ForcDiagram result;
    result.grid = grid;
    result.sf = sf;
    result.rho.assign(static_cast<std::size_t>(grid.nhr) * grid.nh,
                      std::numeric_limits<double>::quiet_NaN());
    const std::size_t most = static_cast<std::size_t>(2 * sf + 1) * (2 * sf + 1);
    Eigen::Matrix<double, Eigen::Dynamic, kTerms> design(most, kTerms);
    Eigen::VectorXd m(most);
    Eigen::ColPivHouseholderQR<Eigen::Matrix<double, Eigen::Dynamic, kTerms>> qr(most, kTerms);
    // Below the diagonal lies no reversal curve; rounding of the fields
    // must not push a diagonal node there.
    const double diagonalSlack = 1e-9 * std::max(grid.dh, grid.dhr);
    for (int i = 0; i < grid.nhr; ++i) {
        const double hr = grid.Hr(i);
        for (int j = 0; j < grid.nh; ++j) {
            const double h = grid.H(j);
            if (h < hr - diagonalSlack) {
                continue;
            }
            std::size_t n = 0;
            for (int ci = i; ci <= i + 2 * sf; ++ci) {
                const std::size_t row = static_cast<std::size_t>(ci) * buckets.cols;
                for (std::size_t k = buckets.start[row + j]; k < buckets.start[row + j + 2 * sf + 1];
                     ++k) {
                    if (n == static_cast<std::size_t>(design.rows())) {
                        design.conservativeResize(2 * n, Eigen::NoChange);
                        m.conservativeResize(2 * n);
                    }
                    const Eigen::Vector3d& p = buckets.points[k];
                    // Offsets in grid steps keep the fit well conditioned at any field scale.
                    const double x = (p[0] - hr) / grid.dhr;
                    const double y = (p[1] - h) / grid.dh;
                    design.row(n) << 1.0, x, y, x * x, y * y, x * y;
                    m[n] = p[2];
                    ++n;
                }
            }
            if (n < static_cast<std::size_t>(kTerms)) {
                continue;
            }
            qr.compute(design.topRows(n));
            if (qr.rank() < kTerms) {
                continue;
            }
            const Eigen::Matrix<double, kTerms, 1> a = qr.solve(m.head(n));
            result.rho[static_cast<std::size_t>(i) * grid.nh + j] =
                -0.5 * a[5] / (grid.dhr * grid.dh);
        }
    }
    diagram = std::move(result);
    return true;
}
