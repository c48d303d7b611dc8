// hym_exact.cpp -- bivariate normal probabilities by Owen's T function, and
// the triangles of the Preisach plane as sums of them.
#include "hym_exact.h"

// Boost evaluates double functions in long double by default, Owen's T's
// own calls of erf included; in double they are several times faster and
// still accurate to a few ulps. Only this file uses Boost.Math on doubles.
#define BOOST_MATH_PROMOTE_DOUBLE_POLICY false

#include <algorithm>
#include <cmath>

#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/owens_t.hpp>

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

hym_ExactPlane::hym_ExactPlane(double sigmai, double sigmak_, double hkb_, double maxfield_)
    : hkb(hkb_),
      maxfield(maxfield_),
      sigma(std::hypot(sigmai, sigmak_)),
      sigmak(sigmak_),
      rhoAB((sigmak_ - sigmai) * (sigmak_ + sigmai) / (sigma * sigma)),
      rAB(2 * (sigmai / sigma) * (sigmak_ / sigma)),
      rhoC(-sigmak_ / sigma),
      rC(sigmai / sigma)
{
}

double hym_ExactPlane::Corner(int line, const hym_Bound& h, const hym_Bound& k, double rho,
                              double r) const
{
    Cached& c = corners[line];
    if (c.h != h.x || c.k != k.x || c.rho != rho) {
        c = Cached{h.x, k.x, rho, Hym_BivariateNormal(h, k, rho, r)};
    }
    return c.value;
}

const hym_Bound& hym_ExactPlane::Line(int line, double d) const
{
    if (lines[line].x != d || std::isnan(lines[line].cdf)) {
        lines[line] = Hym_MakeBound(d);
    }
    return lines[line];
}

double hym_ExactPlane::Triangle(double a, double b) const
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
    const hym_Bound d[3] = {Line(0, (a - hkb) / sigma), Line(1, -(b + hkb) / sigma),
                            Line(2, hkb / sigmak)};
    // n_i.n_j and sqrt(1 - (n_i.n_j)^2) for the pairs (1,2), (0,2), (0,1),
    // each at the index of the line it leaves out.
    const double rho[3] = {rhoC, rhoC, rhoAB};
    const double r[3] = {rC, rC, rAB};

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
    double p = d[k].cdf - Corner(j, d[k], -d[i], -rho[j], r[j]) -
               Corner(i, d[k], -d[j], -rho[i], r[i]) + Corner(k, -d[i], -d[j], rho[k], r[k]);
    return std::max(p, 0.0);
}
