// hym_datafile.h -- reading and writing measured or computed curves as
// text files.
//
// The format is what numpy.loadtxt and gnuplot read and what the studies
// package writes: numbers in whitespace-separated columns, one row a line;
// lines whose first non-blank character is '#' are comments (the last one
// before the first row with one word per column names the columns); one or
// more blank lines end a block. Every row of a file has the same number of
// columns. A name ending in .csv is read and written as comma-separated
// fields instead, its first row naming the columns. Reading takes a UTF-8
// byte-order mark, CRLF line ends and the Fortran exponent "1.5D3".
//
// Nothing here calls the interpreter: the fitting code and other C++
// programs read and write data with it too.
//
//   hym_DataTable table;
//   hym_DataError error;
//   if (!Hym_ReadDataFile("loop.dat", table, error)) {
//       std::cerr << error.Message() << '\n';  // data file "loop.dat", line 7: ...
//   }
//   for (const hym_DataBlock& block : table.blocks)
//       for (std::size_t r = 0; r < block.Rows(); ++r)
//           use(block.At(r, 0), block.At(r, 1), block.lines[r]);
//
//   hym_DataWriter out;   // all or nothing: a new file renamed when complete
//   if (!out.Open("fit.dat", "fit.dat", {{"H", "M"}, "Oe; emu", "fitted"}, error) ||
//       !out.Append(rows.data(), rows.size() / 2, "") || !out.Commit(error)) ...
#ifndef HYM_DATAFILE_H
#define HYM_DATAFILE_H

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <vector>

// What went wrong, and where.
struct hym_DataError {
    std::string file;
    long line = 0;        // 1-based source line; 0 when the file as a whole is meant
    std::string problem;  // what was expected and what was found

    // data file "<file>", line <line>: <problem>   (", line <line>" left out for 0)
    std::string Message() const;
};

// One block of rows: the rows between blank lines.
struct hym_DataBlock {
    int width = 0;               // numbers per row
    std::vector<double> values;  // row after row
    std::vector<long> lines;     // the source line of each row

    std::size_t Rows() const { return lines.size(); }
    double At(std::size_t row, int column) const { return values[row * width + column]; }
};

// A reading the instrument took for itself: the moment at the calibration
// field before each reversal curve, kept apart from the curves.
struct hym_Reading {
    double h = 0;
    double m = 0;
    long line = 0;
};

struct hym_DataTable {
    std::string file;
    std::string format;                // "columns", "csv", "micromag-forc" or "micromag-loop"
    int width = 0;                     // numbers per row, the same in every block
    std::vector<std::string> columns;  // names from the header line; empty when it has none
    std::vector<hym_DataBlock> blocks; // never empty after a successful read
    // Units from an instrument's header ("Oe" and "emu", "T" and "Am²");
    // empty when the file does not say.
    std::string fieldUnit, momentUnit;
    // Of a FORC export: block i is curve i, calibration[before[i]] the
    // calibration reading taken just before it (-1: none).
    std::vector<hym_Reading> calibration;
    std::vector<int> before;
};

enum class hym_DataFormat {
    automatic,  // by content and name: an instrument's export by its first
                // line, .csv as CSV, anything else whitespace columns
    columns,
    csv,
    micromag,   // the "MicroMag 2900/3900 Data File" FORC and loop exports
};

// The formats, by the names the commands take, and what each does.
struct hym_FormatInfo {
    const char* name;
    hym_DataFormat format;
    bool reads, writes;
    const char* description;
};
extern const hym_FormatInfo hym_formats[];
extern const std::size_t hym_formatCount;
// The format of a name in hym_formats; false for an unknown one.
bool Hym_FormatNamed(const std::string& name, hym_DataFormat& format);

struct hym_DataOptions {
    // Columns (0-based) that may hold "nan": the undefined values of a
    // computed FORC diagram. Everywhere else only finite numbers are data.
    std::vector<int> nanColumns;
    hym_DataFormat format = hym_DataFormat::automatic;
    // Called every 65,536 lines with the part of the file read (0 to 1; NaN
    // when the size is unknown); false stops the reading, which then fails
    // with "interrupted".
    std::function<bool(double)> progress;
    double size = 0;  // bytes; Hym_ReadDataFile sets it
};

// Read the file at path into table. On failure the table is left empty,
// error says what and where, and false is returned.
bool Hym_ReadDataFile(const std::string& path, hym_DataTable& table, hym_DataError& error,
                      const hym_DataOptions& options = hym_DataOptions());

// The same for a path resolved by the caller (an interpreter's file
// name, say); name is what the messages give.
bool Hym_ReadDataFile(const std::filesystem::path& path, const std::string& name,
                      hym_DataTable& table, hym_DataError& error,
                      const hym_DataOptions& options = hym_DataOptions());

// The same from a stream; name is the file name the messages give.
bool Hym_ReadData(std::istream& in, const std::string& name, hym_DataTable& table,
                  hym_DataError& error, const hym_DataOptions& options = hym_DataOptions());

// What is done to measured data after reading, in this order.
enum class hym_Drift {
    none,
    scale,   // each moment times calibration[0] / the calibration moment at its time
    offset,  // each moment plus calibration[0] - the calibration moment at its time
};

struct hym_Corrections {
    // Of a FORC export with calibration readings; elsewhere there is nothing
    // to correct. The calibration moment at a reading is interpolated
    // linearly, by the reading's place in its curve, between the
    // calibration readings before and after the curve.
    hym_Drift drift = hym_Drift::scale;
    bool dropFirst = false;  // each curve's first reading, the reversal point itself
    // Units to convert to: "Oe", "mT", "T" or "A/m"; "emu" or "Am²" ("Am2").
    // Empty: as read. Converting needs the file to say its units.
    std::string fieldUnit, momentUnit;
    // M -= slope * H (a paramagnetic or diamagnetic high-field slope, in
    // the units after conversion); autoSlope fits it to the readings at
    // fields of at least 70 % of the highest.
    double slope = 0;
    bool autoSlope = false;
    // M /= per (a mass or volume); perUnit is appended to the moment unit.
    double per = 1;
    std::string perUnit;
};

// Applies corrections to table (the last column is the moment, the one
// before it the field). Fails naming what cannot be done.
bool Hym_CorrectData(hym_DataTable& table, const hym_Corrections& corrections,
                     hym_DataError& error);

// The factor that converts a value in unit from to unit to (both field
// units or both moment units); false when they are not.
bool Hym_UnitFactor(const std::string& from, const std::string& to, double& factor);

// One first-order reversal curve: from the reversal field hr up along h.
struct hym_ForcCurve {
    double hr = 0;
    std::vector<double> h;
    std::vector<double> m;
    long line = 0;  // source line of its first point, 0 when not read from a file
};

// The reversal curves of a table of three columns Hr H M (a new curve
// wherever Hr changes or a block ends) or two columns H M (one block per
// curve, its first field the reversal field). Fails on any other width
// and on fewer than minCurves curves, naming the line.
// In a file that is not an instrument's export, curves of one reading all
// at one field are most likely calibration readings: warning then says so,
// naming them.
bool Hym_ForcCurvesOf(const hym_DataTable& table, std::vector<hym_ForcCurve>& curves,
                      hym_DataError& error, std::size_t minCurves = 3,
                      std::string* warning = nullptr);

// A word of a file or a script quoted for a message: cut to a readable
// length, control characters (NUL among them) shown as \xNN.
std::string Hym_QuotedText(const std::string& text);

// The text of value as printf's "%.17g" gives it, every NaN as "nan".
// Writes at most 32 characters at out and returns the end.
char* Hym_DataNumber(char* out, double value);

// What the header of a written file holds.
struct hym_DataLayout {
    std::vector<std::string> columns;  // one name a column
    std::string units;                 // "# units:" line; none when empty
    std::string comment;               // "# " lines above it, one per line of text
    hym_DataFormat format = hym_DataFormat::automatic;  // automatic: by the target's name
};

// table as an instrument's export (the "MicroMag 2900/3900 Data File"
// format, header in the newer section style, CRLF line ends, the line
// that ends the file): a FORC export when table.width is 3 (Hr H M, one
// curve a block, each curve's first reading at its Hr, as the format has
// no Hr column), a loop export when it is 2 (H M, one branch a block).
// The units must be an instrument's: Oe and emu (cgs), T and Am² (Hybrid
// SI) or A/m and Am² (SI). The calibration readings go each before the
// curve table.before names, or, when before is empty, one before every
// curve and any one left over after the last; all at one field within
// 0.1 %. Numbers are written as "%.17g" gives them, signed: every digit
// reads back. All or nothing, as hym_DataWriter.
bool Hym_WriteMicroMag(const std::filesystem::path& target, const std::string& name,
                       const hym_DataTable& table, hym_DataError& error);

// A data file written all or nothing: rows go to a new file of a unique
// name beside the target, created exclusively (nothing there is followed
// or overwritten), which Commit renames onto the target with the target's
// permissions. A target that is a directory, or one that exists but may
// not be written, is refused by Open; anything not committed is removed.
class hym_DataWriter {
public:
    hym_DataWriter() = default;
    hym_DataWriter(const hym_DataWriter&) = delete;
    hym_DataWriter& operator=(const hym_DataWriter&) = delete;
    ~hym_DataWriter() { Abandon(); }

    bool Open(const std::filesystem::path& target, const std::string& name,
              const hym_DataLayout& layout, hym_DataError& error);
    // rows rows of as many values as there are columns, as a block of its
    // own: a blank line before it unless it is the first, then the label
    // as a comment (whitespace columns only). No rows with a label is a
    // comment alone.
    void Append(const double* values, std::size_t rows, const std::string& label);
    // Renames the complete file onto the target, or onto other when it
    // is given (an interrupted study's partial result, say).
    bool Commit(hym_DataError& error, const std::filesystem::path* other = nullptr,
                const std::string& otherName = std::string());
    void Abandon();

    bool IsOpen() const { return file != nullptr; }
    int Width() const { return static_cast<int>(columns); }
    const std::filesystem::path& TemporaryPath() const { return temporary; }

private:
    friend bool Hym_WriteMicroMag(const std::filesystem::path&, const std::string&,
                                  const hym_DataTable&, hym_DataError&);
    // The new file beside the target, nothing in it yet.
    bool Create(const std::filesystem::path& target, const std::string& name,
                hym_DataError& error);
    void Put(const char* text, std::size_t size);

    std::FILE* file = nullptr;
    std::filesystem::path target;
    std::filesystem::path temporary;
    std::string name;
    bool csv = false;
    bool failed = false;  // a write failed: Commit reports it
    int failure = 0;      // its errno
    std::size_t columns = 0;
    std::size_t blocks = 0;
    std::string buffer;
};

// The rows Hr H Hc Hu rho of a FORC diagram on the grid hr0 + i dhr
// (i < nhr), h0 + j dh (j < nh) over its domain H >= Hr, one block per Hr
// (rho row after row, nhr rows of nh values); Hc = (H - Hr)/2, Hu = (H + Hr)/2.
std::vector<hym_DataBlock> Hym_DiagramBlocks(double hr0, double dhr, int nhr, double h0,
                                             double dh, int nh, const std::vector<double>& rho,
                                             const std::vector<double>* rhoErr = nullptr);

// Called after each block written with the rows written and the rows in
// all; false stops the writing, which then fails with "interrupted" and
// leaves nothing.
using hym_WriteProgress = std::function<bool(std::size_t done, std::size_t rows)>;

// A whole file of blocks (labels may be empty, or fewer than blocks).
bool Hym_WriteDataFile(const std::filesystem::path& target, const std::string& name,
                       const hym_DataLayout& layout, const std::vector<hym_DataBlock>& blocks,
                       const std::vector<std::string>& labels, hym_DataError& error,
                       const hym_WriteProgress& progress = hym_WriteProgress());

#endif
