// nb_unifrand.h -- a seeded uniform random number routine.
#ifndef NB_UNIFRAND_H
#define NB_UNIFRAND_H

// A value in [0, 1] from a 15-bit linear congruential generator. A non-zero
// seed reseeds it; so does the first call of the process, which with seed 0
// takes the global interpreter's "clock clicks" (0 without an interpreter).
double Nb_UnifRand(unsigned int seed);

#endif
