// nb_util.cpp -- Nb_CosSinDeg, Nb_StrCaseCmp, Nb_TranslateFileName, Nb_FOpen.
#include "nb_util.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <utility>

#include "kc_init.h"
#include "kc_scratch.h"
#include "nb_dstring.h"

namespace {

const double kRadiansPerDegree = 0.017453292519943295;

// Largest angle whose whole degrees fit the 32-bit reduction.
const double kMaxWholeDegrees = 2147483647.0;

} // namespace

void Nb_CosSinDeg(double angle, double& cosine, double& sine)
{
    if (!std::isfinite(angle)) {
        cosine = sine = std::nan("");
        return;
    }
    double sign = 1.0;
    if (angle < 0.0) {
        sign = -1.0;
        angle = -angle;
    }
    // fmod is exact, so taking whole turns off first loses nothing and keeps
    // the whole degrees in 32 bits.
    if (angle >= kMaxWholeDegrees) {
        angle = std::fmod(angle, 360.0);
    }
    std::int32_t whole = static_cast<std::int32_t>(std::floor(angle));
    const double fraction = angle - whole;
    whole %= 360;
    const int quadrant = whole >= 270 ? 4 : whole >= 180 ? 3 : whole >= 90 ? 2 : 1;

    double phi = (whole % 90) + fraction;
    bool swap = false;
    if (phi > 45.0) {
        phi = 90.0 - phi;
        swap = true;
    }
    if (quadrant == 2 || quadrant == 4) {
        swap = !swap;
    }

    double c = 1.0;
    double n = 0.0;
    if (phi != 0.0) {
        c = std::cos(phi * kRadiansPerDegree);
        n = std::sin(phi * kRadiansPerDegree);
    }
    if (swap) {
        std::swap(c, n);
    }
    if (quadrant == 2 || quadrant == 3) {
        c = -c;
    }
    if (quadrant == 3 || quadrant == 4) {
        n = -n;
    }
    cosine = c;
    sine = sign * n;
}

int Nb_StrCaseCmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // tolower is defined only for unsigned char values; the fold is
        // then compared as signed characters.
        const signed char ca =
            static_cast<signed char>(std::tolower(static_cast<unsigned char>(*a)));
        const signed char cb =
            static_cast<signed char>(std::tolower(static_cast<unsigned char>(*b)));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == '\0') {
            return 0;
        }
    }
}

void Nb_TranslateFileName(Tcl_Interp* interp, Nb_DString& name)
{
    if (interp == nullptr) {
        interp = Kc_GlobalInterpreter();
        if (interp == nullptr) {
            return;
        }
    }
    Kc_AutoBuf original(name.GetStr());
    Tcl_DString native;
    Tcl_DStringInit(&native);
    const char* translated = Tcl_TranslateFileName(interp, original, &native);
    if (translated != nullptr) {
        name.Dup(translated);
    }
    // Safe on the initialised string when the translation gave nothing.
    Tcl_DStringFree(&native);
}

void Nb_TranslateFileName(Nb_DString& name) { Nb_TranslateFileName(nullptr, name); }

std::FILE* Nb_FOpen(const char* name, const char* mode)
{
    Nb_DString path(name);
    Nb_TranslateFileName(path);
    return std::fopen(path.GetStr(), mode);
}
