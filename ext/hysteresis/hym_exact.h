// hym_exact.h -- closed-form probabilities of the classical model's density:
// the bivariate normal distribution and the triangles of the Preisach
// plane that the memory of extrema is made of.
//
// Nothing here calls the interpreter.
#ifndef HYM_EXACT_H
#define HYM_EXACT_H

#include <cmath>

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

// The density of the classical model: interaction field hu ~ N(0, sigmai),
// coercive field hc ~ N(hkb, sigmak), independent; a hysteron switches up at
// alpha = hu + hc and down at beta = hu - hc, and only those with
// -maxfield < beta < alpha <= maxfield take part.
class hym_ExactPlane {
public:
    hym_ExactPlane(double sigmai, double sigmak, double hkb, double maxfield);

    // P(b < beta < alpha <= a) within the plane: the triangle under the
    // corner (a, b), 0 when the plane leaves nothing of it.
    double Triangle(double a, double b) const;

private:
    // Hym_BivariateNormal for the pair of lines that leaves out line, kept
    // for the next call: from step to step one line stays where it was, so
    // one of a triangle's three corners is the last one's again.
    double Corner(int line, const hym_Bound& h, const hym_Bound& k, double rho, double r) const;
    // The bound of a line, kept likewise: the moving line's alone changes.
    const hym_Bound& Line(int line, double d) const;

    struct Cached {
        double h = 0, k = 0, rho = 2, value = 0;  // rho 2: nothing kept yet
    };

    double hkb;
    double maxfield;
    double sigma;      // deviation of alpha and of beta
    double sigmak;
    double rhoAB;      // correlation of the normals of the lines alpha = a and beta = b
    double rAB;        // sqrt(1 - rhoAB^2)
    double rhoC;       // that of either line with hc = 0
    double rC;
    mutable Cached corners[3];
    mutable hym_Bound lines[3] = {{0, NAN, NAN}, {0, NAN, NAN}, {0, NAN, NAN}};
};

#endif
