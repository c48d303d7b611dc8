// nb_unifrand.cpp -- Nb_UnifRand and its generator.
#include "nb_unifrand.h"

#include <cstdint>
#include <cstdlib>

#include <tcl.h>

#include "kc_cmd.h"
#include "kc_state.h"
#include "kc_scratch.h"

namespace {

const char kClockScript[] = "clock clicks";

// The first values after seeding follow the seed too closely.
const int kDiscardedDraws = 100;
const std::uint32_t kMaxDraw = 32767;

std::uint32_t state = 0;
bool needsSeeding = true;

// Bits 16 to 30 of the next state: 0 to 32767.
std::uint32_t Draw()
{
    state = state * 214013u + 2531011u;
    return (state >> 16) & kMaxDraw;
}

unsigned int ClockSeed()
{
    Tcl_Interp* interp = Kc_GlobalInterpreter();
    if (interp == nullptr) {
        return 0;
    }
    // A failed evaluation leaves a non-numeric result, which reads as 0.
    // The caller may be in the middle of a command: its result survives.
    Kc_AutoBuf script(kClockScript);
    unsigned int seed = 0;
    Kc_EvalKeepingState(interp, script, 0, [&seed](int, const char* text) {
        // strtol reads as atol does but stays defined past the range of long.
        seed = static_cast<unsigned int>(std::strtol(text, nullptr, 10));
    });
    return seed;
}

} // namespace

double Nb_UnifRand(unsigned int seed)
{
    if (seed != 0 || needsSeeding) {
        if (seed == 0) {
            seed = ClockSeed();
        }
        state = seed;
        for (int i = 0; i < kDiscardedDraws; ++i) {
            Draw();
        }
        needsSeeding = false;
    }
    return static_cast<double>(Draw()) / kMaxDraw;
}
