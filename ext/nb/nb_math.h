// nb_math.h -- the pure routines of Nb, free of interpreter calls: the
// integer routines behind Nb_Gcd and Nb_RatApprox, degree cosine and sine,
// and case-blind comparison.
#ifndef NB_MATH_H
#define NB_MATH_H

#include <cstdint>

// Greatest common divisor of |a| and |b|; gcd(a, 0) is |a|. The one
// magnitude that does not fit, 2^31, comes back as INT32_MIN.
std::int32_t Nb_ComputeGcd(std::int32_t a, std::int32_t b);

// Nearest-integer continued fraction of x with at most steps terms (fewer
// than 1 count as 1), as numerator/denominator in lowest terms with the
// denominator positive and the sign of x on the numerator. The expansion
// stops early when the remainder is 1/2147483647 or less, or when the next
// convergent would leave the 32-bit range; |x| of 2^31 - 0.5 or more gives
// +-2147483647/1, NaN gives 0/1.
void Nb_ComputeRatApprox(double x, std::int32_t steps, std::int32_t& numerator,
                         std::int32_t& denominator);

// Cosine and sine of an angle in degrees. Whole degrees are reduced
// exactly before the conversion to radians, so multiples of 90 give exact
// 0 and +-1 and large angles keep their accuracy.
void Nb_CosSinDeg(double angle, double& cosine, double& sine);

// -1, 0 or 1 as a is below, equal to or above b with letters folded to
// lower case.
int Nb_StrCaseCmp(const char* a, const char* b);

#endif
