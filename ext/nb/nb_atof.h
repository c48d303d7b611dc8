// nb_atof.h -- string to double, accepting d or D as the exponent letter.
#ifndef NB_ATOF_H
#define NB_ATOF_H

// atof's rules (unreadable text gives 0), with the first 'd' -- or, when
// there is none, the first 'D' -- read as 'e'. Not reentrant: strings
// shorter than 256 characters go through one static work buffer.
double Nb_Atof(const char* text);

#endif
