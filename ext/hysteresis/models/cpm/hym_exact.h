// hym_exact.h -- closed-form probabilities of the classical model's density:
// the bivariate normal distribution and the triangles of the Preisach
// plane that the memory of extrema is made of.
//
// Nothing here calls the interpreter.
#ifndef HYM_EXACT_H
#define HYM_EXACT_H

#include <cmath>
#include <memory>

// A bound x of a standard normal variable with Phi(x) and Phi(-x), each
// accurate as it stands (the smaller is computed, the larger is 1 less it).
struct hym_Bound {
    double x;
    double cdf;   // Phi(x)
    double tail;  // Phi(-x)

    hym_Bound operator-() const { return {-x, tail, cdf}; }
};
hym_Bound Hym_MakeBound(double x);

// P(X <= h, Y <= k) for standard normal X, Y with correlation rho; r is
// sqrt(1 - rho^2), passed in so that callers can give it without the
// cancellation of 1 - rho^2 near |rho| = 1. h and k may be infinite.
// Every result is built from terms no larger than itself or than the
// probability of one half-plane, so small probabilities keep their
// absolute accuracy (about 1e-16).
double Hym_BivariateNormal(double h, double k, double rho, double r);
double Hym_BivariateNormal(const hym_Bound& h, const hym_Bound& k, double rho, double r);

// The standard normal distribution function and its complement.
double Hym_NormalCdf(double x);
double Hym_NormalTail(double x);

// P(X <= h, Y <= k) for standard normal X, Y of one correlation, fixed
// when the rule is made, for many (h, k): the integral of the density over
// arcsin rho by a Gauss rule whose sines and weights are worked out here,
// with fewer nodes the smaller |rho| is; for |rho| near 1 the integrand's
// singularity is taken out first (Genz's form about |rho| = 1). Absolute
// error about 1e-16, like Hym_BivariateNormal, at a fraction of its cost.
class hym_BivariateRule {
public:
    hym_BivariateRule(double rho, double r);

    double operator()(const hym_Bound& h, const hym_Bound& k) const;
    int Nodes() const { return nodes; }
    double Rho() const { return rho; }
    double R() const { return r; }

private:
    static constexpr int maxNodes = 20;
    double Upper(const hym_Bound& h, const hym_Bound& k) const;
    template <unsigned N>
    void MakeNodes();

    enum class Form { Gauss, NearOne, Degenerate };
    double rho;
    double r;
    Form form;
    int nodes = 0;
    // Gauss: the exponent at a node is hk * e1 - (h^2 + k^2) / 2 * e2.
    // Near one: the two exponents are (h - k)^2 * e1 - hk / 2 and hk * e2,
    // s is the node's x^2 and q its 1 / sqrt(1 - x^2).
    alignas(16) double w[maxNodes] = {};
    alignas(16) double e1[maxNodes] = {};
    alignas(16) double e2[maxNodes] = {};
    alignas(16) double s[maxNodes] = {};
    alignas(16) double q[maxNodes] = {};
};

// What a model keeps of its last triangle, so that a step computes only
// what moved: the bounds of the two lines a step moves (0: alpha = a,
// 1: beta = b) and the corner each makes with the fixed line hc = 0, which
// the next triangle takes again while that line stays.
struct hym_TriangleCache {
    double x[2] = {NAN, NAN};  // the lines' offsets; NaN: none yet
    double p[2] = {};          // Phi(x) where x <= 0, else Phi(-x): the smaller, as computed
    double corner[2] = {};
    // The least line of the triangle that made corner[n]; -1: none.
    signed char least[2] = {-1, -1};
};

// The same for TriangleGradient, with the slopes of the corners it keeps.
struct hym_GradientCache {
    hym_TriangleCache triangle;
    double slopes[2][3] = {};  // by the two bounds and the correlation
    double x[2] = {NAN, NAN};  // the line's offset that made slopes[n]; NaN: none yet
    signed char least[2] = {-1, -1};
};

// The density of the classical model: interaction field hu ~ N(0, sigmai),
// coercive field hc ~ N(hkb, sigmak), independent; a hysteron switches up at
// alpha = hu + hc and down at beta = hu - hc, and only those with
// -maxfield < beta < alpha <= maxfield take part. Fixed once made, so one
// plane serves any number of models on any threads, each with its cache.
class hym_ExactPlane {
public:
    hym_ExactPlane(double sigmai, double sigmak, double hkb, double maxfield);

    // P(b < beta < alpha <= a) within the plane: the triangle under the
    // corner (a, b), 0 when the plane leaves nothing of it.
    double Triangle(double a, double b, hym_TriangleCache& cache) const;
    // The same with its derivatives by sigmai, sigmak and hkb, in that
    // order, in closed form: d Phi2 / dh = phi(h) Phi((k - rho h) / r) and
    // d Phi2 / d rho = phi2(h, k).
    double TriangleGradient(double a, double b, double gradient[3], hym_GradientCache& cache) const;

    // The rules, shared by every plane of the same deviations (a model's
    // clones, a field of equal models): they never change once made.
    struct Rules;
    const Rules* SharedRules() const { return rules.get(); }

private:
    // The three lines' bounds for the corner (a, b), the moving ones from
    // the cache where they have not moved.
    void Lines(double a, double b, hym_TriangleCache& cache, hym_Bound d[3]) const;
    // The corner of the pair of lines that leaves out line, least the
    // triangle's least line; a moving line's corner with the fixed one is
    // kept in the cache.
    double Corner(int line, int least, const hym_Bound& h, const hym_Bound& k, bool negated,
                  hym_TriangleCache& cache) const;

    double hkb;
    double maxfield;
    double sigma;      // deviation of alpha and of beta
    double sigmai;
    double sigmak;
    hym_Bound fixed;   // the line hc = 0
    std::shared_ptr<const Rules> rules;
};

#endif
