// nb_atof.h -- number reading: string to double, accepting d or D as the
// exponent letter, and string to int.
#ifndef NB_ATOF_H
#define NB_ATOF_H

// atof's rules (unreadable text gives 0), with the first 'd' -- or, when
// there is none, the first 'D' -- read as 'e'. Not reentrant: strings
// shorter than 256 characters go through one static work buffer.
double Nb_Atof(const char* text);

// Nb_Atof's reading into *value, true only when the whole text (but for
// blanks around it) is the number: for callers that must refuse "abc" or
// "1x" instead of reading 0 or 1.
bool Nb_AtofStrict(const char* text, double* value);

// atoi's reading (blanks, sign, digits, the rest ignored, 0 without
// digits), but values beyond int saturate instead of being undefined.
int Nb_Atoi(const char* text);

#endif
