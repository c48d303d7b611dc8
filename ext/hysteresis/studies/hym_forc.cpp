// hym_forc.cpp -- FORC distribution by local quadratic regression.
#include "hym_forc.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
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

// The grid index nearest to a field, kept a double: a far field must not
// overflow a cast. Monotone in the field.
double Nearest(double field, double origin, double step)
{
    return std::round((field - origin) / step);
}

// Whether an index lies within reach of a grid of n nodes (false for NaN).
bool Within(double index, long n, long reach)
{
    return index >= static_cast<double>(-reach) && index < static_cast<double>(n + reach);
}

// Calls f(row, col, hr, h, m) for each point whose nearest node lies
// within sf rows and columns of the grid: the points any window can see.
template <typename F>
void ForEachPoint(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid, long sf,
                  F f)
{
    for (const hym_ForcCurve& curve : curves) {
        const double ci = Nearest(curve.hr, grid.hr0, grid.dhr);
        if (!Within(ci, grid.nhr, sf)) {
            continue;
        }
        for (std::size_t k = 0; k < curve.h.size(); ++k) {
            const double cj = Nearest(curve.h[k], grid.h0, grid.dh);
            if (!Within(cj, grid.nh, sf)) {
                continue;
            }
            f(static_cast<long>(ci), static_cast<long>(cj), curve.hr, curve.h[k], curve.m[k]);
        }
    }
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

    Buckets(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid, long sf)
    {
        struct Entry {
            long row, col;
            Eigen::Vector3d point;
        };
        std::vector<Entry> all;
        ForEachPoint(curves, grid, sf, [&](long r, long c, double hr, double h, double m) {
            all.push_back({r, c, Eigen::Vector3d(hr, h, m)});
        });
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
    std::vector<int> runEnd;        // last box column (from 0) of the covered run through a cell, or -1
    // (rows + 1) x (cols + 1) prefix sums of state == 2, made when first needed
    std::vector<int> irregular;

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
        return Inside(r, a) && Inside(r, b) && runEnd[At(r, a)] >= b - c0;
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

Cells CellsOf(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid, long sf)
{
    Cells cells;
    long rowLow = std::numeric_limits<long>::max(), rowHigh = std::numeric_limits<long>::min();
    long colLow = rowLow, colHigh = rowHigh;
    auto include = [&](double row, double low, double high) {
        rowLow = std::min(rowLow, static_cast<long>(row));
        rowHigh = std::max(rowHigh, static_cast<long>(row));
        colLow = std::min(colLow, static_cast<long>(low));
        colHigh = std::max(colHigh, static_cast<long>(high));
    };
    for (const hym_ForcCurve& curve : curves) {
        const double row = Nearest(curve.hr, grid.hr0, grid.dhr);
        if (!Within(row, grid.nhr, sf)) {
            continue;
        }
        // A curve whose lowest and highest fields lie within reach has all
        // of its fields there (NaN aside, which neither min nor max takes).
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (double h : curve.h) {
            low = std::min(low, h);
            high = std::max(high, h);
        }
        const double a = Nearest(low, grid.h0, grid.dh), b = Nearest(high, grid.h0, grid.dh);
        if (low <= high && Within(a, grid.nh, sf) && Within(b, grid.nh, sf)) {
            include(row, a, b);
            continue;
        }
        for (double h : curve.h) {
            const double col = Nearest(h, grid.h0, grid.dh);
            if (Within(col, grid.nh, sf)) {
                include(row, col, col);
            }
        }
    }
    if (rowLow > rowHigh) {
        return cells;
    }
    cells.r0 = rowLow;
    cells.c0 = colLow;
    cells.rows = rowHigh - rowLow + 1;
    cells.cols = colHigh - colLow + 1;
    const std::size_t size = static_cast<std::size_t>(cells.rows) * cells.cols;
    cells.state.assign(size, 0);
    cells.m.assign(size, 0.0);
    ForEachPoint(curves, grid, sf, [&](long r, long c, double hr, double h, double m) {
        const std::size_t at = cells.At(r, c);
        const bool onNode =
            std::fabs(hr - (grid.Hr(0) + static_cast<double>(r) * grid.dhr)) <= kOnGrid * grid.dhr &&
            std::fabs(h - (grid.H(0) + static_cast<double>(c) * grid.dh)) <= kOnGrid * grid.dh;
        cells.state[at] = cells.state[at] == 0 && onNode ? 1 : 2;
        cells.m[at] = m;
    });
    // Runs along each curve's fields, split where it has a gap.
    cells.runEnd.assign(size, -1);
    std::vector<double> sorted;
    std::vector<unsigned char> curvesOnRow(static_cast<std::size_t>(cells.rows), 0);
    for (const hym_ForcCurve& curve : curves) {
        // Compared as doubles: a far field must not overflow the cast.
        const double row = std::round((curve.hr - grid.hr0) / grid.dhr);
        if (!(row >= static_cast<double>(cells.r0) &&
              row < static_cast<double>(cells.r0 + cells.rows)) ||
            curve.h.empty()) {
            continue;
        }
        const long r = static_cast<long>(row);
        unsigned char& count = curvesOnRow[static_cast<std::size_t>(r - cells.r0)];
        count = static_cast<unsigned char>(std::min(2, count + 1));
        const std::vector<double>* fields = &curve.h;
        if (!std::is_sorted(curve.h.begin(), curve.h.end())) {
            sorted = curve.h;
            std::sort(sorted.begin(), sorted.end());
            fields = &sorted;
        }
        const std::vector<double>& hs = *fields;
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
                int& end = cells.runEnd[cells.At(r, c)];
                end = std::max(end, static_cast<int>(b - cells.c0));
            }
            k = e + 1;
        }
    }
    // Runs of two curves on one row join where they overlap; those of one
    // curve never do.
    for (long r = 0; r < cells.rows; ++r) {
        if (curvesOnRow[static_cast<std::size_t>(r)] < 2) {
            continue;
        }
        int* end = &cells.runEnd[static_cast<std::size_t>(r) * cells.cols];
        for (long c = cells.cols - 2; c >= 0; --c) {
            if (end[c] >= c + 1) {
                end[c] = std::max(end[c], end[c + 1]);
            }
        }
    }
    return cells;
}

void SumIrregular(Cells& cells)
{
    const std::size_t w = static_cast<std::size_t>(cells.cols) + 1;
    cells.irregular.assign((static_cast<std::size_t>(cells.rows) + 1) * w, 0);
    for (long r = 0; r < cells.rows; ++r) {
        int row = 0;
        for (long c = 0; c < cells.cols; ++c) {
            row += cells.state[static_cast<std::size_t>(r) * cells.cols + c] == 2;
            const std::size_t at = static_cast<std::size_t>(r + 1) * w + static_cast<std::size_t>(c + 1);
            cells.irregular[at] = cells.irregular[at - w] + row;
        }
    }
}

// The square window's tests, a row of nodes at a time: per column, how
// many of the window's rows are measured across its columns, and how many
// hold one point on its node in each of them.
class SquareCounts {
public:
    SquareCounts(const Cells& cells_, long reach) : cells(cells_), K(reach)
    {
        const std::size_t size = cells.state.size();
        flags.assign(size, 0);
        const std::size_t C = static_cast<std::size_t>(cells.cols);
        for (long r = 0; r < cells.rows; ++r) {
            const unsigned char* st = &cells.state[static_cast<std::size_t>(r) * C];
            unsigned char* f = &flags[static_cast<std::size_t>(r) * C];
            const int* end = &cells.runEnd[static_cast<std::size_t>(r) * C];
            long run = 0;  // cells of state 1 in [c - K, c + K]
            for (long c = 0; c < std::min(2 * K, cells.cols); ++c) {
                run += st[c] == 1;
            }
            for (long c = K; c + K < cells.cols; ++c) {
                run += st[c + K] == 1;
                f[c] = static_cast<unsigned char>((end[c - K] >= c + K ? kCovered : 0) |
                                                  (run == 2 * K + 1 ? kRegular : 0));
                run -= st[c - K] == 1;
            }
        }
        covered.assign(C, 0);
        regular.assign(C, 0);
    }

    // Counts for the windows of grid row i; rows come in order.
    void Row(long i)
    {
        if (i != last + 1) {
            std::fill(covered.begin(), covered.end(), 0);
            std::fill(regular.begin(), regular.end(), 0);
            for (long r = i - K; r < i + K; ++r) {
                Add(r, 1);
            }
        } else {
            Add(i - K - 1, -1);
        }
        Add(i + K, 1);
        last = i;
    }

    bool Whole(long j) const { return Count(covered, j); }
    bool Regular(long j) const { return Count(regular, j); }

private:
    static const unsigned char kCovered = 1, kRegular = 2;

    void Add(long r, int sign)
    {
        r -= cells.r0;
        if (r < 0 || r >= cells.rows) {
            return;
        }
        const unsigned char* f = &flags[static_cast<std::size_t>(r) * cells.cols];
        for (long c = 0; c < cells.cols; ++c) {
            covered[c] += sign * (f[c] & kCovered);
            regular[c] += sign * (f[c] >> 1);
        }
    }

    bool Count(const std::vector<int>& counts, long j) const
    {
        j -= cells.c0;
        return j >= 0 && j < cells.cols && counts[static_cast<std::size_t>(j)] == 2 * K + 1;
    }

    const Cells& cells;
    long K;
    long last = std::numeric_limits<long>::min();
    std::vector<unsigned char> flags;  // per cell: kCovered, kRegular
    std::vector<int> covered, regular;
};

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

// The whole square window on the grid as a separable filter, one row of
// nodes at a time. Along each axis the window's values are split on
// 1, k and k^2 - s2/s0, orthogonal under the ring weights. The residual
// sum of squares is then a sum of positive parts: the residuals of each
// column's quadratic along Hr, those of the rows of its three
// coefficients along H, and three cross coefficients of order above the
// quadratic's. Each residual is taken one by one, so nothing cancels as
// in the sums of squares of smooth data, and a node costs O(reach).
class SquareFilter {
public:
    SquareFilter(double sf, long cols) : K(static_cast<long>(std::ceil(sf - 1e-12)))
    {
        double s0 = 0, s2 = 0, s4 = 0, q2 = 0;
        for (long k = -K; k <= K; ++k) {
            const double x = static_cast<double>(k), v = RingWeight(sf, k);
            s0 += v;
            s2 += v * x * x;
            s4 += v * x * x * x * x;
            q2 += v * v * x * x;
        }
        for (long k = 0; k <= K; ++k) {
            const double x = static_cast<double>(k);
            w.push_back(RingWeight(sf, k));
            p2.push_back(x * x - s2 / s0);
        }
        n[0] = s0;
        n[1] = s2;
        n[2] = s4 - s2 * s2 / s0;
        n11 = s2 * s2;
        for (int t = 0; t < 3; ++t) {
            inv[t] = 1 / n[t];
        }
        dof = s0 * s0 - kTerms;
        // a5 = sum w x y m / s2^2: the sum of its squared coefficients.
        c2 = q2 * q2 / (s2 * s2 * s2 * s2);
        // Nineteen rows: u and r1 over the columns of a row's windows, the
        // coefficients, residuals and results over its nodes.
        width = static_cast<std::size_t>(cols + 2 * K);
        buffer.assign(19 * width, 0.0);
    }

    // a5 and its variance at the nodes of box row r, columns a to b, whose
    // windows lie inside the box.
    void Row(const Cells& cells, long r, long a, long b)
    {
        first = a;
        const long cols = b - a + 1 + 2 * K, nodes = b - a + 1;
        const std::size_t C = static_cast<std::size_t>(cells.cols);
        const double* mid = &cells.m[static_cast<std::size_t>(r) * C + static_cast<std::size_t>(a - K)];
        // Across the rows: each column's three coefficients u, then the
        // residuals of its quadratic.
        double* const u[3] = {Buf(0), Buf(1), Buf(2)};
        double* r1 = Buf(3);
        Coefficients(mid, C, u, cols);
        Residuals(mid, C, u, r1, cols);
        // Along the row: the nine coefficients cf[s][t] of each node (of
        // u[s] against polynomial t), the residuals of the rows u, and the
        // column residuals summed.
        double* const cf[3][3] = {{Buf(4), Buf(5), Buf(6)},
                                  {Buf(7), Buf(8), Buf(9)},
                                  {Buf(10), Buf(11), Buf(12)}};
        double* const res[3] = {Buf(13), Buf(14), Buf(15)};
        for (int s = 0; s < 3; ++s) {
            Coefficients(u[s] + K, 1, cf[s], nodes);
            Residuals(u[s] + K, 1, cf[s], res[s], nodes);
        }
        double* t1 = Buf(16);
        const double* v = r1 + K;
        const double w0 = w[0];
        for (long j = 0; j < nodes; ++j) {
            t1[j] = w0 * v[j];
        }
        for (long k = 1; k <= K; ++k) {
            const double tw = w[k];
            for (long j = 0; j < nodes; ++j) {
                t1[j] += tw * (v[j + k] + v[j - k]);
            }
        }
        double* a5 = Buf(17);
        double* var = Buf(18);
        const double i0 = inv[0], i1 = inv[1], i2 = inv[2], i11 = 1 / n11;
        const double factor = dof > 1e-9 ? c2 / dof : Nan();
        const double* c11 = cf[1][1];
        const double* c12 = cf[1][2];
        const double* c21 = cf[2][1];
        const double* c22 = cf[2][2];
        for (long j = 0; j < nodes; ++j) {
            a5[j] = c11[j] * i11;
            const double rss = t1[j] + res[0][j] * i0 + res[1][j] * i1 + res[2][j] * i2 +
                               (c12[j] * c12[j] + c21[j] * c21[j]) * i1 * i2 +
                               c22[j] * c22[j] * i2 * i2;
            var[j] = rss * factor;
        }
    }

    double A5(long c) const { return buffer[17 * width + static_cast<std::size_t>(c - first)]; }
    double Var(long c) const { return buffer[18 * width + static_cast<std::size_t>(c - first)]; }

private:
    double* Buf(int k) { return &buffer[static_cast<std::size_t>(k) * width]; }

    // Sums of the values along an axis of the given stride against 1, k
    // and k^2 - s2/s0, weighted, at count centres.
    void Coefficients(const double* centre, std::size_t step, double* const out[3], long count) const
    {
        double* o0 = out[0];
        double* o1 = out[1];
        double* o2 = out[2];
        {
            const double w0 = w[0], q0 = w[0] * p2[0];
            for (long c = 0; c < count; ++c) {
                o0[c] = w0 * centre[c];
                o1[c] = 0;
                o2[c] = q0 * centre[c];
            }
        }
        for (long k = 1; k <= K; ++k) {
            const double* up = centre + static_cast<std::size_t>(k) * step;
            const double* dn = centre - static_cast<std::size_t>(k) * step;
            const double tw = w[k], tx = w[k] * static_cast<double>(k), tq = w[k] * p2[k];
            for (long c = 0; c < count; ++c) {
                const double sum = up[c] + dn[c], d = up[c] - dn[c];
                o0[c] += tw * sum;
                o1[c] += tx * d;
                o2[c] += tq * sum;
            }
        }
    }

    // Weighted residuals, at count centres along an axis of the given
    // stride, of the quadratics of coefficients u (sums against 1, k and
    // k^2 - s2/s0).
    void Residuals(const double* centre, std::size_t step, double* const u[3], double* out,
                   long count) const
    {
        const double* u0 = u[0];
        const double* u1 = u[1];
        const double* u2 = u[2];
        const double i0 = inv[0], i1 = inv[1], i2 = inv[2];
        {
            const double w0 = w[0], q = p2[0] * i2;
            for (long c = 0; c < count; ++c) {
                const double e = centre[c] - (u0[c] * i0 + q * u2[c]);
                out[c] = w0 * e * e;
            }
        }
        for (long k = 1; k <= K; ++k) {
            const double* up = centre + static_cast<std::size_t>(k) * step;
            const double* dn = centre - static_cast<std::size_t>(k) * step;
            const double q = p2[k] * i2, x = static_cast<double>(k) * i1, wk = w[k];
            for (long c = 0; c < count; ++c) {
                const double base = u0[c] * i0 + q * u2[c], slope = x * u1[c];
                const double ep = up[c] - (base + slope), em = dn[c] - (base - slope);
                out[c] += wk * (ep * ep + em * em);
            }
        }
    }

    long K;
    std::vector<double> w, p2;  // by distance from the node, 0 to K
    double n[3] = {0, 0, 0};    // squared norms of the three polynomials
    double inv[3] = {0, 0, 0};
    double n11 = 0, dof = 0, c2 = 0;
    std::size_t width = 0;
    long first = 0;
    std::vector<double> buffer;
};

class Estimator {
public:
    Estimator(const std::vector<hym_ForcCurve>& curves, const hym_ForcGrid& grid_,
              const hym_ForcOptions& options_)
        : grid(grid_), options(options_), square(SquareShape(options_.sf)),
          maxReach(options_.Variable() ? VariableReach() : square.reach),
          // A window above the diagonal reaches 2 reach columns below the
          // reversal field of its top row.
          extended(options_.extend ? Extended(curves, grid_, 2 * maxReach + 1)
                                   : std::vector<hym_ForcCurve>()),
          data(options_.extend ? extended : curves), cells(CellsOf(data, grid_, maxReach))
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
        if (cells.rows == 0) {
            return true;
        }
        const bool fixed = !options.Variable() && !options.generalOnly;
        std::unique_ptr<SquareFilter> filter;
        if (fixed) {
            filter = std::make_unique<SquareFilter>(options.sf, cells.cols);
        }
        std::unique_ptr<SquareCounts> counts;
        if (!options.Variable() && (fixed || !options.extrapolate)) {
            counts = std::make_unique<SquareCounts>(cells, square.reach);
        }
        design.resize(64, kTerms);
        m.resize(64);
        sw.resize(64);
        // Below the diagonal lies no reversal curve; rounding of the fields
        // must not push a diagonal node there.
        const double diagonalSlack = 1e-9 * std::max(grid.dh, grid.dhr);
        const double scale = 1.0 / (2 * grid.dhr * grid.dh);
        const long jLow = std::max(0L, cells.c0 - maxReach);
        const long jHigh = std::min(static_cast<long>(grid.nh) - 1, cells.c0 + cells.cols - 1 + maxReach);
        if (jHigh < jLow) {
            return true;
        }
        // How each node of a row is found, decided before the row's filter runs.
        enum Path : unsigned char { kNone, kFilter, kPattern, kGeneral };
        std::vector<Path> paths(static_cast<std::size_t>(jHigh - jLow + 1));
        std::vector<const Shape*> nodeShapes(paths.size(), &square);
        for (long i = std::max(0L, cells.r0 - maxReach);
             i < grid.nhr && i <= cells.r0 + cells.rows - 1 + maxReach; ++i) {
            const double hr = grid.Hr(static_cast<int>(i));
            long filterLow = jHigh + 1, filterHigh = jLow - 1;
            if (counts) {
                counts->Row(i);
            }
            for (long j = jLow; j <= jHigh; ++j) {
                const std::size_t at = static_cast<std::size_t>(j - jLow);
                paths[at] = kNone;
                const double h = grid.H(static_cast<int>(j));
                if (h < hr - diagonalSlack) {
                    continue;
                }
                const Shape& shape = options.Variable() ? VariableShape(hr, h) : square;
                if (!options.extrapolate && !(counts ? counts->Whole(j) : Whole(shape, i, j))) {
                    continue;
                }
                nodeShapes[at] = &shape;
                if (fixed && counts->Regular(j)) {
                    paths[at] = kFilter;
                    filterLow = std::min(filterLow, j);
                    filterHigh = j;
                } else if (!options.generalOnly && !HasIrregular(shape, i, j)) {
                    paths[at] = kPattern;
                } else {
                    paths[at] = kGeneral;
                }
            }
            if (filterLow <= filterHigh) {
                filter->Row(cells, i - cells.r0, filterLow - cells.c0, filterHigh - cells.c0);
            }
            for (long j = jLow; j <= jHigh; ++j) {
                const std::size_t at = static_cast<std::size_t>(j - jLow);
                Fit fit;
                switch (paths[at]) {
                case kNone:
                    continue;
                case kFilter:
                    fit.a5 = filter->A5(j - cells.c0);
                    fit.var = filter->Var(j - cells.c0);
                    break;
                case kPattern:
                    fit = Patterned(*nodeShapes[at], i, j);
                    break;
                case kGeneral:
                    fit = General(*nodeShapes[at], i, j, hr, grid.H(static_cast<int>(j)));
                    break;
                }
                if (std::isnan(fit.a5)) {
                    continue;
                }
                const std::size_t node = static_cast<std::size_t>(i) * grid.nh + j;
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

    bool Whole(const Shape& shape, long i, long j) const
    {
        for (long kx = -shape.reach; kx <= shape.reach; ++kx) {
            const long lo = shape.Lo(kx), hi = shape.Hi(kx);
            if (lo <= hi && !cells.Covered(i + kx, j + lo, j + hi)) {
                return false;
            }
        }
        return true;
    }

    bool HasIrregular(const Shape& shape, long i, long j)
    {
        if (cells.irregular.empty()) {
            SumIrregular(cells);
        }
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
        if (!buckets) {
            buckets = std::make_unique<Buckets>(data, grid, maxReach);
        }
        const Buckets& points = *buckets;
        Eigen::Index n = 0;
        for (long kx = -shape.reach; kx <= shape.reach; ++kx) {
            const long row = i + kx;
            if (row < points.rowLow || row > points.rowHigh || shape.Lo(kx) > shape.Hi(kx)) {
                continue;
            }
            const std::pair<std::size_t, std::size_t> range =
                points.Range(row, j + shape.Lo(kx), j + shape.Hi(kx));
            for (std::size_t k = range.first; k < range.second; ++k) {
                const double weight = shape.Weight(kx, points.col[k] - j);
                if (weight <= 0) {
                    continue;
                }
                if (n == design.rows()) {
                    design.conservativeResize(2 * n, Eigen::NoChange);
                    m.conservativeResize(2 * n);
                    sw.conservativeResize(2 * n);
                }
                const Eigen::Vector3d& p = points.points[k];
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
    std::vector<hym_ForcCurve> extended;
    const std::vector<hym_ForcCurve>& data;
    // Made when the first window needs the points where they are.
    std::unique_ptr<Buckets> buckets;
    Cells cells;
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
