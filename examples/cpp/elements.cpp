// elements.cpp -- one classical Preisach model per element of a chain, as
// a finite-element or circuit code would hold them: each element sees its
// own field and keeps its own history.
//
//   elements ?count? ?steps?
//
// prints, per step, the applied field of the first element and the mean
// irreversible magnetisation of the chain ("%.17g").
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <korva/hym_models.h>

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 8;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 40;
    if (count < 1 || steps < 1) {
        std::fprintf(stderr, "usage: elements ?count? ?steps? (both at least 1)\n");
        return 2;
    }
    // The parameters of "hym_scalar New m cpm"; the checks are the commands'.
    const hym_Parameters parameters = Hym_DefaultParameters("cpm");
    Hym_SetTraces(false);
    std::vector<std::unique_ptr<hym_ScalarPreisach>> chain;
    for (int e = 0; e < count; ++e) {
        std::string message;
        chain.push_back(Hym_MakeModel("cpm", parameters, &message));
        if (!chain.back()) {
            std::fprintf(stderr, "elements: %s\n", message.empty() ? "out of memory" : message.c_str());
            return 1;
        }
    }
    for (int step = 0; step < steps; ++step) {
        // A decaying oscillation whose amplitude falls along the chain.
        const double drive = 180.0 * std::sin(0.3 * step) * std::exp(-0.02 * step);
        double sum = 0.0;
        for (int e = 0; e < count; ++e) {
            chain[e]->ApplyH(drive * (1.0 - 0.5 * e / count));
            sum += chain[e]->GetIrrM();
        }
        std::printf("%.17g %.17g\n", drive, sum / count);
    }
    return 0;
}
