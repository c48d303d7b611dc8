// hym_fit.h -- fitting a model's parameters to measured readings.
//
// The model runs over the data's own field history, and Ceres Solver's
// bounded Levenberg-Marquardt method finds the parameters for which ms
// times its total magnetisation comes closest to the readings in the
// least-squares sense. Nothing here calls the interpreter.
//
//   hym_DataTable table;  hym_DataError error;
//   if (Hym_ReadDataFile("loop.dat", table, error)) {
//       hym_FitSettings s;
//       s.model = "dok";
//       hym_FitResult r = Hym_Fit(Hym_FitDataOf(table), s);  // throws hym_FitError
//       if (!r.converged) { std::cerr << r.reason << '\n'; }
//   }
#ifndef HYM_FIT_H
#define HYM_FIT_H

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hym_registry.h"
#include "hym_scalar.h"

struct hym_DataTable;

// One stretch of readings in the order measured.
struct hym_FitCurve {
    enum class Start {
        Continue,            // where the previous curve left the model
        NegativeSaturation,  // the model as constructed
        PositiveSaturation   // after a field at +maxfield
    };
    Start start = Start::Continue;
    std::vector<double> lead;  // fields applied, unread, before the first reading
    std::vector<double> H;
    std::vector<double> M;
};

struct hym_FitData {
    std::string file;  // named in the messages
    long firstLine = 0, lastLine = 0;
    bool reversalCurves = false;
    std::vector<hym_FitCurve> curves;
};

// The history of a table read from a data file. Two columns H M, one block
// per branch: the blocks follow each other, and the model starts saturated
// on the side the first branch comes from. Three columns Hr H M: every
// curve starts at positive saturation and goes to Hr before its readings.
// Throws hym_FitError for any other table.
hym_FitData Hym_FitDataOf(const hym_DataTable& table);

// The parameters (hym_FitParameter of hym_registry.h) in the order of the results.
extern const char* const Hym_FitParameterNames[hym_FitParameterCount];
// -1 when name is none of them.
int Hym_FitParameterIndex(const std::string& name);
// Whether the model's descriptor lists the parameter; false for no model.
bool Hym_FitModelHas(const std::string& model, int parameter);

struct hym_FitSettings {
    std::string model = "cpm";  // a name of the registry
    hym_Integration integration = hym_Integration::Exact;
    double maxfield = 0;  // 0: four times the data's largest |H|
    double interval = 0;  // 0: the model's default
    // maxfield and interval as the user wrote them, for the messages.
    std::string maxfieldText, intervalText;
    int maxIterations = 200;

    struct Parameter {
        bool fit = true;        // false: held at start
        bool hasStart = false;  // false: taken from the data or the model's default
        double start = 0;
        bool hasLower = false, hasUpper = false;
        double lower = 0, upper = 0;
    };
    std::array<Parameter, hym_FitParameterCount> parameters;

    // Called after every iteration with its number, the cost (half the sum
    // of squared residuals) and the seconds since the start; false stops
    // the fit.
    std::function<bool(int, double, double)> progress;
};

struct hym_FitResult {
    std::string model;
    std::array<bool, hym_FitParameterCount> used{};    // the model has it (ms always)
    std::array<bool, hym_FitParameterCount> fitted{};  // fitted rather than held
    std::array<double, hym_FitParameterCount> start{};  // where the solver began
    std::array<double, hym_FitParameterCount> value{};
    std::array<double, hym_FitParameterCount> error{};  // 0 when held, inf when undetermined
    // sqrt(sigmai^2 + sigmak^2), which a major loop determines even where its
    // parts are not, and its standard error (0 with both held).
    bool hasSigma = false;
    double sigma = 0;
    double sigmaError = 0;
    double maxfield = 0;
    double interval = 0;
    hym_Integration integration = hym_Integration::Exact;
    double rms = 0;
    long points = 0;
    int curves = 0;
    int iterations = 0;
    double seconds = 0;
    double modelSeconds = 0;  // spent running the model
    bool converged = false;
    std::string reason;
    std::vector<double> fittedM;  // ms times the model's magnetisation at every reading
};

// Data that cannot be fitted and settings that make no sense: the message
// names the file, the lines where that helps, and the problem.
class hym_FitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fit, on the caller's thread but for the shifted runs of the model that
// the derivatives need, which run on threads of their own (each with its
// own model); the progress callback is called on the caller's thread.
hym_FitResult Hym_Fit(const hym_FitData& data, const hym_FitSettings& settings);

#endif
