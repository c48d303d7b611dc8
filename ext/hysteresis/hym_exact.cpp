// hym_exact.cpp -- bivariate normal probabilities by Owen's T function, and
// the triangles of the Preisach plane as sums of them.
#include "hym_exact.h"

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

// The orthant probability for h, k <= 0, where it is at most Phi(min(h, k))
// and Owen's formula sums terms of that size: no cancellation of O(1) terms.
double NegativeOrthant(double h, double k, double rho, double r)
{
    if (r == 0) {
        // X = +-Y: the smaller bound, or for X = -Y an empty set.
        return rho > 0 ? Hym_NormalCdf(std::min(h, k)) : 0.0;
    }
    if (h == 0 && k == 0) {
        return 0.25 + std::asin(rho) * kInvTwoPi;
    }
    if (h == 0) {
        return 0.5 * Hym_NormalCdf(k) + OwensT(k, rho / r);
    }
    if (k == 0) {
        return 0.5 * Hym_NormalCdf(h) + OwensT(h, rho / r);
    }
    double value = 0.5 * (Hym_NormalCdf(h) + Hym_NormalCdf(k)) -
                   OwensT(h, (k - rho * h) / (h * r)) - OwensT(k, (h - rho * k) / (k * r));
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

double Hym_BivariateNormal(double h, double k, double rho, double r)
{
    if (h == -HUGE_VAL || k == -HUGE_VAL) {
        return 0;
    }
    if (h == HUGE_VAL) {
        return Hym_NormalCdf(k);
    }
    if (k == HUGE_VAL) {
        return Hym_NormalCdf(h);
    }
    // Positive bounds go over to the complementary events, whose
    // probabilities are the small ones.
    if (h <= 0 && k <= 0) {
        return NegativeOrthant(h, k, rho, r);
    }
    if (h <= 0) {
        return std::max(Hym_NormalCdf(h) - NegativeOrthant(h, -k, -rho, r), 0.0);
    }
    if (k <= 0) {
        return std::max(Hym_NormalCdf(k) - NegativeOrthant(-h, k, -rho, r), 0.0);
    }
    return Hym_NormalCdf(h) - Hym_NormalTail(k) + NegativeOrthant(-h, -k, rho, r);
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
    const double d[3] = {(a - hkb) / sigma, -(b + hkb) / sigma, hkb / sigmak};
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
        if (d[n] < d[k]) {
            k = n;
        }
    }
    const int i = (k + 1) % 3;
    const int j = (k + 2) % 3;
    double p = Hym_NormalCdf(d[k]) - Hym_BivariateNormal(d[k], -d[i], -rho[j], r[j]) -
               Hym_BivariateNormal(d[k], -d[j], -rho[i], r[i]) +
               Hym_BivariateNormal(-d[i], -d[j], rho[k], r[k]);
    return std::max(p, 0.0);
}
