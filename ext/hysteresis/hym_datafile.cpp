// hym_datafile.cpp -- whitespace columns with '#' comments and blank-line
// blocks, read strictly: a row that is not all finite numbers is an error
// that names its line, never a silently shortened curve.
#include "hym_datafile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

const char kBlanks[] = " \t\r\f\v";

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string::size_type pos = text.find_first_not_of(kBlanks);
    while (pos != std::string::npos) {
        std::string::size_type end = text.find_first_of(kBlanks, pos);
        words.push_back(text.substr(pos, end == std::string::npos ? end : end - pos));
        pos = text.find_first_not_of(kBlanks, end);
    }
    return words;
}

enum class Number { ok, notNumber, outOfRange };

// The whole word as a number; "nan" and "inf" are read too, so that the
// caller can say what is wrong with them.
Number ParseNumber(const std::string& word, double& value)
{
    const char* first = word.data();
    const char* last = first + word.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') {
            return Number::notNumber;
        }
    }
    std::from_chars_result r = std::from_chars(first, last, value);
    if (r.ptr != last) {
        return Number::notNumber;
    }
    if (r.ec == std::errc::result_out_of_range) {
        // Below the smallest subnormal it is 0 to every digit that matters.
        return std::fabs(std::strtod(word.c_str(), nullptr)) < 1 ? (value = 0, Number::ok)
                                                                  : Number::outOfRange;
    }
    return r.ec == std::errc() ? Number::ok : Number::notNumber;
}

bool Fail(hym_DataError& error, const std::string& file, long line, const std::string& problem)
{
    error.file = file;
    error.line = line;
    error.problem = problem;
    return false;
}

std::string Quoted(const std::string& word)
{
    return "\"" + word + "\"";
}

}  // namespace

std::string hym_DataError::Message() const
{
    std::ostringstream text;
    text << "data file " << Quoted(file);
    if (line > 0) {
        text << ", line " << line;
    }
    text << ": " << problem;
    return text.str();
}

bool Hym_ReadData(std::istream& in, const std::string& name, hym_DataTable& table,
                  hym_DataError& error, const hym_DataOptions& options)
{
    hym_DataTable result;
    result.file = name;
    std::string text;
    std::vector<std::string> comments;  // those before the first row
    long lineNo = 0;
    long widthLine = 0;  // the first row, which sets the width
    bool inBlock = false;
    while (std::getline(in, text)) {
        ++lineNo;
        std::string::size_type first = text.find_first_not_of(kBlanks);
        if (first == std::string::npos) {
            inBlock = false;
            continue;
        }
        if (text[first] == '#') {
            if (result.blocks.empty()) {
                comments.push_back(text.substr(first + 1));
            }
            continue;
        }
        std::vector<std::string> words = Words(text);
        const int width = static_cast<int>(words.size());
        if (result.width == 0) {
            result.width = width;
            widthLine = lineNo;
            // The header is the last comment with one word per column: a
            // label of the first curve may follow it.
            for (auto c = comments.rbegin(); c != comments.rend(); ++c) {
                std::vector<std::string> names = Words(*c);
                if (static_cast<int>(names.size()) == width) {
                    result.columns = names;
                    break;
                }
            }
        } else if (width != result.width) {
            std::ostringstream problem;
            problem << "expected " << result.width << " columns, as on line " << widthLine
                    << ", but got " << width;
            return Fail(error, name, lineNo, problem.str());
        }
        if (!inBlock) {
            result.blocks.emplace_back();
            result.blocks.back().width = width;
            inBlock = true;
        }
        hym_DataBlock& block = result.blocks.back();
        for (int column = 0; column < width; ++column) {
            double value;
            const std::string& word = words[column];
            std::ostringstream problem;
            const Number parsed = ParseNumber(word, value);
            if (parsed == Number::notNumber) {
                problem << "expected a number in column " << column + 1 << " but got "
                        << Quoted(word);
                return Fail(error, name, lineNo, problem.str());
            }
            const bool nanAllowed =
                std::find(options.nanColumns.begin(), options.nanColumns.end(), column) !=
                options.nanColumns.end();
            if (parsed == Number::outOfRange ||
                (!std::isfinite(value) && !(nanAllowed && std::isnan(value)))) {
                problem << "expected a finite number in column " << column + 1 << " but got "
                        << Quoted(word);
                return Fail(error, name, lineNo, problem.str());
            }
            block.values.push_back(value);
        }
        block.lines.push_back(lineNo);
    }
    if (in.bad()) {
        return Fail(error, name, lineNo, "the file could not be read to its end");
    }
    if (result.blocks.empty()) {
        return Fail(error, name, lineNo,
                    "expected rows of numbers in columns but found no data");
    }
    table = std::move(result);
    return true;
}

bool Hym_ReadDataFile(const std::string& path, hym_DataTable& table, hym_DataError& error,
                      const hym_DataOptions& options)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Fail(error, path, 0, "cannot be opened for reading");
    }
    return Hym_ReadData(in, path, table, error, options);
}

bool Hym_ForcCurvesOf(const hym_DataTable& table, std::vector<hym_ForcCurve>& curves,
                      hym_DataError& error, std::size_t minCurves)
{
    const long firstLine = table.blocks.empty() ? 0 : table.blocks.front().lines.front();
    if (table.width != 2 && table.width != 3) {
        std::ostringstream problem;
        problem << "expected 3 columns (Hr H M) or 2 columns (H M, one block per curve) but got "
                << table.width;
        return Fail(error, table.file, firstLine, problem.str());
    }
    std::vector<hym_ForcCurve> result;
    long lastLine = 0;
    for (const hym_DataBlock& block : table.blocks) {
        const int hColumn = table.width - 2;
        for (std::size_t r = 0; r < block.Rows(); ++r) {
            const double hr = table.width == 3 ? block.At(r, 0) : block.At(0, 0);
            // Three columns: a curve ends where Hr changes; two: where the block ends.
            if (r == 0 || hr != result.back().hr) {
                result.emplace_back();
                result.back().hr = hr;
                result.back().line = block.lines[r];
            }
            result.back().h.push_back(block.At(r, hColumn));
            result.back().m.push_back(block.At(r, hColumn + 1));
            lastLine = block.lines[r];
        }
    }
    if (result.size() < minCurves) {
        std::ostringstream problem;
        problem << "expected at least " << minCurves << " reversal curves but got "
                << result.size();
        if (table.width == 2) {
            problem << " (two columns: one block of H M rows per curve, blank lines between)";
        }
        return Fail(error, table.file, lastLine, problem.str());
    }
    curves = std::move(result);
    return true;
}
