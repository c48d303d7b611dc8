// hym_exact.cpp -- bivariate normal probabilities by Owen's T function and
// by Gauss rules of fixed correlation, and the triangles of the Preisach
// plane as sums of them.
#include "hym_exact.h"

// Boost evaluates double functions in long double by default, Owen's T's
// own calls of erf included; in double they are several times faster and
// still accurate to a few ulps. Only this file uses Boost.Math on doubles.
#define BOOST_MATH_PROMOTE_DOUBLE_POLICY false

#include <algorithm>
#include <cmath>
#include <utility>

#include <Eigen/Core>
#ifdef KORVA_HAVE_LIBMVEC
#include <emmintrin.h>
#endif
#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/owens_t.hpp>
#include <boost/math/quadrature/gauss.hpp>

#include "hym_sharedtable.h"

namespace {

const double kInvSqrt2 = boost::math::constants::one_div_root_two<double>();
const double kInvTwoPi = boost::math::constants::one_div_two_pi<double>();

// Owen's T(h, a), with its limit for an infinite a (rho at +-1 to within
// the range of doubles).
double OwensT(double h, double a)
{
    if (std::isinf(a)) {
        return std::copysign(0.5 * Hym_NormalTail(std::fabs(h)), a);
    }
    return boost::math::owens_t(h, a);
}

// Owen's T's second argument (k - rho h) / (h r): divided in two steps, so
// that a product h r below the range of doubles gives an infinite slope
// rather than 0/0.
double Slope(double numerator, double h, double r)
{
    return numerator == 0 ? 0.0 : numerator / h / r;
}

// The orthant probability for h, k <= 0, where it is at most Phi(min(h, k))
// and Owen's formula sums terms of that size: no cancellation of O(1) terms.
double NegativeOrthant(const hym_Bound& h, const hym_Bound& k, double rho, double r)
{
    if (r == 0) {
        // X = +-Y: the smaller bound, or for X = -Y an empty set.
        return rho > 0 ? std::min(h.cdf, k.cdf) : 0.0;
    }
    if (h.x == 0 && k.x == 0) {
        return 0.25 + std::asin(rho) * kInvTwoPi;
    }
    if (h.x == 0) {
        return 0.5 * k.cdf + OwensT(k.x, rho / r);
    }
    if (k.x == 0) {
        return 0.5 * h.cdf + OwensT(h.x, rho / r);
    }
    double value = 0.5 * (h.cdf + k.cdf) - OwensT(h.x, Slope(k.x - rho * h.x, h.x, r)) -
                   OwensT(k.x, Slope(h.x - rho * k.x, k.x, r));
    return std::max(value, 0.0);
}

}  // namespace

double Hym_NormalCdf(double x)
{
    return 0.5 * boost::math::erfc(-x * kInvSqrt2);
}

double Hym_NormalTail(double x)
{
    return 0.5 * boost::math::erfc(x * kInvSqrt2);
}

hym_Bound Hym_MakeBound(double x)
{
    // The smaller of the two is computed, the other is its complement.
    if (x <= 0) {
        double cdf = Hym_NormalCdf(x);
        return {x, cdf, 1 - cdf};
    }
    double tail = Hym_NormalTail(x);
    return {x, 1 - tail, tail};
}

double Hym_BivariateNormal(double h, double k, double rho, double r)
{
    return Hym_BivariateNormal(Hym_MakeBound(h), Hym_MakeBound(k), rho, r);
}

double Hym_BivariateNormal(const hym_Bound& h, const hym_Bound& k, double rho, double r)
{
    if (h.x == -HUGE_VAL || k.x == -HUGE_VAL) {
        return 0;
    }
    if (h.x == HUGE_VAL) {
        return k.cdf;
    }
    if (k.x == HUGE_VAL) {
        return h.cdf;
    }
    // Positive bounds go over to the complementary events, whose
    // probabilities are the small ones.
    if (h.x <= 0 && k.x <= 0) {
        return NegativeOrthant(h, k, rho, r);
    }
    if (h.x <= 0) {
        return std::max(h.cdf - NegativeOrthant(h, -k, -rho, r), 0.0);
    }
    if (k.x <= 0) {
        return std::max(k.cdf - NegativeOrthant(-h, k, -rho, r), 0.0);
    }
    return h.cdf - k.tail + NegativeOrthant(-h, -k, rho, r);
}

namespace {

const double kPi = boost::math::constants::pi<double>();
const double kTwoPi = boost::math::constants::two_pi<double>();
const double kSqrtTwoPi = boost::math::constants::root_two_pi<double>();

// Beyond this many deviations Phi is 0 or 1 in doubles: a bound there
// leaves the other alone.
const double kFar = 40;

// exp of each of the n values of x (n even, x 16-byte aligned), in place:
// glibc's vector exp where there is one (it picks the widest the processor
// has, about twice as fast as Eigen's here), else Eigen's.
#ifdef KORVA_HAVE_LIBMVEC
extern "C" __m128d _ZGVbN2v_exp(__m128d);
void ExpEach(double* x, int n)
{
    for (int i = 0; i < n; i += 2) {
        _mm_store_pd(x + i, _ZGVbN2v_exp(_mm_load_pd(x + i)));
    }
}
#else
void ExpEach(double* x, int n)
{
    Eigen::Map<Eigen::ArrayXd, Eigen::Aligned16> column(x, n);
    column = column.exp();
}
#endif

}  // namespace

template <unsigned N>
void hym_BivariateRule::MakeNodes()
{
    static_assert(N <= maxNodes, "room for the nodes");
    using Rule = boost::math::quadrature::gauss<double, N>;
    // Boost gives the abscissae x >= 0 of [-1, 1] (0 first when N is odd).
    nodes = 0;
    auto add = [this](double x, double weight) {
        if (form == Form::Gauss) {
            // theta from 0 to arcsin rho; the density in theta has the
            // factor 1 / cos^2 theta in its exponent.
            const double theta = std::asin(rho) * (1 + x) / 2;
            const double c2 = std::cos(theta) * std::cos(theta);
            w[nodes] = weight * std::asin(rho) / (4 * kPi);
            e1[nodes] = std::sin(theta) / c2;
            e2[nodes] = 1 / c2;
        } else {
            // x^2 from 0 to 1 - rho^2 = r^2, in the variable sqrt(x^2).
            const double xs = (r * (1 + x) / 2) * (r * (1 + x) / 2);
            const double rs = std::sqrt(1 - xs);
            w[nodes] = weight * r / 2;
            e1[nodes] = -1 / (2 * xs);
            e2[nodes] = -xs / (2 * (1 + rs) * (1 + rs));
            s[nodes] = xs;
            q[nodes] = 1 / rs;
        }
        ++nodes;
    };
    for (std::size_t n = 0; n < Rule::abscissa().size(); ++n) {
        const double x = Rule::abscissa()[n];
        add(x, Rule::weights()[n]);
        if (x != 0) {
            add(-x, Rule::weights()[n]);
        }
    }
}

hym_BivariateRule::hym_BivariateRule(double rho_, double r_) : rho(rho_), r(r_)
{
    // The node counts reach double precision in each range of |rho| (the
    // tests hold them against Owen's T); below r = 1e-100 the distribution
    // is the line X = +-Y to far better than that.
    const double a = std::fabs(rho);
    if (r < 1e-100) {
        form = Form::Degenerate;
    } else if (a < 0.925) {
        // Each count holds to about 4e-16 a little beyond its bound.
        form = Form::Gauss;
        if (a < 0.28) {
            MakeNodes<6>();
        } else if (a < 0.39) {
            MakeNodes<7>();
        } else if (a < 0.48) {
            MakeNodes<8>();
        } else if (a < 0.56) {
            MakeNodes<9>();
        } else if (a < 0.63) {
            MakeNodes<10>();
        } else if (a < 0.70) {
            MakeNodes<11>();
        } else if (a < 0.75) {
            MakeNodes<12>();
        } else if (a < 0.81) {
            MakeNodes<14>();
        } else if (a < 0.86) {
            MakeNodes<16>();
        } else if (a < 0.90) {
            MakeNodes<18>();
        } else {
            MakeNodes<20>();
        }
    } else {
        form = Form::NearOne;
        MakeNodes<20>();
    }
}

double hym_BivariateRule::operator()(const hym_Bound& h, const hym_Bound& k) const
{
    if (h.x <= -kFar || k.x <= -kFar) {
        return 0;
    }
    if (h.x >= kFar) {
        return k.cdf;
    }
    if (k.x >= kFar) {
        return h.cdf;
    }
    if (form == Form::Gauss) {
        const double hk = h.x * k.x;
        const double hs = (h.x * h.x + k.x * k.x) / 2;
        // Nodes past the count have weight 0 and exponent 0.
        const int n = (nodes + 1) & ~1;
        alignas(16) double e[maxNodes];
        for (int i = 0; i < n; ++i) {
            e[i] = hk * e1[i] - hs * e2[i];
        }
        ExpEach(e, n);
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            sum += w[i] * e[i];
        }
        return std::min(std::max(h.cdf * k.cdf + sum, 0.0), 1.0);
    }
    return Upper(-h, -k);
}

// P(X > h, Y > k) for |rho| near 1 (Genz 2004): the part of the integrand
// that is singular at |rho| = 1 is integrated in closed form, the smooth
// rest by the Gauss rule in sqrt(1 - rho^2).
double hym_BivariateRule::Upper(const hym_Bound& h, const hym_Bound& kGiven) const
{
    const hym_Bound k = rho < 0 ? -kGiven : kGiven;
    double bvn = 0;
    if (form == Form::NearOne) {
        const double hk = h.x * k.x;
        const double as = r * r;
        const double bs = (h.x - k.x) * (h.x - k.x);
        const double c = (4 - hk) / 8;
        const double d = (12 - hk) / 16;
        bvn = r * std::exp(-(bs / as + hk) / 2) *
              (1 - c * (bs - as) * (1 - d * bs / 5) / 3 + c * d * as * as / 5);
        if (hk > -160) {
            const double b = std::sqrt(bs);
            bvn -= std::exp(-hk / 2) * kSqrtTwoPi * Hym_NormalTail(b / r) * b *
                   (1 - c * bs * (1 - d * bs / 5) / 3);
        }
        alignas(16) double e[2 * maxNodes];
        for (int i = 0; i < nodes; ++i) {
            e[i] = bs * e1[i] - hk / 2;
            e[nodes + i] = hk * e2[i];
        }
        ExpEach(e, 2 * nodes);
        double sum = 0;
        for (int i = 0; i < nodes; ++i) {
            sum += w[i] * e[i] * (e[nodes + i] * q[i] - 1 - c * s[i] * (1 + d * s[i]));
        }
        bvn = -(bvn + sum) / kTwoPi;
    }
    if (rho > 0) {
        bvn += h.x > k.x ? h.tail : k.tail;
    } else {
        bvn = -bvn;
        if (k.x > h.x) {
            bvn += h.x < 0 ? k.cdf - h.cdf : h.tail - k.tail;
        }
    }
    return std::min(std::max(bvn, 0.0), 1.0);
}

// The four rules of a plane: for the pair of oblique lines and for either
// of them with hc = 0, each at +rho and at -rho.
struct hym_ExactPlane::Rules {
    hym_BivariateRule c[2];
    hym_BivariateRule ab[2];

    Rules(double rhoC, double rC, double rhoAB, double rAB)
        : c{{rhoC, rC}, {-rhoC, rC}}, ab{{rhoAB, rAB}, {-rhoAB, rAB}}
    {
    }
    const hym_BivariateRule& For(int line, bool negated) const
    {
        return line == 2 ? ab[negated] : c[negated];
    }
};

namespace {

// The rules by the deviations they were made for, while some plane holds them.
std::shared_ptr<const hym_ExactPlane::Rules> RulesFor(double sigmai, double sigmak)
{
    static hym_SharedTable<std::pair<std::uint64_t, std::uint64_t>, hym_ExactPlane::Rules> made;
    return made.Get({Hym_Bits(sigmai), Hym_Bits(sigmak)}, [sigmai, sigmak] {
        const double sigma = std::hypot(sigmai, sigmak);
        return std::make_shared<const hym_ExactPlane::Rules>(
            -sigmak / sigma, sigmai / sigma,
            (sigmak - sigmai) * (sigmak + sigmai) / (sigma * sigma),
            2 * (sigmai / sigma) * (sigmak / sigma));
    });
}

}  // namespace

hym_ExactPlane::hym_ExactPlane(double sigmai_, double sigmak_, double hkb_, double maxfield_)
    : hkb(hkb_),
      maxfield(maxfield_),
      sigma(std::hypot(sigmai_, sigmak_)),
      sigmai(sigmai_),
      sigmak(sigmak_),
      fixed(Hym_MakeBound(hkb_ / sigmak_)),
      rules(RulesFor(sigmai_, sigmak_))
{
}

double hym_ExactPlane::Corner(int line, int least, const hym_Bound& h, const hym_Bound& k,
                              bool negated, hym_TriangleCache& cache) const
{
    if (line == 2) {
        // Both moving lines: it changes with every step.
        return rules->For(line, negated)(h, k);
    }
    const int moving = 1 - line;
    if (cache.least[moving] != least) {
        cache.corner[moving] = rules->For(line, negated)(h, k);
        cache.least[moving] = static_cast<signed char>(least);
    }
    return cache.corner[moving];
}

void hym_ExactPlane::Lines(double a, double b, hym_TriangleCache& cache, hym_Bound d[3]) const
{
    const double x[2] = {(a - hkb) / sigma, -(b + hkb) / sigma};
    for (int n = 0; n < 2; ++n) {
        if (cache.x[n] != x[n]) {
            d[n] = Hym_MakeBound(x[n]);
            cache.x[n] = x[n];
            cache.p[n] = x[n] <= 0 ? d[n].cdf : d[n].tail;
            cache.least[n] = -1;
        } else {
            // As Hym_MakeBound made it: the smaller as computed, the other its complement.
            const double c = cache.x[n];
            const double p = cache.p[n];
            d[n] = c <= 0 ? hym_Bound{c, p, 1 - p} : hym_Bound{c, 1 - p, p};
        }
    }
    d[2] = fixed;
}

double hym_ExactPlane::Triangle(double a, double b, hym_TriangleCache& cache) const
{
    a = std::min(a, maxfield);
    b = std::max(b, -maxfield);
    if (!(a > b)) {
        return 0;
    }
    // In the plane of the standardised (hu, hc) the triangle is the meet of
    // three half-planes n.z <= d: alpha <= a, beta > b and hc > 0, with unit
    // normals n. The lines alpha = a and beta = b run at 45 degrees in (hu, hc),
    // so once standardised they are oblique to each other and to hc = 0.
    hym_Bound d[3];
    Lines(a, b, cache, d);
    // The corners' correlations n_i.n_j are those of the pairs (1,2), (0,2)
    // and (0,1), each at the index of the line it leaves out.
    // With k the half-plane of least probability, the triangle is H_k less
    // H_k without H_i, less H_k without H_j, plus the wedge opposite the
    // triangle's corner on lines i and j, which lies wholly in H_k. Every
    // term is at most P(H_k), so a triangle far out in a tail is not the
    // difference of probabilities near 1.
    int k = 0;
    for (int n = 1; n < 3; ++n) {
        if (d[n].x < d[k].x) {
            k = n;
        }
    }
    const int i = (k + 1) % 3;
    const int j = (k + 2) % 3;
    double p = d[k].cdf - Corner(j, k, d[k], -d[i], true, cache) -
               Corner(i, k, d[k], -d[j], true, cache) + Corner(k, k, -d[i], -d[j], false, cache);
    return std::max(p, 0.0);
}

namespace {

// Phi2(x, y; rho) and its derivatives by x, y and rho.
struct CornerSlopes {
    double dx, dy, drho;
};
CornerSlopes Slopes(double x, double y, double rho, double r)
{
    const double kInvSqrtTwoPi = boost::math::constants::one_div_root_two_pi<double>();
    auto phi = [kInvSqrtTwoPi](double t) { return std::exp(-t * t / 2) * kInvSqrtTwoPi; };
    if (r == 0) {
        // X = +-Y: the density is on a line; only the bounds move it.
        return {phi(x) * (y - rho * x >= 0), phi(y) * (x - rho * y >= 0), 0};
    }
    // The slopes serve a Jacobian, which wants 1e-8: the C library's erfc,
    // twice as fast as Boost's, is plenty.
    auto cdf = [](double t) { return 0.5 * std::erfc(-t * kInvSqrt2); };
    const double q = (x - rho * y) / r;
    return {phi(x) * cdf((y - rho * x) / r), phi(y) * cdf(q),
            std::exp(-(q * q + y * y) / 2) * kInvTwoPi / r};
}

}  // namespace

double hym_ExactPlane::TriangleGradient(double a, double b, double gradient[3],
                                        hym_GradientCache& kept) const
{
    gradient[0] = gradient[1] = gradient[2] = 0;
    a = std::min(a, maxfield);
    b = std::max(b, -maxfield);
    if (!(a > b)) {
        return 0;
    }
    hym_TriangleCache& cache = kept.triangle;
    hym_Bound d[3];
    Lines(a, b, cache, d);
    // The lines' offsets and correlations by sigmai, sigmak and hkb.
    const double s2 = sigma * sigma;
    const double dd[3][3] = {{-d[0].x * sigmai / s2, -d[0].x * sigmak / s2, -1 / sigma},
                             {-d[1].x * sigmai / s2, -d[1].x * sigmak / s2, -1 / sigma},
                             {0, -d[2].x / sigmak, 1 / sigmak}};
    const double s4 = s2 * s2;
    const double dC[3] = {sigmak * sigmai / (s2 * sigma), -sigmai * sigmai / (s2 * sigma), 0};
    const double dAB[3] = {-4 * sigmai * sigmak * sigmak / s4, 4 * sigmak * sigmai * sigmai / s4, 0};
    const double* drho[3] = {dC, dC, dAB};
    const hym_BivariateRule* rule[3] = {&rules->c[0], &rules->c[0], &rules->ab[0]};

    int k = 0;
    for (int n = 1; n < 3; ++n) {
        if (d[n].x < d[k].x) {
            k = n;
        }
    }
    const int i = (k + 1) % 3;
    const int j = (k + 2) % 3;
    // As in Triangle: H_k less two corners plus the wedge; each corner is
    // Phi2(sx d_x, sy d_y; sr rho) of two lines and the one it leaves out.
    struct Term {
        int x, y, left;
        double sx, sy, sr, sign;
    } const terms[3] = {{k, i, j, 1, -1, -1, -1}, {k, j, i, 1, -1, -1, -1}, {i, j, k, -1, -1, 1, 1}};
    double p = d[k].cdf;
    const double phiK = std::exp(-d[k].x * d[k].x / 2) *
                        boost::math::constants::one_div_root_two_pi<double>();
    for (int m = 0; m < 3; ++m) {
        gradient[m] = phiK * dd[k][m];
    }
    for (const Term& t : terms) {
        const hym_Bound x = t.sx > 0 ? d[t.x] : -d[t.x];
        const hym_Bound y = t.sy > 0 ? d[t.y] : -d[t.y];
        p += t.sign * Corner(t.left, k, x, y, t.sr < 0, cache);
        CornerSlopes c;
        if (t.left == 2) {
            c = Slopes(x.x, y.x, t.sr * rule[t.left]->Rho(), rule[t.left]->R());
        } else {
            // Kept like the corner: the same while its moving line stays.
            const int moving = 1 - t.left;
            double* s = kept.slopes[moving];
            if (kept.least[moving] != k || kept.x[moving] != cache.x[moving]) {
                c = Slopes(x.x, y.x, t.sr * rule[t.left]->Rho(), rule[t.left]->R());
                s[0] = c.dx;
                s[1] = c.dy;
                s[2] = c.drho;
                kept.least[moving] = static_cast<signed char>(k);
                kept.x[moving] = cache.x[moving];
            }
            c = {s[0], s[1], s[2]};
        }
        for (int m = 0; m < 3; ++m) {
            gradient[m] += t.sign * (c.dx * t.sx * dd[t.x][m] + c.dy * t.sy * dd[t.y][m] +
                                     c.drho * t.sr * drho[t.left][m]);
        }
    }
    if (!(p > 0)) {
        gradient[0] = gradient[1] = gradient[2] = 0;
        return 0;
    }
    return p;
}
