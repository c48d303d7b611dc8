// hym_datafile.h -- reading measured or computed curves from text files.
//
// The format is what numpy.loadtxt and gnuplot read and what the studies
// package writes: numbers in whitespace-separated columns, one row a line;
// lines whose first non-blank character is '#' are comments (the last one
// before the first row with one word per column names the columns); one or
// more blank lines end a block. Every row of a file has the same number of columns.
//
// Nothing here calls the interpreter: the fitting code and other C++
// programs read data with it too.
//
//   hym_DataTable table;
//   hym_DataError error;
//   if (!Hym_ReadDataFile("loop.dat", table, error)) {
//       std::cerr << error.Message() << '\n';  // data file "loop.dat", line 7: ...
//   }
//   for (const hym_DataBlock& block : table.blocks)
//       for (std::size_t r = 0; r < block.Rows(); ++r)
//           use(block.At(r, 0), block.At(r, 1), block.lines[r]);
#ifndef HYM_DATAFILE_H
#define HYM_DATAFILE_H

#include <cstddef>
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

struct hym_DataTable {
    std::string file;
    int width = 0;                     // numbers per row, the same in every block
    std::vector<std::string> columns;  // names from the header line; empty when it has none
    std::vector<hym_DataBlock> blocks; // never empty after a successful read
};

struct hym_DataOptions {
    // Columns (0-based) that may hold "nan": the undefined values of a
    // computed FORC diagram. Everywhere else only finite numbers are data.
    std::vector<int> nanColumns;
};

// Read the file at path into table. On failure the table is left empty,
// error says what and where, and false is returned.
bool Hym_ReadDataFile(const std::string& path, hym_DataTable& table, hym_DataError& error,
                      const hym_DataOptions& options = hym_DataOptions());

// The same from a stream; name is the file name the messages give.
bool Hym_ReadData(std::istream& in, const std::string& name, hym_DataTable& table,
                  hym_DataError& error, const hym_DataOptions& options = hym_DataOptions());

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
bool Hym_ForcCurvesOf(const hym_DataTable& table, std::vector<hym_ForcCurve>& curves,
                      hym_DataError& error, std::size_t minCurves = 3);

#endif
