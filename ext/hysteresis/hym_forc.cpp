// hym_forc.cpp -- FORC distribution by local quadratic regression.
#include "hym_forc.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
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

// Points bucketed by the grid cell nearest to them: one row of cells per
// reversal field of the grid widened by sf each way, so that edge nodes see
// the points just outside, but only rows and cells that hold points take
// memory, however large the grid or sf.
struct Buckets {
    long rowLow = 0, rowHigh = -1;     // rows held, grid indices (may be < 0)
    long colLow = 0, colHigh = -1;     // the columns that hold any point
    std::vector<std::size_t> rowStart;  // (rowHigh - rowLow + 2) offsets into points
    std::vector<long> col;              // the cell column of each point, ascending in a row
    std::vector<Eigen::Vector3d> points;  // Hr, H, M

    Buckets(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid, int sf)
    {
        struct Entry {
            long row, col;
            Eigen::Vector3d point;
        };
        std::vector<Entry> all;
        for (const hym_ForcCurve& curve : curves) {
            const double ci = std::round((curve.hr - grid.hr0) / grid.dhr);
            if (!(ci >= -sf && ci < grid.nhr + sf)) {
                continue;
            }
            for (std::size_t k = 0; k < curve.h.size(); ++k) {
                const double cj = std::round((curve.h[k] - grid.h0) / grid.dh);
                if (!(cj >= -sf && cj < grid.nh + sf)) {
                    continue;
                }
                all.push_back({static_cast<long>(ci), static_cast<long>(cj),
                               Eigen::Vector3d(curve.hr, curve.h[k], curve.m[k])});
            }
        }
        if (all.empty()) {
            return;
        }
        std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        rowLow = all.front().row;
        rowHigh = all.back().row;
        colLow = all.front().col;
        colHigh = all.front().col;
        rowStart.assign(static_cast<std::size_t>(rowHigh - rowLow) + 2, 0);
        col.reserve(all.size());
        points.reserve(all.size());
        for (const Entry& e : all) {
            ++rowStart[static_cast<std::size_t>(e.row - rowLow) + 1];
            col.push_back(e.col);
            points.push_back(e.point);
            colLow = std::min(colLow, e.col);
            colHigh = std::max(colHigh, e.col);
        }
        for (std::size_t r = 1; r < rowStart.size(); ++r) {
            rowStart[r] += rowStart[r - 1];
        }
    }

    // The points of row in the columns from low to high.
    std::pair<std::size_t, std::size_t> Range(long row, long low, long high) const
    {
        const std::size_t r = static_cast<std::size_t>(row - rowLow);
        const auto begin = col.begin() + static_cast<std::ptrdiff_t>(rowStart[r]);
        const auto end = col.begin() + static_cast<std::ptrdiff_t>(rowStart[r + 1]);
        const auto first = std::lower_bound(begin, end, low);
        const auto last = std::upper_bound(first, end, high);
        return {static_cast<std::size_t>(first - col.begin()),
                static_cast<std::size_t>(last - col.begin())};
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
    // The step along H comes from within the curves: with one field each
    // (columns swapped, say) there is none.
    if (hSteps.empty()) {
        problem = "expected reversal curves of two or more applied fields each but every curve "
                  "holds one (are the columns Hr H M?)";
        return false;
    }
    std::vector<double> hrSteps;
    for (std::size_t k = 1; k < hrs.size(); ++k) {
        hrSteps.push_back(hrs[k] - hrs[k - 1]);
    }
    hym_ForcGrid g;
    g.hr0 = hrs.front();
    g.dhr = Median(hrSteps);
    g.h0 = hMin;
    g.dh = Median(hSteps);
    const double hrNodes = std::round((hrs.back() - hrs.front()) / g.dhr);
    const double hNodes = std::round((hMax - hMin) / g.dh);
    // Fields near the largest double overflow their differences.
    if (!(std::isfinite(g.dhr) && std::isfinite(g.dh) && std::isfinite(hrNodes) &&
          std::isfinite(hNodes))) {
        problem = "expected fields whose ranges and steps are finite numbers, but the "
                  "differences of the fields overflow";
        return false;
    }
    g.nhr = static_cast<int>(std::min(hrNodes, kMaxNodes)) + 1;
    g.nh = static_cast<int>(std::min(hNodes, kMaxNodes)) + 1;
    grid = g;
    return true;
}

namespace {

bool Distribution(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid, int sf,
                  hym_ForcDiagram& diagram)
{
    const Buckets buckets(curves, grid, sf);
    hym_ForcDiagram result;
    result.grid = grid;
    result.sf = sf;
    result.rho.assign(static_cast<std::size_t>(grid.nhr) * grid.nh,
                      std::numeric_limits<double>::quiet_NaN());
    // Rows for the points of one square, grown as needed: a large sf on
    // sparse data takes no more than the data.
    Eigen::Index capacity = 64;
    Eigen::Matrix<double, Eigen::Dynamic, kTerms> design(capacity, kTerms);
    Eigen::VectorXd m(capacity);
    Eigen::ColPivHouseholderQR<Eigen::Matrix<double, Eigen::Dynamic, kTerms>> qr;
    // Below the diagonal lies no reversal curve; rounding of the fields
    // must not push a diagonal node there.
    const double diagonalSlack = 1e-9 * std::max(grid.dh, grid.dhr);
    for (long i = std::max(0L, buckets.rowLow - sf);
         i < grid.nhr && i <= buckets.rowHigh + sf; ++i) {
        const double hr = grid.Hr(static_cast<int>(i));
        const long rowFirst = std::max(i - sf, buckets.rowLow);
        const long rowLast = std::min(i + sf, buckets.rowHigh);
        for (long j = std::max(0L, buckets.colLow - sf);
             j < grid.nh && j <= buckets.colHigh + sf; ++j) {
            const double h = grid.H(static_cast<int>(j));
            if (h < hr - diagonalSlack) {
                continue;
            }
            Eigen::Index n = 0;
            for (long row = rowFirst; row <= rowLast; ++row) {
                const std::pair<std::size_t, std::size_t> range =
                    buckets.Range(row, j - sf, j + sf);
                for (std::size_t k = range.first; k < range.second; ++k) {
                    if (n == capacity) {
                        capacity *= 2;
                        design.conservativeResize(capacity, Eigen::NoChange);
                        m.conservativeResize(capacity);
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
            if (n < kTerms) {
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

}  // namespace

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
    try {
        return Distribution(curves, grid, sf, diagram);
    } catch (const std::bad_alloc&) {
        std::ostringstream text;
        text << "not enough memory for a FORC diagram of " << grid.nhr << " x " << grid.nh
             << " nodes from " << curves.size() << " reversal curves";
        problem = text.str();
        return false;
    }
}
