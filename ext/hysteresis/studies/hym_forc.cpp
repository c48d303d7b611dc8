// hym_forc.cpp -- FORC distribution by local quadratic regression.
#include "hym_forc.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <utility>
#include <sstream>
#include <string>
#include <unordered_map>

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
        auto before = [](const Entry& a, const Entry& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        };
        // Sets made by a study come in order.
        if (!std::is_sorted(all.begin(), all.end(), before)) {
            std::stable_sort(all.begin(), all.end(), before);
        }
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

// A point this close to its node, in grid steps, is on the grid: a fixed
// filter then gives what the fit of the point where it is gives.
const double kOnGrid = 1e-12;
// Beyond a step and a half between two fields a curve has a gap.
const double kGap = 1.5;

double Nan() { return std::numeric_limits<double>::quiet_NaN(); }

// The weight of the cells k steps from the node along one axis of the
// square window: whole within sf, the fractional part of sf on the ring
// beyond.
double RingWeight(double sf, long k)
{
    return std::min(1.0, std::max(0.0, sf + 1 - static_cast<double>(std::labs(k))));
}

// The cells of the data's bounding box: what each holds, and the measured
// region as runs of covered cells along each reversal field.
struct Cells {
    long r0 = 0, c0 = 0;  // grid indices of the box's first row and column
    long rows = 0, cols = 0;
    // 0 empty, 1 one point on its node, 2 anything else
    std::vector<unsigned char> state;
    std::vector<double> m;          // the value of a cell of state 1
    std::vector<long> runEnd;       // last column of the covered run through a cell, or c0 - 1
    std::vector<int> nonRegular;    // (rows + 1) x (cols + 1) prefix sums of state != 1
    std::vector<int> irregular;     // the same of state == 2

    std::size_t At(long r, long c) const
    {
        return static_cast<std::size_t>(r - r0) * static_cast<std::size_t>(cols) +
               static_cast<std::size_t>(c - c0);
    }
    bool Inside(long r, long c) const
    {
        return r >= r0 && r < r0 + rows && c >= c0 && c < c0 + cols;
    }
    // Count of a prefix-summed property over rows [ra, rb] and columns [ca, cb], clipped to the box.
    int Count(const std::vector<int>& sums, long ra, long rb, long ca, long cb) const
    {
        ra = std::max(ra, r0) - r0;
        rb = std::min(rb, r0 + rows - 1) - r0;
        ca = std::max(ca, c0) - c0;
        cb = std::min(cb, c0 + cols - 1) - c0;
        if (ra > rb || ca > cb) {
            return 0;
        }
        const std::size_t w = static_cast<std::size_t>(cols) + 1;
        auto S = [&](long r, long c) {
            return sums[static_cast<std::size_t>(r) * w + static_cast<std::size_t>(c)];
        };
        return S(rb + 1, cb + 1) - S(ra, cb + 1) - S(rb + 1, ca) + S(ra, ca);
    }
    // Whether row r is measured from column a to column b.
    bool Covered(long r, long a, long b) const
    {
        return Inside(r, a) && Inside(r, b) && runEnd[At(r, a)] >= b;
    }
};

// The curves as the fit sees them: with -extend each is continued below
// its reversal field, at M(Hr), far enough for any window.
std::vector<hym_ForcCurve> Extended(const std::vector<hym_ForcCurve>& curves,
                                    const hym_ForcGrid& grid, long reach)
{
    std::vector<hym_ForcCurve> result = curves;
    for (hym_ForcCurve& c : result) {
        auto first = std::min_element(c.h.begin(), c.h.end());
        if (first == c.h.end() || std::fabs(*first - c.hr) > kOnGrid * grid.dh * 1e3) {
            continue;
        }
        const double m = c.m[static_cast<std::size_t>(first - c.h.begin())];
        for (long k = 1; k <= reach; ++k) {
            c.h.push_back(c.hr - static_cast<double>(k) * grid.dh);
            c.m.push_back(m);
        }
    }
    return result;
}

Cells CellsOf(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid,
              const Buckets& buckets)
{
    Cells cells;
    if (buckets.points.empty()) {
        return cells;
    }
    cells.r0 = buckets.rowLow;
    cells.c0 = buckets.colLow;
    cells.rows = buckets.rowHigh - buckets.rowLow + 1;
    cells.cols = buckets.colHigh - buckets.colLow + 1;
    const std::size_t size = static_cast<std::size_t>(cells.rows) * cells.cols;
    cells.state.assign(size, 0);
    cells.m.assign(size, 0.0);
    for (long r = buckets.rowLow; r <= buckets.rowHigh; ++r) {
        const std::size_t begin = buckets.rowStart[static_cast<std::size_t>(r - buckets.rowLow)];
        const std::size_t end = buckets.rowStart[static_cast<std::size_t>(r - buckets.rowLow) + 1];
        const double hr = grid.Hr(0) + static_cast<double>(r) * grid.dhr;
        for (std::size_t k = begin; k < end; ++k) {
            const long c = buckets.col[k];
            const std::size_t at = cells.At(r, c);
            const Eigen::Vector3d& p = buckets.points[k];
            const double h = grid.H(0) + static_cast<double>(c) * grid.dh;
            const bool onNode = std::fabs(p[0] - hr) <= kOnGrid * grid.dhr &&
                                std::fabs(p[1] - h) <= kOnGrid * grid.dh;
            cells.state[at] = cells.state[at] == 0 && onNode ? 1 : 2;
            cells.m[at] = p[2];
        }
    }
    // Runs along each curve's fields, split where it has a gap.
    cells.runEnd.assign(size, cells.c0 - 1);
    for (const hym_ForcCurve& curve : curves) {
        // Compared as doubles: a far field must not overflow the cast.
        const double row = std::round((curve.hr - grid.hr0) / grid.dhr);
        if (!(row >= static_cast<double>(cells.r0) &&
              row < static_cast<double>(cells.r0 + cells.rows)) ||
            curve.h.empty()) {
            continue;
        }
        const long r = static_cast<long>(row);
        std::vector<double> hs = curve.h;
        if (!std::is_sorted(hs.begin(), hs.end())) {
            std::sort(hs.begin(), hs.end());
        }
        auto cellOf = [&](double h) {
            const double c = std::round((h - grid.h0) / grid.dh);
            return static_cast<long>(std::min(static_cast<double>(cells.c0 + cells.cols - 1),
                                              std::max(static_cast<double>(cells.c0), c)));
        };
        std::size_t k = 0;
        while (k < hs.size()) {
            std::size_t e = k;
            while (e + 1 < hs.size() && hs[e + 1] - hs[e] <= kGap * grid.dh) {
                ++e;
            }
            const long a = cellOf(hs[k]);
            const long b = cellOf(hs[e]);
            for (long c = a; c <= b; ++c) {
                long& end = cells.runEnd[cells.At(r, c)];
                end = std::max(end, b);
            }
            k = e + 1;
        }
    }
    // Runs of two curves on one row join where they overlap.
    for (long r = cells.r0; r < cells.r0 + cells.rows; ++r) {
        for (long c = cells.c0 + cells.cols - 2; c >= cells.c0; --c) {
            long& end = cells.runEnd[cells.At(r, c)];
            if (end >= c + 1) {
                end = std::max(end, cells.runEnd[cells.At(r, c + 1)]);
            }
        }
    }
    const std::size_t w = static_cast<std::size_t>(cells.cols) + 1;
    cells.nonRegular.assign((static_cast<std::size_t>(cells.rows) + 1) * w, 0);
    cells.irregular.assign((static_cast<std::size_t>(cells.rows) + 1) * w, 0);
    for (long r = 0; r < cells.rows; ++r) {
        for (long c = 0; c < cells.cols; ++c) {
            const unsigned char st = cells.state[static_cast<std::size_t>(r) * cells.cols + c];
            const std::size_t at = static_cast<std::size_t>(r + 1) * w + static_cast<std::size_t>(c + 1);
            const std::size_t up = static_cast<std::size_t>(r) * w + static_cast<std::size_t>(c + 1);
            const std::size_t left = at - 1;
            const std::size_t diag = up - 1;
            cells.nonRegular[at] =
                (st != 1) + cells.nonRegular[up] + cells.nonRegular[left] - cells.nonRegular[diag];
            cells.irregular[at] =
                (st == 2) + cells.irregular[up] + cells.irregular[left] - cells.irregular[diag];
        }
    }
    return cells;
}

// A window: for each row offset kx in [-reach, reach] the columns
// [lo, hi] it spans (lo > hi: none), and the weight of a cell.
struct Shape {
    long reach = 0;
    std::vector<long> lo, hi;
    double sf = 0;     // square windows: the ring weights
    bool square = true;
    int a = 0, b = 0;  // rotated windows: |ky - kx| <= a, |ky + kx| <= b

    double Weight(long kx, long ky) const
    {
        return square ? RingWeight(sf, kx) * RingWeight(sf, ky) : 1.0;
    }
    long Lo(long kx) const { return lo[static_cast<std::size_t>(kx + reach)]; }
    long Hi(long kx) const { return hi[static_cast<std::size_t>(kx + reach)]; }
};

Shape SquareShape(double sf)
{
    Shape s;
    s.sf = sf;
    s.reach = static_cast<long>(std::ceil(sf - 1e-12));
    s.lo.assign(static_cast<std::size_t>(2 * s.reach + 1), -s.reach);
    s.hi.assign(static_cast<std::size_t>(2 * s.reach + 1), s.reach);
    return s;
}

Shape RotatedShape(int a, int b)
{
    Shape s;
    s.square = false;
    s.a = a;
    s.b = b;
    s.reach = (a + b) / 2;
    for (long kx = -s.reach; kx <= s.reach; ++kx) {
        s.lo.push_back(std::max(kx - a, -kx - b));
        s.hi.push_back(std::min(kx + a, -kx + b));
    }
    return s;
}

// The quadratic's terms at offset (x, y).
Eigen::Matrix<double, 1, kTerms> Terms(double x, double y)
{
    Eigen::Matrix<double, 1, kTerms> t;
    t << 1.0, x, y, x * x, y * y, x * y;
    return t;
}

// What one node's fit gives, in grid units: a5 and its variance.
struct Fit {
    double a5 = Nan(), var = Nan();
};

// Weighted least squares of rows t (terms) against m. sw: square roots of
// the weights.
Fit Solve(Eigen::Matrix<double, Eigen::Dynamic, kTerms>& design, Eigen::VectorXd& m,
          const Eigen::VectorXd& sw, Eigen::Index n,
          Eigen::ColPivHouseholderQR<Eigen::Matrix<double, Eigen::Dynamic, kTerms>>& qr)
{
    Fit fit;
    if (n < kTerms) {
        return fit;
    }
    qr.compute(design.topRows(n));
    if (qr.rank() < kTerms) {
        return fit;
    }
    const Eigen::Matrix<double, kTerms, 1> a = qr.solve(m.head(n));
    fit.a5 = a[5];
    const double rss = (m.head(n) - design.topRows(n) * a).squaredNorm();
    const double dof = sw.head(n).squaredNorm() - kTerms;
    if (dof > 1e-9) {
        // a5 = c . (sw m) with c = design N^-1 e5; its variance is s^2 |c w|^2.
        const Eigen::Matrix<double, kTerms, kTerms> normal =
            design.topRows(n).transpose() * design.topRows(n);
        const Eigen::Matrix<double, kTerms, 1> v =
            normal.ldlt().solve(Eigen::Matrix<double, kTerms, 1>::Unit(5));
        const Eigen::VectorXd c = design.topRows(n) * v;
        fit.var = rss / dof * c.cwiseProduct(sw.head(n)).squaredNorm();
    }
    return fit;
}

// A window on the grid with cells missing: the fit as a linear map of
// the values of its present cells, made once per pattern.
// The decomposition is kept rather than its inverse: solving with it per
// node gives what the general fit of the same points gives, to the bit.
struct Filter {
    bool ok = false;
    Eigen::ColPivHouseholderQR<Eigen::Matrix<double, Eigen::Dynamic, kTerms>> qr;
    Eigen::Matrix<double, Eigen::Dynamic, kTerms> design;
    Eigen::VectorXd root;  // square roots of the weights
    double c2 = 0;  // sum of the squared a5 coefficients
    double dof = 0;
};

Filter MakeFilter(const std::vector<long>& offsets, const Shape& shape)
{
    Filter f;
    const Eigen::Index n = static_cast<Eigen::Index>(offsets.size() / 2);
    if (n < kTerms) {
        return f;
    }
    f.design.resize(n, kTerms);
    f.root.resize(n);
    for (Eigen::Index k = 0; k < n; ++k) {
        const long kx = offsets[static_cast<std::size_t>(2 * k)];
        const long ky = offsets[static_cast<std::size_t>(2 * k + 1)];
        f.root[k] = std::sqrt(shape.Weight(kx, ky));
        f.design.row(k) = f.root[k] * Terms(static_cast<double>(kx), static_cast<double>(ky));
    }
    f.qr.compute(f.design);
    if (f.qr.rank() < kTerms) {
        return f;
    }
    // a5 = c . (root m) with c = design N^-1 e5.
    const Eigen::Matrix<double, kTerms, kTerms> normal = f.design.transpose() * f.design;
    const Eigen::Matrix<double, kTerms, 1> v =
        normal.ldlt().solve(Eigen::Matrix<double, kTerms, 1>::Unit(5));
    f.c2 = (f.design * v).cwiseProduct(f.root).squaredNorm();
    f.dof = f.root.squaredNorm() - kTerms;
    f.ok = true;
    return f;
}

// Convolution of rows (along = true: along each row) of a box of cells
// with taps[-reach..reach]; cells beyond the box count as 0.
using Sum = double;

std::vector<Sum> Pass(const std::vector<Sum>& in, long rows, long cols,
                      const std::vector<Sum>& taps, long reach, bool along)
{
    std::vector<Sum> out(in.size(), 0.0);
    for (long r = 0; r < rows; ++r) {
        for (long k = -reach; k <= reach; ++k) {
            const Sum t = taps[static_cast<std::size_t>(k + reach)];
            if (t == 0) {
                continue;
            }
            if (along) {
                const long first = std::max(0L, -k), last = std::min(cols, cols - k);
                const Sum* src = &in[static_cast<std::size_t>(r) * cols + k];
                Sum* dst = &out[static_cast<std::size_t>(r) * cols];
                for (long c = first; c < last; ++c) {
                    dst[c] += t * src[c];
                }
            } else {
                const long rr = r + k;
                if (rr < 0 || rr >= rows) {
                    continue;
                }
                const Sum* src = &in[static_cast<std::size_t>(rr) * cols];
                Sum* dst = &out[static_cast<std::size_t>(r) * cols];
                for (long c = 0; c < cols; ++c) {
                    dst[c] += t * src[c];
                }
            }
        }
    }
    return out;
}

// The whole square window on the grid as separable sums: a5 and its
// variance at every cell of the box whose window is whole.
struct Separable {
    std::vector<double> a5, var;
};

Separable SeparableSums(const Cells& cells, const Shape& shape)
{
    const long K = shape.reach;
    std::vector<Sum> w, wk, wk2;
    Sum s0 = 0, s2 = 0, s4 = 0, q2 = 0;
    for (long k = -K; k <= K; ++k) {
        const Sum x = static_cast<Sum>(k);
        const Sum v = RingWeight(shape.sf, k);
        w.push_back(v);
        wk.push_back(v * x);
        wk2.push_back(v * x * x);
        s0 += v;
        s2 += v * x * x;
        s4 += v * x * x * x * x;
        q2 += v * v * x * x;
    }
    const long R = cells.rows, C = cells.cols;
    std::vector<Sum> m(cells.m.begin(), cells.m.end());
    std::vector<Sum> mm(m.size());
    for (std::size_t k = 0; k < mm.size(); ++k) {
        mm[k] = m[k] * m[k];
    }
    // Along H (within a row) first, then across the rows.
    const std::vector<Sum> cw = Pass(m, R, C, w, K, true);
    const std::vector<Sum> cwy = Pass(m, R, C, wk, K, true);
    const std::vector<Sum> cwy2 = Pass(m, R, C, wk2, K, true);
    const std::vector<Sum> cwmm = Pass(mm, R, C, w, K, true);
    // The Gram matrix of the terms is block diagonal: {1, x^2, y^2} and
    // x, y, xy alone.
    Eigen::Matrix3d g;
    g << s0 * s0, s2 * s0, s0 * s2, s2 * s0, s4 * s0, s2 * s2, s0 * s2, s2 * s2, s0 * s4;
    const Eigen::Matrix3d gi = g.inverse();
    const double dof = s0 * s0 - kTerms;
    const double c2 = q2 * q2 / (s2 * s2 * s2 * s2);
    Separable out;
    out.a5.assign(cells.m.size(), Nan());
    out.var.assign(cells.m.size(), Nan());
    // Across the rows, only where the whole window is in the box.
    for (long r = K; r < R - K; ++r) {
        for (long c = K; c < C - K; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * C + c;
            double b1 = 0, bx = 0, bx2 = 0, by = 0, bxy = 0, by2 = 0, bmm = 0;
            for (long kx = -K; kx <= K; ++kx) {
                const std::size_t at = k + static_cast<std::size_t>(kx * C);
                const double tw = w[static_cast<std::size_t>(kx + K)];
                const double tx = wk[static_cast<std::size_t>(kx + K)];
                const double tx2 = wk2[static_cast<std::size_t>(kx + K)];
                b1 += tw * cw[at];
                bx += tx * cw[at];
                bx2 += tx2 * cw[at];
                by += tw * cwy[at];
                bxy += tx * cwy[at];
                by2 += tw * cwy2[at];
                bmm += tw * cwmm[at];
            }
            const double a5 = bxy / (s2 * s2);
            out.a5[k] = a5;
            if (!(dof > 1e-9)) {
                continue;
            }
            const Eigen::Vector3d e(b1, bx2, by2);
            const Eigen::Vector3d even = gi * e;  // a0, a3, a4
            const double a1 = bx / (s2 * s0), a2 = by / (s0 * s2);
            double rss = bmm - e.dot(even) - bx * a1 - by * a2 - bxy * a5;
            // The sums of squares cancel: where little is left of them the
            // residuals are summed one by one.
            if (rss < 1e-9 * bmm) {
                rss = 0;
                for (long kx = -K; kx <= K; ++kx) {
                    const double x = static_cast<double>(kx);
                    const double* row = &cells.m[static_cast<std::size_t>(r + kx) * C + c];
                    const double wx = w[static_cast<std::size_t>(kx + K)];
                    const double base = even[0] + a1 * x + even[1] * x * x;
                    const double slope = a2 + a5 * x;
                    for (long ky = -K; ky <= K; ++ky) {
                        const double y = static_cast<double>(ky);
                        const double d = row[ky] - (base + slope * y + even[2] * y * y);
                        rss += wx * w[static_cast<std::size_t>(ky + K)] * d * d;
                    }
                }
            }
            out.var[k] = std::max(0.0, rss) / dof * c2;
        }
    }
    return out;
}

class Estimator {
public:
    Estimator(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid_,
              const hym_ForcOptions& options_)
        : grid(grid_), options(options_), square(SquareShape(options_.sf)),
          maxReach(options_.Variable() ? VariableReach() : square.reach),
          // A window above the diagonal reaches 2 reach columns below the
          // reversal field of its top row.
          data(options_.extend ? Extended(curves, grid_, 2 * maxReach + 1) : curves),
          buckets(data, grid_, static_cast<int>(maxReach)), cells(CellsOf(data, grid_, buckets))
    {
    }

    // False when the progress callback stopped it.
    bool Run(hym_ForcDiagram& result)
    {
        result.grid = grid;
        result.options = options;
        const std::size_t size = static_cast<std::size_t>(grid.nhr) * grid.nh;
        result.rho.assign(size, Nan());
        result.rhoErr.assign(size, Nan());
        if (buckets.points.empty()) {
            return true;
        }
        const bool fixed = !options.Variable() && !options.generalOnly;
        if (fixed) {
            separable = SeparableSums(cells, square);
        }
        if (!options.Variable() && !options.extrapolate) {
            PrepareSquare();
        }
        design.resize(64, kTerms);
        m.resize(64);
        sw.resize(64);
        // Below the diagonal lies no reversal curve; rounding of the fields
        // must not push a diagonal node there.
        const double diagonalSlack = 1e-9 * std::max(grid.dh, grid.dhr);
        const double scale = 1.0 / (2 * grid.dhr * grid.dh);
        for (long i = std::max(0L, buckets.rowLow - maxReach);
             i < grid.nhr && i <= buckets.rowHigh + maxReach; ++i) {
            const double hr = grid.Hr(static_cast<int>(i));
            for (long j = std::max(0L, buckets.colLow - maxReach);
                 j < grid.nh && j <= buckets.colHigh + maxReach; ++j) {
                const double h = grid.H(static_cast<int>(j));
                if (h < hr - diagonalSlack) {
                    continue;
                }
                const Shape& shape = options.Variable() ? VariableShape(hr, h) : square;
                if (!options.extrapolate && !Whole(shape, i, j)) {
                    continue;
                }
                Fit fit;
                const long K = shape.reach;
                if (fixed && cells.Count(cells.nonRegular, i - K, i + K, j - K, j + K) == 0 &&
                    cells.Inside(i - K, j - K) && cells.Inside(i + K, j + K)) {
                    const std::size_t at = cells.At(i, j);
                    fit.a5 = separable.a5[at];
                    fit.var = separable.var[at];
                } else if (!options.generalOnly && !HasIrregular(shape, i, j)) {
                    fit = Patterned(shape, i, j);
                } else {
                    fit = General(shape, i, j, hr, h);
                }
                const std::size_t node = static_cast<std::size_t>(i) * grid.nh + j;
                if (std::isnan(fit.a5)) {
                    continue;
                }
                result.rho[node] = -fit.a5 * scale;
                result.rhoErr[node] = std::sqrt(fit.var) * scale;
            }
            if (options.progress && !options.progress(static_cast<int>(i) + 1, grid.nhr)) {
                return false;
            }
        }
        return true;
    }

private:
    long VariableReach() const
    {
        const double most = std::max(options.sc0, options.sc1) + std::max(options.sb0, options.sb1) +
                            options.lambda * static_cast<double>(grid.nh + grid.nhr);
        return std::min(static_cast<long>(std::ceil(most)), 5000L);
    }

    // The variable window at a node: sc along Hc and sb along Hu.
    const Shape& VariableShape(double hr, double h)
    {
        const double dc = (h - hr) / 2 / grid.dh;
        const double du = std::fabs(h + hr) / 2 / grid.dh;
        const double grow = options.lambda * std::max(0.0, dc - options.sc0);
        const double sc = (dc <= options.sc0 ? options.sc0 : options.sc1) + grow;
        const double sb = (du <= options.sb0 ? options.sb0 : options.sb1) + grow;
        const int a = static_cast<int>(std::min(2 * sc + 1e-9, 2.0 * maxReach));
        const int b = static_cast<int>(std::min(2 * sb + 1e-9, 2.0 * maxReach));
        const long shapeKey = static_cast<long>(a) * 100003 + b;
        auto found = shapes.find(shapeKey);
        if (found == shapes.end()) {
            found = shapes.emplace(shapeKey, RotatedShape(a, b)).first;
        }
        return found->second;
    }

    // For the square window: per cell of the box, how many of the rows
    // above it (in the box) cover the window's columns, summed down the
    // rows, so that a node's test is one difference.
    void PrepareSquare()
    {
        const long K = square.reach;
        const std::size_t C = static_cast<std::size_t>(cells.cols);
        coveredRows.assign((static_cast<std::size_t>(cells.rows) + 1) * C, 0);
        for (long r = 0; r < cells.rows; ++r) {
            for (long c = 0; c < cells.cols; ++c) {
                const long gr = cells.r0 + r, gc = cells.c0 + c;
                const int ok = cells.Covered(gr, gc - K, gc + K) ? 1 : 0;
                coveredRows[static_cast<std::size_t>(r + 1) * C + c] =
                    coveredRows[static_cast<std::size_t>(r) * C + c] + ok;
            }
        }
    }

    bool WholeSquare(long i, long j) const
    {
        const long K = square.reach;
        if (i - K < cells.r0 || i + K >= cells.r0 + cells.rows || j < cells.c0 ||
            j >= cells.c0 + cells.cols) {
            return false;
        }
        const std::size_t C = static_cast<std::size_t>(cells.cols);
        const std::size_t c = static_cast<std::size_t>(j - cells.c0);
        const long top = i + K - cells.r0 + 1, bottom = i - K - cells.r0;
        return coveredRows[static_cast<std::size_t>(top) * C + c] -
                   coveredRows[static_cast<std::size_t>(bottom) * C + c] ==
               2 * K + 1;
    }

    bool Whole(const Shape& shape, long i, long j) const
    {
        if (&shape == &square && !coveredRows.empty()) {
            return WholeSquare(i, j);
        }
        for (long kx = -shape.reach; kx <= shape.reach; ++kx) {
            const long lo = shape.Lo(kx), hi = shape.Hi(kx);
            if (lo <= hi && !cells.Covered(i + kx, j + lo, j + hi)) {
                return false;
            }
        }
        return true;
    }

    bool HasIrregular(const Shape& shape, long i, long j) const
    {
        if (shape.square) {
            return cells.Count(cells.irregular, i - shape.reach, i + shape.reach, j - shape.reach,
                               j + shape.reach) > 0;
        }
        for (long kx = -shape.reach; kx <= shape.reach; ++kx) {
            if (shape.Lo(kx) <= shape.Hi(kx) &&
                cells.Count(cells.irregular, i + kx, i + kx, j + shape.Lo(kx), j + shape.Hi(kx)) > 0) {
                return true;
            }
        }
        return false;
    }

    // Every cell of the window empty or on the grid: one filter per pattern.
    Fit Patterned(const Shape& shape, long i, long j)
    {
        offsets.clear();
        values.clear();
        for (long kx = -shape.reach; kx <= shape.reach; ++kx) {
            const long r = i + kx;
            if (r < cells.r0 || r >= cells.r0 + cells.rows) {
                continue;
            }
            const long a = std::max(j + shape.Lo(kx), cells.c0);
            const long b = std::min(j + shape.Hi(kx), cells.c0 + cells.cols - 1);
            for (long c = a; c <= b; ++c) {
                const std::size_t at = cells.At(r, c);
                if (cells.state[at] == 1 && shape.Weight(kx, c - j) > 0) {
                    offsets.push_back(kx);
                    offsets.push_back(c - j);
                    values.push_back(cells.m[at]);
                }
            }
        }
        // A filter pays when it is met again; a window larger than this
        // rarely is, and a fit of its own costs less than a filter.
        const std::size_t kMostCells = 121;
        if (offsets.size() / 2 > kMostCells) {
            return General(shape, i, j, grid.Hr(static_cast<int>(i)), grid.H(static_cast<int>(j)));
        }
        if (filters.size() > 20000) {
            filters.clear();
        }
        key.assign(reinterpret_cast<const char*>(offsets.data()), offsets.size() * sizeof(long));
        key.append(reinterpret_cast<const char*>(&shape.a), sizeof shape.a);
        key.append(reinterpret_cast<const char*>(&shape.b), sizeof shape.b);
        auto found = filters.find(key);
        if (found == filters.end()) {
            found = filters.emplace(key, MakeFilter(offsets, shape)).first;
        }
        const Filter& f = found->second;
        Fit fit;
        if (!f.ok) {
            return fit;
        }
        const Eigen::VectorXd v =
            Eigen::Map<const Eigen::VectorXd>(values.data(),
                                              static_cast<Eigen::Index>(values.size()))
                .cwiseProduct(f.root);
        const Eigen::Matrix<double, kTerms, 1> a = f.qr.solve(v);
        fit.a5 = a[5];
        if (f.dof > 1e-9) {
            fit.var = (v - f.design * a).squaredNorm() / f.dof * f.c2;
        }
        return fit;
    }

    // Points where they are, fitted one window at a time.
    Fit General(const Shape& shape, long i, long j, double hr, double h)
    {
        Eigen::Index n = 0;
        for (long kx = -shape.reach; kx <= shape.reach; ++kx) {
            const long row = i + kx;
            if (row < buckets.rowLow || row > buckets.rowHigh || shape.Lo(kx) > shape.Hi(kx)) {
                continue;
            }
            const std::pair<std::size_t, std::size_t> range =
                buckets.Range(row, j + shape.Lo(kx), j + shape.Hi(kx));
            for (std::size_t k = range.first; k < range.second; ++k) {
                const double weight = shape.Weight(kx, buckets.col[k] - j);
                if (weight <= 0) {
                    continue;
                }
                if (n == design.rows()) {
                    design.conservativeResize(2 * n, Eigen::NoChange);
                    m.conservativeResize(2 * n);
                    sw.conservativeResize(2 * n);
                }
                const Eigen::Vector3d& p = buckets.points[k];
                // Offsets in grid steps keep the fit well conditioned at any field scale.
                const double root = std::sqrt(weight);
                design.row(n) = root * Terms((p[0] - hr) / grid.dhr, (p[1] - h) / grid.dh);
                m[n] = root * p[2];
                sw[n] = root;
                ++n;
            }
        }
        return Solve(design, m, sw, n, qr);
    }

    const hym_ForcGrid& grid;
    const hym_ForcOptions& options;
    Shape square;
    long maxReach;
    std::vector<hym_ForcCurve> data;
    Buckets buckets;
    Cells cells;
    Separable separable;
    std::vector<int> coveredRows;
    std::map<long, Shape> shapes;
    std::unordered_map<std::string, Filter> filters;
    std::vector<long> offsets;
    std::vector<double> values;
    std::string key;
    Eigen::Matrix<double, Eigen::Dynamic, kTerms> design;
    Eigen::VectorXd m, sw;
    Eigen::ColPivHouseholderQR<Eigen::Matrix<double, Eigen::Dynamic, kTerms>> qr;
};

bool Check(const hym_ForcOptions& o, std::string& problem)
{
    std::ostringstream text;
    if (!(o.sf >= 1 && o.sf < 5000)) {
        text << "expected a smoothing factor of at least 1 and below 5000 but got " << o.sf;
    } else if (o.Variable() &&
               !(o.sc0 >= 1 && o.sc1 >= 1 && o.sb0 >= 1 && o.sb1 >= 1 && o.lambda >= 0 &&
                 o.sc0 < 5000 && o.sc1 < 5000 && o.sb0 < 5000 && o.sb1 < 5000 &&
                 o.lambda < 5000)) {
        text << "expected smoothing factors sc0, sc1, sb0, sb1 of at least 1 and below 5000 and "
                "lambda of at least 0 but got "
             << o.sc0 << " " << o.sc1 << " " << o.sb0 << " " << o.sb1 << " " << o.lambda;
    } else {
        return true;
    }
    problem = text.str();
    return false;
}

}  // namespace

bool Hym_ForcDistribution(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid,
                          const hym_ForcOptions& options, hym_ForcDiagram& diagram,
                          std::string& problem)
{
    if (!Check(options, problem)) {
        return false;
    }
    if (!(grid.dhr > 0 && grid.dh > 0 && std::isfinite(grid.dhr) && std::isfinite(grid.dh) &&
          std::isfinite(grid.hr0) && std::isfinite(grid.h0) && grid.nhr >= 1 && grid.nh >= 1)) {
        problem = "expected a grid of finite fields with steps greater than 0 and at least one node";
        return false;
    }
    if (static_cast<double>(grid.nhr) * grid.nh > kMaxNodes) {
        std::ostringstream text;
        text << "expected at most " << kMaxNodes << " grid nodes but got " << grid.nhr << " x "
             << grid.nh << " nodes";
        problem = text.str();
        return false;
    }
    try {
        Estimator estimator(curves, grid, options);
        hym_ForcDiagram result;
        if (!estimator.Run(result)) {
            problem = "interrupted";
            return false;
        }
        diagram = std::move(result);
        return true;
    } catch (const std::bad_alloc&) {
        std::ostringstream text;
        text << "not enough memory for a FORC diagram of " << grid.nhr << " x " << grid.nh
             << " nodes from " << curves.size() << " reversal curves";
        problem = text.str();
        return false;
    }
}
