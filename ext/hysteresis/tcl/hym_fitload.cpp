// hym_fitload.cpp -- Hym_FitDataOf and Hym_Fit through the solver library,
// loaded on their first call: beside the loadable packages' library, or for
// the program in the same place below lib/ beside its bin/.
#include <string>

#include "hym_fitsolver.h"
#include "kc_platform.h"

namespace {

const hym_FitSolver& Load()
{
    char self[4096];
    if (Kcp_LibraryPathOf(reinterpret_cast<const void*>(&Load), self, sizeof self) < 0) {
        throw hym_FitError("cannot load the fitting library: the program's own file is unknown");
    }
    std::string dir(self);
    dir.erase(dir.rfind('/') + 1);
    std::string reasons;
    for (const char* relative : {KORVA_FIT_SOLVER_BESIDE, KORVA_FIT_SOLVER_FROM_BIN}) {
        const std::string path = dir + relative;
        char why[1024] = "";
        if (void* library = Kcp_OpenLibrary(path.c_str(), why, sizeof why)) {
            auto entry = reinterpret_cast<const hym_FitSolver* (*)()>(
                Kcp_LibrarySymbol(library, HYM_FIT_SOLVER_ENTRY));
            if (entry != nullptr) {
                return *entry();
            }
            reasons += "\n" + path + ": no " HYM_FIT_SOLVER_ENTRY;
        } else {
            reasons += std::string("\n") + why;
        }
    }
    throw hym_FitError("cannot load the fitting library:" + reasons);
}

// A failed load is tried again on the next call, as a static's
// initialisation that throws is.
const hym_FitSolver& Solver()
{
    static const hym_FitSolver& solver = Load();
    return solver;
}

}  // namespace

hym_FitData Hym_FitDataOf(const hym_DataTable& table) { return Solver().dataOf(table); }

hym_FitResult Hym_Fit(const hym_FitData& data, const hym_FitSettings& settings)
{
    return Solver().fit(data, settings);
}
