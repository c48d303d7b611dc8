// hym_datafile.cpp -- whitespace columns with '#' comments and blank-line
// blocks, or CSV, read strictly: a row that is not all finite numbers is an
// error that names its line, never a silently shortened curve. Written all
// or nothing, through a new file renamed when complete.
#include "hym_datafile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>

#include "kc_newfile.h"

namespace {

const char kBlanks[] = " \t\r\f\v";
const char kByteOrderMark[] = "\xEF\xBB\xBF";
// Longer words are cut in messages: a whole line of a broken file says
// nothing more than its start.
const std::size_t kQuotedMax = 60;

// The words of text: split at blanks, or CSV fields (quoted with '"',
// doubled inside; trimmed, spaces inside a name become '_', an empty field
// a word that is no number).
void Words(const std::string& text, bool csv, std::vector<std::string>& words)
{
    words.clear();
    if (!csv) {
        std::string::size_type pos = text.find_first_not_of(kBlanks);
        while (pos != std::string::npos) {
            std::string::size_type end = text.find_first_of(kBlanks, pos);
            words.push_back(text.substr(pos, end == std::string::npos ? end : end - pos));
            pos = text.find_first_not_of(kBlanks, end);
        }
        return;
    }
    std::string field;
    bool quoted = false;
    auto finish = [&]() {
        const std::string::size_type first = field.find_first_not_of(kBlanks);
        if (first == std::string::npos) {
            words.emplace_back("(empty)");
        } else {
            std::string word = field.substr(first, field.find_last_not_of(kBlanks) - first + 1);
            std::replace(word.begin(), word.end(), ' ', '_');
            words.push_back(std::move(word));
        }
        field.clear();
    };
    for (std::string::size_type k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (k + 1 < text.size() && text[k + 1] == '"') {
                field += '"';
                ++k;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            finish();
        } else {
            field += c;
        }
    }
    finish();
}

// The words of text split at blanks, as views into it: no copy a word.
void Views(const std::string& text, std::vector<std::string_view>& views)
{
    views.clear();
    const char* p = text.data();
    const char* end = p + text.size();
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    };
    while (p != end) {
        while (p != end && blank(*p)) {
            ++p;
        }
        const char* start = p;
        while (p != end && !blank(*p)) {
            ++p;
        }
        if (p != start) {
            views.emplace_back(start, static_cast<std::size_t>(p - start));
        }
    }
}

// The fields of a CSV line as views into it, trimmed; false when a field
// is quoted, empty or holds a blank, which only Words gives as read.
bool CsvViews(const std::string& text, std::vector<std::string_view>& views)
{
    views.clear();
    if (text.find('"') != std::string::npos) {
        return false;
    }
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    };
    const char* p = text.data();
    const char* end = p + text.size();
    for (;;) {
        const char* comma = std::find(p, end, ',');
        const char* first = p;
        const char* last = comma;
        while (first != last && blank(*first)) {
            ++first;
        }
        while (last != first && blank(last[-1])) {
            --last;
        }
        if (first == last || std::find_if(first, last, blank) != last) {
            return false;
        }
        views.emplace_back(first, static_cast<std::size_t>(last - first));
        if (comma == end) {
            return true;
        }
        p = comma + 1;
    }
}

// Whether the line has a ';' outside quotes: a CSV of the European kind.
bool HasSemicolonField(const std::string& text)
{
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            return true;
        }
    }
    return false;
}

enum class Number { ok, notNumber, outOfRange };

// The whole word as a number; "nan" and "inf" are read too, so that the
// caller can say what is wrong with them. "1.5D3" is 1.5e3, as Fortran
// programs write it.
Number ParseNumber(std::string_view given, double& value)
{
    std::string fortran;
    std::string_view word = given;
    const std::string_view::size_type d = given.find_first_of("dD");
    if (d != std::string_view::npos && d > 0 &&
        (std::isdigit(static_cast<unsigned char>(given[d - 1])) || given[d - 1] == '.')) {
        fortran = std::string(given);
        fortran[d] = 'e';
        word = fortran;
    }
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
        return std::fabs(std::strtod(std::string(word).c_str(), nullptr)) < 1
                   ? (value = 0, Number::ok)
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

// The system's reason in the interpreter's words: "no such file or directory".
std::string Reason(int number)
{
    std::string text = std::strerror(number);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

bool IsCsvName(const std::string& name)
{
    if (name.size() < 4) {
        return false;
    }
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".csv";
}

bool IsCsv(hym_DataFormat format, const std::string& name)
{
    return format == hym_DataFormat::csv ||
           (format == hym_DataFormat::automatic && IsCsvName(name));
}

// A CSV field as it is written: quoted where it holds a separator, a quote
// or a line end.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Comment lines of text, one "# " line for each of its lines.
std::string CommentLines(const std::string& text)
{
    std::string lines;
    std::string::size_type pos = 0;
    for (;;) {
        const std::string::size_type end = text.find('\n', pos);
        lines += "# " + text.substr(pos, end == std::string::npos ? end : end - pos) + "\n";
        if (end == std::string::npos) {
            return lines;
        }
        pos = end + 1;
    }
}

}  // namespace

std::string Hym_QuotedText(const std::string& text)
{
    std::string::size_type size = text.size();
    bool cut = false;
    if (size > kQuotedMax) {
        size = kQuotedMax;
        // Not inside a UTF-8 character.
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
            --size;
        }
        cut = true;
    }
    std::string quoted = "\"";
    for (std::string::size_type k = 0; k < size; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            quoted += "\\x";
            quoted += hex[c >> 4];
            quoted += hex[c & 15];
        } else {
            quoted += static_cast<char>(c);
        }
    }
    quoted += cut ? "...\"" : "\"";
    if (cut) {
        quoted += " (" + std::to_string(text.size()) + " bytes)";
    }
    return quoted;
}

char* Hym_DataNumber(char* out, double value)
{
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    return std::to_chars(out, out + 32, value, std::chars_format::general, 17).ptr;
}

std::string hym_DataError::Message() const
{
    std::ostringstream text;
    text << "data file \"" << file << "\"";
    if (line > 0) {
        text << ", line " << line;
    }
    text << ": " << problem;
    return text.str();
}

namespace {

// Whether to go on after line lineNo, as options.progress says.
bool GoOn(const hym_DataOptions& options, std::istream& in, long lineNo)
{
    if (!options.progress || (lineNo & 0xFFFF) != 0) {
        return true;
    }
    const double at = static_cast<double>(in.tellg());
    return options.progress(options.size > 0 && at >= 0 ? std::min(at / options.size, 1.0)
                                                        : std::nan(""));
}

const char kInterrupted[] = "interrupted";

// Whitespace columns or CSV; text holds the first line, already read.
bool ReadColumns(std::istream& in, const std::string& name, std::string text, bool csv,
                 hym_DataTable& table, hym_DataError& error, const hym_DataOptions& options)
{
    hym_DataTable result;
    result.file = name;
    result.format = csv ? "csv" : "columns";
    std::vector<std::string> words;  // CSV fields, unquoted
    std::vector<std::string_view> views;
    std::vector<std::string> comments;  // those before the first row
    long lineNo = 0;
    long widthLine = 0;  // the first row, which sets the width
    bool inBlock = false;
    for (bool more = !text.empty() || !in.eof(); more; more = static_cast<bool>(std::getline(in, text))) {
        ++lineNo;
        if (!GoOn(options, in, lineNo)) {
            return Fail(error, name, lineNo, kInterrupted);
        }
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
        if (csv && HasSemicolonField(text)) {
            return Fail(error, name, lineNo,
                        "expected fields separated by \",\" but found \";\": a CSV file with "
                        "\";\" between fields and decimal commas is not read; write it with "
                        "\",\" between fields and \".\" in numbers");
        }
        if (csv) {
            if (!CsvViews(text, views)) {
                Words(text, true, words);
                views.assign(words.begin(), words.end());
            }
        } else {
            Views(text, views);
        }
        double probe;
        if (csv && result.blocks.empty() && ParseNumber(views[0], probe) != Number::ok) {
            // The header row: names, as a comment line of one word a column.
            std::string names;
            for (std::string_view w : views) {
                names += ' ';
                names += w;
            }
            comments.push_back(names);
            continue;
        }
        const int width = static_cast<int>(views.size());
        if (result.width == 0) {
            result.width = width;
            widthLine = lineNo;
            // The header is the last comment with one word per column: a
            // label of the first curve may follow it.
            std::vector<std::string> names;
            for (auto c = comments.rbegin(); c != comments.rend(); ++c) {
                Words(*c, false, names);
                if (static_cast<int>(names.size()) == width) {
                    result.columns = names;
                    break;
                }
            }
            comments.clear();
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
            const std::string_view word = views[column];
            const Number parsed = ParseNumber(word, value);
            if (parsed == Number::notNumber) {
                return Fail(error, name, lineNo,
                            "expected a number in column " + std::to_string(column + 1) +
                                " but got " + Hym_QuotedText(std::string(word)));
            }
            const bool nanAllowed =
                std::find(options.nanColumns.begin(), options.nanColumns.end(), column) !=
                options.nanColumns.end();
            if (parsed == Number::outOfRange ||
                (!std::isfinite(value) && !(nanAllowed && std::isnan(value)))) {
                return Fail(error, name, lineNo,
                            "expected a finite number in column " + std::to_string(column + 1) +
                                " but got " + Hym_QuotedText(std::string(word)));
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
    for (hym_DataBlock& block : result.blocks) {
        block.values.shrink_to_fit();
        block.lines.shrink_to_fit();
    }
    table = std::move(result);
    return true;
}


// ---- the instrument's exports ---------------------------------------------

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A header line without its blanks and the quotes the newer style puts
// around some lines.
std::string Trimmed(const std::string& line)
{
    const std::string::size_type first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return std::string();
    }
    std::string text = line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

bool IsMicroMagLine(const std::string& line)
{
    return Lower(Trimmed(line)).compare(0, 8, "micromag") == 0;
}

// "Am²" however the header spells it: UTF-8, Latin-1 or plain.
std::string UnitName(std::string unit)
{
    const std::string lower = Lower(unit);
    if (lower == "am\xb2" || lower == "am\xc2\xb2" || lower == "am2" || lower == "a m2" ||
        lower == "a\xb7m\xb2" || lower == "a\xc2\xb7m\xc2\xb2") {
        return "Am\xc2\xb2";
    }
    if (lower == "oe") return "Oe";
    if (lower == "emu") return "emu";
    if (lower == "t") return "T";
    if (lower == "mt") return "mT";
    if (lower == "a/m") return "A/m";
    return unit;
}

// One reading: two or more numbers separated by commas (and blanks), the
// first the field, the second the moment.
bool ReadingOf(const std::string& text, hym_Reading& reading)
{
    std::string::size_type pos = 0;
    double values[2];
    int count = 0;
    while (pos <= text.size() && count < 2) {
        std::string::size_type end = text.find(',', pos);
        std::string word = Trimmed(text.substr(pos, end == std::string::npos ? end : end - pos));
        if (ParseNumber(word, values[count]) != Number::ok || !std::isfinite(values[count])) {
            return false;
        }
        ++count;
        if (end == std::string::npos) {
            break;
        }
        pos = end + 1;
    }
    if (count < 2) {
        return false;
    }
    reading.h = values[0];
    reading.m = values[1];
    return true;
}

// The number after "key =" or "key:" in a header line that starts with key.
bool HeaderNumber(const std::string& line, const char* key, double& value)
{
    const std::string text = Trimmed(line);
    if (Lower(text).compare(0, std::strlen(key), key) != 0) {
        return false;
    }
    std::string::size_type at = text.find_first_of("=:", std::strlen(key));
    std::string rest = Trimmed(at == std::string::npos ? text.substr(std::strlen(key))
                                                      : text.substr(at + 1));
    rest = rest.substr(0, rest.find_first_of(kBlanks));
    return ParseNumber(rest, value) == Number::ok && std::isfinite(value);
}

bool ReadMicroMag(std::istream& in, const std::string& name, const std::string& first,
                  hym_DataTable& table, hym_DataError& error, const hym_DataOptions& options)
{
    hym_DataTable result;
    result.file = name;
    bool forc = false, loop = false;
    double hcal = std::nan("");
    std::vector<std::vector<hym_Reading>> blocks;
    bool inData = false, ended = false, inBlock = false;
    long lineNo = 1;
    std::string text = first;
    do {
        if (!GoOn(options, in, lineNo)) {
            return Fail(error, name, lineNo, kInterrupted);
        }
        const std::string line = Trimmed(text);
        const std::string lower = Lower(line);
        if (ended) {
            if (!line.empty()) {
                return Fail(error, name, lineNo,
                            "expected nothing after the line that ends the data but got " +
                                Hym_QuotedText(line));
            }
            continue;
        }
        if (line.empty()) {
            inBlock = false;
            continue;
        }
        hym_Reading reading;
        if ((line[0] == '+' || line[0] == '-' || std::isdigit(static_cast<unsigned char>(line[0]))) &&
            line.find(',') != std::string::npos && ReadingOf(line, reading)) {
            reading.line = lineNo;
            if (!inBlock) {
                blocks.emplace_back();
                inBlock = true;
            }
            blocks.back().push_back(reading);
            inData = true;
            continue;
        }
        if (lineNo > 1 && lower.compare(0, 8, "micromag") == 0 &&
            lower.find("ends") != std::string::npos) {
            ended = true;
            continue;
        }
        if (inData) {
            return Fail(error, name, lineNo,
                        "expected a reading as field,moment but got " + Hym_QuotedText(line));
        }
        // The header.
        if (lower.find("reversal") != std::string::npos || lower.find("forc") == 0) {
            forc = true;
        }
        if (lower.find("hysteresis") != std::string::npos) {
            loop = true;
        }
        double value;
        if (HeaderNumber(line, "hcal", value) || HeaderNumber(line, "calibration field", value)) {
            hcal = value;
        }
        if (lower.compare(0, 16, "units of measure") == 0) {
            const std::string::size_type at = line.find_first_of("=:");
            const std::string unit = Lower(Trimmed(at == std::string::npos ? line.substr(16)
                                                                           : line.substr(at + 1)));
            if (unit == "cgs") {
                result.fieldUnit = "Oe";
                result.momentUnit = "emu";
            } else if (unit == "hybrid si") {
                result.fieldUnit = "T";
                result.momentUnit = "Am\xc2\xb2";
            } else if (unit == "si") {
                result.fieldUnit = "A/m";
                result.momentUnit = "Am\xc2\xb2";
            } else {
                return Fail(error, name, lineNo,
                            "expected the units of measure cgs, Hybrid SI or SI but got " +
                                Hym_QuotedText(unit));
            }
        }
        // A line of units under the column names: "(T)  (Am²)".
        if (line[0] == '(') {
            std::vector<std::string> units;
            std::string::size_type open = line.find('(');
            while (open != std::string::npos) {
                const std::string::size_type close = line.find(')', open);
                if (close == std::string::npos) {
                    break;
                }
                units.push_back(UnitName(Trimmed(line.substr(open + 1, close - open - 1))));
                open = line.find('(', close);
            }
            if (units.size() >= 2) {
                result.fieldUnit = units[0];
                result.momentUnit = units[1];
            }
        }
    } while (++lineNo, std::getline(in, text));
    --lineNo;
    if (in.bad()) {
        return Fail(error, name, lineNo, "the file could not be read to its end");
    }
    if (blocks.empty()) {
        return Fail(error, name, lineNo, "expected readings as field,moment but found no data");
    }
    if (!ended) {
        return Fail(error, name, lineNo,
                    "expected the last line \"MicroMag 2900/3900 Data File ends\": the file "
                    "may be cut short");
    }
    if (!forc || loop) {
        result.format = "micromag-loop";
        result.width = 2;
        result.columns = {"H", "M"};
        for (const std::vector<hym_Reading>& readings : blocks) {
            hym_DataBlock block;
            block.width = 2;
            for (const hym_Reading& r : readings) {
                block.values.push_back(r.h);
                block.values.push_back(r.m);
                block.lines.push_back(r.line);
            }
            result.blocks.push_back(std::move(block));
        }
        table = std::move(result);
        return true;
    }
    // A calibration reading is one at the calibration field (the file's
    // first reading when the header does not say it), before a curve: alone
    // in its block, or at the top of the curve's block where the field then
    // falls to the reversal field.
    if (std::isnan(hcal)) {
        hcal = blocks.front().front().h;
    }
    const double tolerance = 1e-3 * std::max(std::fabs(hcal), 1e-300);
    auto atCalibration = [&](const hym_Reading& r) { return std::fabs(r.h - hcal) <= tolerance; };
    result.format = "micromag-forc";
    result.width = 3;
    result.columns = {"Hr", "H", "M"};
    bool lastWasCalibration = false;
    for (const std::vector<hym_Reading>& readings : blocks) {
        std::size_t start = 0;
        if (atCalibration(readings[0]) &&
            ((readings.size() == 1 && !lastWasCalibration) ||
             (readings.size() > 1 && readings[1].h < readings[0].h))) {
            result.calibration.push_back(readings[0]);
            start = 1;
            lastWasCalibration = true;
        }
        if (start == readings.size()) {
            continue;
        }
        hym_DataBlock block;
        block.width = 3;
        const double hr = readings[start].h;
        for (std::size_t k = start; k < readings.size(); ++k) {
            block.values.insert(block.values.end(), {hr, readings[k].h, readings[k].m});
            block.lines.push_back(readings[k].line);
        }
        result.blocks.push_back(std::move(block));
        result.before.push_back(lastWasCalibration || !result.calibration.empty()
                                    ? static_cast<int>(result.calibration.size()) - 1
                                    : -1);
        lastWasCalibration = false;
    }
    if (result.blocks.empty()) {
        return Fail(error, name, lineNo,
                    "expected reversal curves but found only calibration readings");
    }
    table = std::move(result);
    return true;
}

}  // namespace

bool Hym_ReadData(std::istream& in, const std::string& name, hym_DataTable& table,
                  hym_DataError& error, const hym_DataOptions& options)
{
    std::string first;
    if (!std::getline(in, first)) {
        first.clear();
    }
    if (first.compare(0, 3, kByteOrderMark) == 0) {
        first.erase(0, 3);
    }
    if (options.format == hym_DataFormat::micromag ||
        (options.format == hym_DataFormat::automatic && IsMicroMagLine(first))) {
        return ReadMicroMag(in, name, first, table, error, options);
    }
    return ReadColumns(in, name, first, IsCsv(options.format, name), table, error, options);
}

bool Hym_ReadDataFile(const std::filesystem::path& path, const std::string& name,
                      hym_DataTable& table, hym_DataError& error, const hym_DataOptions& options)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return Fail(error, name, 0, "cannot be opened for reading: it is a directory");
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int number = errno;
        return Fail(error, name, 0,
                    number != 0 ? "cannot be opened for reading: " + Reason(number)
                                : std::string("cannot be opened for reading"));
    }
    if (!options.progress) {
        return Hym_ReadData(in, name, table, error, options);
    }
    hym_DataOptions sized = options;
    sized.size = static_cast<double>(std::filesystem::file_size(path, ec));
    return Hym_ReadData(in, name, table, error, sized);
}

bool Hym_ReadDataFile(const std::string& path, hym_DataTable& table, hym_DataError& error,
                      const hym_DataOptions& options)
{
    return Hym_ReadDataFile(std::filesystem::path(path), path, table, error, options);
}

// ---- formats and corrections --------------------------------------------

const hym_FormatInfo hym_formats[] = {
    {"columns", hym_DataFormat::columns, true, true,
     "numbers in whitespace columns, '#' comments, blank lines between blocks"},
    {"csv", hym_DataFormat::csv, true, true, "comma-separated values, a header row of names"},
    {"micromag", hym_DataFormat::micromag, true, true,
     "the MicroMag 2900/3900 FORC and hysteresis-loop exports, both header styles"},
};
const std::size_t hym_formatCount = sizeof hym_formats / sizeof hym_formats[0];

bool Hym_FormatNamed(const std::string& name, hym_DataFormat& format)
{
    if (name == "automatic") {
        format = hym_DataFormat::automatic;
        return true;
    }
    for (std::size_t k = 0; k < hym_formatCount; ++k) {
        if (name == hym_formats[k].name) {
            format = hym_formats[k].format;
            return true;
        }
    }
    return false;
}

namespace {

// How many of the unit make one Oe, or one emu.
bool UnitsPerBase(const std::string& unit, bool& field, double& perBase)
{
    static const double kPi = 3.14159265358979323846;
    struct Unit {
        const char* name;
        bool field;
        double perBase;
    };
    static const Unit units[] = {
        {"Oe", true, 1},     {"mT", true, 0.1},     {"T", true, 1e-4},
        {"A/m", true, 1e3 / (4 * kPi)}, {"emu", false, 1}, {"Am\xc2\xb2", false, 1e-3},
    };
    const std::string name = UnitName(unit);
    for (const Unit& u : units) {
        if (name == u.name) {
            field = u.field;
            perBase = u.perBase;
            return true;
        }
    }
    return false;
}

}  // namespace

bool Hym_UnitFactor(const std::string& from, const std::string& to, double& factor)
{
    bool fromField, toField;
    double fromPer, toPer;
    if (!UnitsPerBase(from, fromField, fromPer) || !UnitsPerBase(to, toField, toPer) ||
        fromField != toField) {
        return false;
    }
    factor = UnitName(from) == UnitName(to) ? 1 : toPer / fromPer;
    return true;
}

bool Hym_CorrectData(hym_DataTable& table, const hym_Corrections& c, hym_DataError& error)
{
    const int width = table.width;
    const int mColumn = width - 1;
    const int hColumn = width - 2;
    const bool anything = (c.drift != hym_Drift::none && !table.calibration.empty()) ||
                          c.dropFirst || !c.fieldUnit.empty() || !c.momentUnit.empty() ||
                          c.slope != 0 || c.autoSlope || c.per != 1 || !c.perUnit.empty();
    if (!anything) {
        return true;
    }
    if (width < 2) {
        return Fail(error, table.file, 0, "expected columns of field and moment to correct");
    }
    if (c.drift != hym_Drift::none && !table.calibration.empty()) {
        const double reference = table.calibration.front().m;
        for (std::size_t b = 0; b < table.blocks.size(); ++b) {
            hym_DataBlock& block = table.blocks[b];
            const int a = std::max(table.before[b], 0);
            int after = a;
            for (std::size_t next = b + 1; next < table.blocks.size(); ++next) {
                if (table.before[next] > a) {
                    after = table.before[next];
                    break;
                }
            }
            if (after == a && a + 1 < static_cast<int>(table.calibration.size())) {
                after = a + 1;  // the last curve, with a reading after it
            }
            const double ca = table.calibration[a].m;
            const double cb = table.calibration[after].m;
            const std::size_t n = block.Rows();
            for (std::size_t k = 0; k < n; ++k) {
                const double t = static_cast<double>(k + 1) / static_cast<double>(n + 1);
                const double mc = ca + (cb - ca) * t;
                double& m = block.values[k * width + mColumn];
                if (c.drift == hym_Drift::scale) {
                    if (mc == 0) {
                        return Fail(error, table.file, table.calibration[a].line,
                                    "cannot scale by a calibration moment of 0: use -drift "
                                    "offset or none");
                    }
                    m *= reference / mc;
                } else {
                    m += reference - mc;
                }
            }
        }
    }
    if (c.dropFirst) {
        std::vector<hym_DataBlock> kept;
        std::vector<int> before;
        for (std::size_t b = 0; b < table.blocks.size(); ++b) {
            hym_DataBlock& block = table.blocks[b];
            if (block.Rows() <= 1) {
                continue;
            }
            block.values.erase(block.values.begin(), block.values.begin() + width);
            block.lines.erase(block.lines.begin());
            kept.push_back(std::move(block));
            if (b < table.before.size()) {
                before.push_back(table.before[b]);
            }
        }
        if (kept.empty()) {
            return Fail(error, table.file, 0,
                        "expected curves of two or more readings: without its first reading "
                        "no curve is left");
        }
        table.blocks = std::move(kept);
        table.before = std::move(before);
    }
    const std::pair<const std::string*, std::string*> conversions[] = {
        {&c.fieldUnit, &table.fieldUnit}, {&c.momentUnit, &table.momentUnit}};
    for (int which = 0; which < 2; ++which) {
        const std::string& to = *conversions[which].first;
        std::string& from = *conversions[which].second;
        if (to.empty()) {
            continue;
        }
        double factor;
        bool field;
        double per;
        if (!UnitsPerBase(to, field, per) || field != (which == 0)) {
            return Fail(error, table.file, 0,
                        std::string("expected ") +
                            (which == 0 ? "a field unit: Oe, mT, T or A/m"
                                        : "a moment unit: emu or Am2") +
                            " but got " + Hym_QuotedText(to));
        }
        if (from.empty()) {
            return Fail(error, table.file, 0,
                        "the file does not say its units, so they cannot be converted to " +
                            Hym_QuotedText(to));
        }
        if (!Hym_UnitFactor(from, to, factor)) {
            return Fail(error, table.file, 0,
                        "cannot convert " + Hym_QuotedText(from) + " to " + Hym_QuotedText(to));
        }
        for (hym_DataBlock& block : table.blocks) {
            for (std::size_t r = 0; r < block.Rows(); ++r) {
                for (int col = which == 0 ? 0 : mColumn; col < (which == 0 ? mColumn : width);
                     ++col) {
                    block.values[r * width + col] *= factor;
                }
            }
        }
        for (hym_Reading& reading : table.calibration) {
            (which == 0 ? reading.h : reading.m) *= factor;
        }
        from = UnitName(to);
    }
    double slope = c.slope;
    if (c.autoSlope) {
        double hmax = -HUGE_VAL;
        for (const hym_DataBlock& block : table.blocks) {
            for (std::size_t r = 0; r < block.Rows(); ++r) {
                hmax = std::max(hmax, block.At(r, hColumn));
            }
        }
        double n = 0, sh = 0, sm = 0, shh = 0, shm = 0;
        for (const hym_DataBlock& block : table.blocks) {
            for (std::size_t r = 0; r < block.Rows(); ++r) {
                const double h = block.At(r, hColumn);
                if (hmax > 0 && h >= 0.7 * hmax) {
                    const double m = block.At(r, mColumn);
                    n += 1;
                    sh += h;
                    sm += m;
                    shh += h * h;
                    shm += h * m;
                }
            }
        }
        const double denominator = n * shh - sh * sh;
        if (n < 2 || !(denominator > 0)) {
            return Fail(error, table.file, 0,
                        "expected readings at two or more fields of at least 70 % of the "
                        "highest field to fit the high-field slope");
        }
        slope = (n * shm - sh * sm) / denominator;
    }
    const bool normalise = c.per != 1 || !c.perUnit.empty();
    if (normalise && !(c.per > 0 && std::isfinite(c.per))) {
        return Fail(error, table.file, 0, "expected a mass or volume greater than 0 to divide by");
    }
    if (slope != 0 || normalise) {
        for (hym_DataBlock& block : table.blocks) {
            for (std::size_t r = 0; r < block.Rows(); ++r) {
                double& m = block.values[r * width + mColumn];
                m = (m - slope * block.At(r, hColumn)) / c.per;
            }
        }
        if (normalise && !table.momentUnit.empty() && !c.perUnit.empty()) {
            table.momentUnit += "/" + c.perUnit;
        }
    }
    return true;
}

bool Hym_ForcCurvesOf(const hym_DataTable& table, std::vector<hym_ForcCurve>& curves,
                      hym_DataError& error, std::size_t minCurves, std::string* warning)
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
    if (warning != nullptr) {
        warning->clear();
        // The curves of one reading at the field most of them share.
        std::vector<const hym_ForcCurve*> single;
        for (const hym_ForcCurve& curve : result) {
            if (curve.h.size() != 1) {
                continue;
            }
            std::vector<const hym_ForcCurve*> same;
            for (const hym_ForcCurve& other : result) {
                if (other.h.size() == 1 && other.h[0] == curve.h[0]) {
                    same.push_back(&other);
                }
            }
            if (same.size() > single.size()) {
                single = std::move(same);
            }
            if (single.size() * 2 > result.size()) {
                break;
            }
        }
        if (single.size() >= 2 && table.format.compare(0, 8, "micromag") != 0) {
            std::ostringstream text;
            char field[40];
            *Hym_DataNumber(field, single[0]->h[0]) = '\0';
            text << "data file \"" << table.file << "\": " << single.size()
                 << " curves of one reading each, all at the field " << field << " (lines";
            for (std::size_t k = 0; k < single.size() && k < 5; ++k) {
                text << (k > 0 ? ", " : " ") << single[k]->line;
            }
            text << (single.size() > 5 ? ", ...)" : ")")
                 << ", look like an instrument's calibration readings taken for curves: read "
                    "the instrument's own file, which keeps them apart";
            *warning = text.str();
        }
    }
    curves = std::move(result);
    return true;
}

// ---- writing ------------------------------------------------------------

bool hym_DataWriter::Create(const std::filesystem::path& targetPath,
                            const std::string& targetName, hym_DataError& error)
{
    Abandon();
    name = targetName;
    target = targetPath;
    const std::string cannot = "can't write \"" + name + "\": ";
    std::error_code ec;
    // Through a symbolic link to what it names, so that the link stays.
    for (int depth = 0; depth < 40 && std::filesystem::is_symlink(target, ec); ++depth) {
        const std::filesystem::path to = std::filesystem::read_symlink(target, ec);
        if (ec) {
            break;
        }
        target = to.is_absolute() ? to : target.parent_path() / to;
    }
    const std::filesystem::file_status status = std::filesystem::status(target, ec);
    const bool exists = std::filesystem::exists(status);
    if (std::filesystem::is_directory(status)) {
        return Fail(error, name, 0, cannot + "it is a directory");
    }
    if (exists) {
        // Refused as writing into it would be: a read-only file stays.
        const int number = Kcp_WriteAccess(target);
        if (number != 0) {
            return Fail(error, name, 0, cannot + Reason(number));
        }
    }
    std::filesystem::path directory = target.parent_path();
    std::random_device device;
    std::mt19937_64 random(device() ^ (static_cast<std::uint64_t>(device()) << 32));
    for (int attempt = 0; attempt < 100 && file == nullptr; ++attempt) {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string tail = "." + target.filename().string() + ".";
        for (int k = 0; k < 8; ++k) {
            tail += letters[random() % 36];
        }
        temporary = directory / (tail + ".part");
        errno = 0;
        file = Kcp_CreateNewFile(temporary);
        if (file == nullptr && errno != EEXIST) {
            break;
        }
    }
    if (file == nullptr) {
        const int number = errno != 0 ? errno : EEXIST;
        temporary.clear();
        return Fail(error, name, 0, cannot + Reason(number));
    }
    if (exists) {
        std::filesystem::permissions(temporary, status.permissions(),
                                     std::filesystem::perm_options::replace, ec);
    }
    failed = false;
    failure = 0;
    blocks = 0;
    return true;
}

bool hym_DataWriter::Open(const std::filesystem::path& targetPath, const std::string& targetName,
                          const hym_DataLayout& layout, hym_DataError& error)
{
    if (layout.format == hym_DataFormat::micromag) {
        Abandon();
        return Fail(error, targetName, 0,
                    "can't write \"" + targetName +
                        "\": an instrument's file is written whole, not block by block");
    }
    if (!Create(targetPath, targetName, error)) {
        return false;
    }
    csv = IsCsv(layout.format, name);
    columns = layout.columns.size();
    buffer.clear();
    std::string header;
    if (csv) {
        for (std::size_t c = 0; c < layout.columns.size(); ++c) {
            header += (c > 0 ? "," : "") + CsvField(layout.columns[c]);
        }
        header += "\n";
    } else {
        if (!layout.comment.empty()) {
            header += CommentLines(layout.comment);
        }
        if (!layout.units.empty()) {
            header += "# units: " + layout.units + "\n";
        }
        header += "#";
        for (const std::string& column : layout.columns) {
            header += " " + column;
        }
        header += "\n";
    }
    Put(header.data(), header.size());
    return true;
}

void hym_DataWriter::Put(const char* text, std::size_t size)
{
    if (!failed && std::fwrite(text, 1, size, file) != size) {
        failed = true;
        failure = errno;
    }
}

void hym_DataWriter::Append(const double* values, std::size_t rows, const std::string& label)
{
    if (file == nullptr) {
        return;
    }
    buffer.clear();
    if (blocks > 0) {
        buffer += '\n';
    }
    if (!label.empty() && !csv) {
        buffer += CommentLines(label);
    }
    const char separator = csv ? ',' : ' ';
    char number[40];
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) {
                buffer += separator;
            }
            buffer.append(number, Hym_DataNumber(number, values[r * columns + c]));
        }
        buffer += '\n';
        if (buffer.size() > (1u << 16)) {
            Put(buffer.data(), buffer.size());
            buffer.clear();
        }
    }
    Put(buffer.data(), buffer.size());
    ++blocks;
}

bool hym_DataWriter::Commit(hym_DataError& error, const std::filesystem::path* other,
                            const std::string& otherName)
{
    if (file == nullptr) {
        return Fail(error, name, 0, "can't write \"" + name + "\": it is not open");
    }
    if (std::fflush(file) != 0 && !failed) {
        failed = true;
        failure = errno;
    }
    if (std::fclose(file) != 0 && !failed) {
        failed = true;
        failure = errno;
    }
    file = nullptr;
    const std::string shown = other != nullptr ? otherName : name;
    if (failed) {
        const int number = failure;
        Abandon();
        return Fail(error, name, 0, "can't write \"" + name + "\": " + Reason(number));
    }
    std::error_code ec;
    std::filesystem::rename(temporary, other != nullptr ? *other : target, ec);
    if (ec) {
        Abandon();
        return Fail(error, shown, 0,
                    "can't write \"" + shown + "\": " + Reason(ec.value()));
    }
    temporary.clear();
    return true;
}

void hym_DataWriter::Abandon()
{
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temporary.empty()) {
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        temporary.clear();
    }
}

std::vector<hym_DataBlock> Hym_DiagramBlocks(double hr0, double dhr, int nhr, double h0,
                                             double dh, int nh, const std::vector<double>& rho,
                                             const std::vector<double>* rhoErr)
{
    std::vector<hym_DataBlock> blocks;
    const double slack = 1e-9 * std::max(dh, dhr);
    for (int i = 0; i < nhr; ++i) {
        const double hr = hr0 + i * dhr;
        hym_DataBlock block;
        block.width = rhoErr != nullptr ? 6 : 5;
        for (int j = 0; j < nh; ++j) {
            const double h = h0 + j * dh;
            if (h < hr - slack) {
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(i) * nh + j;
            block.values.insert(block.values.end(),
                                {hr, h, (h - hr) / 2.0, (h + hr) / 2.0, rho[at]});
            if (rhoErr != nullptr) {
                block.values.push_back((*rhoErr)[at]);
            }
            block.lines.push_back(0);
        }
        if (block.Rows() > 0) {
            blocks.push_back(std::move(block));
        }
    }
    return blocks;
}

bool Hym_WriteDataFile(const std::filesystem::path& target, const std::string& name,
                       const hym_DataLayout& layout, const std::vector<hym_DataBlock>& blocks,
                       const std::vector<std::string>& labels, hym_DataError& error,
                       const hym_WriteProgress& progress)
{
    hym_DataWriter writer;
    if (!writer.Open(target, name, layout, error)) {
        return false;
    }
    std::size_t rows = 0, done = 0;
    for (const hym_DataBlock& block : blocks) {
        rows += block.Rows();
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (blocks[b].width != writer.Width() && blocks[b].Rows() > 0) {
            return Fail(error, name, 0,
                        "can't write \"" + name + "\": expected rows of " +
                            std::to_string(writer.Width()) + " values, one per column, but got " +
                            std::to_string(blocks[b].width));
        }
        writer.Append(blocks[b].values.data(), blocks[b].Rows(),
                      b < labels.size() ? labels[b] : std::string());
        done += blocks[b].Rows();
        if (progress && !progress(done, rows)) {
            return Fail(error, name, 0, kInterrupted);
        }
    }
    return writer.Commit(error);
}

// ---- the instrument's format, written --------------------------------------

namespace {

const char kMicroMagEnd[] = "MicroMag 2900/3900 Data File ends";

// The instrument's name of a system of units; nullptr for any other pair.
const char* UnitSystem(const std::string& field, const std::string& moment)
{
    const std::string f = UnitName(field);
    const std::string m = UnitName(moment);
    if (f == "Oe" && m == "emu") {
        return "cgs";
    }
    if (f == "T" && m == "Am\xc2\xb2") {
        return "Hybrid SI";
    }
    if (f == "A/m" && m == "Am\xc2\xb2") {
        return "SI";
    }
    return nullptr;
}

// Signed, as the instrument prints: its readers tell readings by the sign.
void PutSigned(std::string& out, double value)
{
    char number[40];
    if (!std::signbit(value)) {
        out += '+';
    }
    out.append(number, Hym_DataNumber(number, value));
}

void PutReading(std::string& out, double h, double m)
{
    PutSigned(out, h);
    out += ',';
    PutSigned(out, m);
    out += "\r\n";
}

std::string NumberText(double value)
{
    char number[40];
    return std::string(number, Hym_DataNumber(number, value));
}

}  // namespace

bool Hym_WriteMicroMag(const std::filesystem::path& target, const std::string& name,
                       const hym_DataTable& table, hym_DataError& error)
{
    const std::string cannot = "can't write \"" + name + "\": ";
    auto refuse = [&](const std::string& problem) { return Fail(error, name, 0, cannot + problem); };
    const bool forc = table.width == 3;
    if (table.width != 2 && table.width != 3) {
        return refuse("expected 3 columns (Hr H M) for a FORC export or 2 (H M) for a loop "
                      "export but got " + std::to_string(table.width));
    }
    const char* system = UnitSystem(table.fieldUnit, table.momentUnit);
    if (system == nullptr) {
        static const char units[] = "Oe and emu (cgs), T and Am\xc2\xb2 (Hybrid SI) or A/m and "
                                    "Am\xc2\xb2 (SI)";
        if (table.fieldUnit.empty() && table.momentUnit.empty()) {
            return refuse(std::string("the data do not say their units; an instrument's file "
                                      "holds ") + units);
        }
        return refuse(std::string("expected the units ") + units + " but got " +
                      Hym_QuotedText(table.fieldUnit) + " and " +
                      Hym_QuotedText(table.momentUnit) + ": convert them on reading with -units");
    }
    const std::size_t nb = table.blocks.size();
    const std::size_t nc = table.calibration.size();
    std::size_t readings = nc;
    for (std::size_t b = 0; b < nb; ++b) {
        const hym_DataBlock& block = table.blocks[b];
        if (block.Rows() > 0 && block.width != table.width) {
            return refuse("expected rows of " + std::to_string(table.width) +
                          " values but block " + std::to_string(b + 1) + " has rows of " +
                          std::to_string(block.width));
        }
        readings += block.Rows();
        for (double v : block.values) {
            if (!std::isfinite(v)) {
                return refuse("expected finite numbers but block " + std::to_string(b + 1) +
                              " holds " + NumberText(v));
            }
        }
        if (!forc || block.Rows() == 0) {
            continue;
        }
        const double hr = block.At(0, 0);
        for (std::size_t r = 1; r < block.Rows(); ++r) {
            if (block.At(r, 0) != hr) {
                return refuse("expected one reversal curve a block, its Hr on every row, but "
                              "block " + std::to_string(b + 1) + " goes from Hr " +
                              NumberText(hr) + " to " + NumberText(block.At(r, 0)) +
                              " on its row " + std::to_string(r + 1));
            }
        }
        if (block.At(0, 1) != hr) {
            return refuse("expected each curve to begin at its reversal field, as the format "
                          "has no Hr column, but curve " + std::to_string(b + 1) + " has Hr " +
                          NumberText(hr) + " and begins at H " + NumberText(block.At(0, 1)));
        }
    }
    if (!forc && nc > 0) {
        return refuse("expected no calibration readings in a loop export: they belong to a FORC "
                      "export's curves");
    }
    // Where each calibration reading goes, as the reader finds them: before
    // the curve that names it, the one left over after the last curve.
    std::vector<int> before = table.before;
    if (forc && before.empty() && nc > 0) {
        if (nc != nb && nc != nb + 1) {
            return refuse("expected one calibration reading before each of the " +
                          std::to_string(nb) + " curves and at most one after the last, but "
                          "got " + std::to_string(nc));
        }
        for (std::size_t b = 0; b < nb; ++b) {
            before.push_back(static_cast<int>(b));
        }
    }
    int last = -1;
    if (forc && !before.empty()) {
        if (before.size() != nb) {
            return refuse("expected a calibration reading's index for each of the " +
                          std::to_string(nb) + " curves but got " +
                          std::to_string(before.size()));
        }
        for (int k : before) {
            if (k != last && k != last + 1) {
                return refuse("expected the calibration readings in the order of the curves, "
                              "at most one before each");
            }
            last = k;
        }
    }
    if (forc && nc != static_cast<std::size_t>(last + 1) &&
        nc != static_cast<std::size_t>(last + 2)) {
        return refuse("expected at most one calibration reading after the last curve but got " +
                      std::to_string(nc - static_cast<std::size_t>(last + 1)));
    }
    // The reader takes the calibration field from the header, or without
    // calibration readings from the first reading.
    double hcal = std::nan("");
    if (nc > 0) {
        hcal = table.calibration.front().h;
    } else {
        for (const hym_DataBlock& block : table.blocks) {
            if (block.Rows() > 0) {
                hcal = block.At(0, 1);
                break;
            }
        }
    }
    const double tolerance = 1e-3 * std::max(std::fabs(hcal), 1e-300);
    for (std::size_t k = 0; k < nc; ++k) {
        const hym_Reading& r = table.calibration[k];
        if (!std::isfinite(r.h) || !std::isfinite(r.m)) {
            return refuse("expected finite numbers but calibration reading " +
                          std::to_string(k + 1) + " holds " + NumberText(r.h) + "," +
                          NumberText(r.m));
        }
        if (!(std::fabs(r.h - hcal) <= tolerance)) {
            return refuse("expected every calibration reading at the calibration field " +
                          NumberText(hcal) + " (within 0.1 %) but reading " +
                          std::to_string(k + 1) + " is at " + NumberText(r.h));
        }
    }

    std::string text;
    text += "\"MicroMag 2900/3900 Data File (Series 0016)\"\r\n";
    text += forc ? "\"First-order reversal curves\"\r\n" : "\"Hysteresis loop\"\r\n";
    text += "\r\n";
    if (forc) {
        text += "SCRIPT\r\n";
        if (nc > 0) {
            text += "Calibration field:  " + NumberText(hcal) + "\r\n";
        }
        std::size_t curves = 0;
        for (const hym_DataBlock& block : table.blocks) {
            curves += block.Rows() > 0;
        }
        text += "Number of FORCs:    " + std::to_string(curves) + "\r\n\r\n";
    }
    text += "MEASUREMENT\r\n";
    text += std::string("Units of measure:   ") + system + "\r\n";
    text += "Number of data:     " + std::to_string(readings) + "\r\n\r\n";
    text += "       Field         Moment\r\n";
    // The ² as the instrument writes it, a Latin-1 byte.
    text += std::string("       (") + UnitName(table.fieldUnit) + ")            (" +
            (UnitName(table.momentUnit) == "emu" ? "emu" : "Am\xb2") + ")\r\n\r\n";

    hym_DataWriter writer;
    if (!writer.Create(target, name, error)) {
        return false;
    }
    writer.Put(text.data(), text.size());
    int written = -1;  // the last calibration reading written
    for (std::size_t b = 0; b < nb; ++b) {
        const hym_DataBlock& block = table.blocks[b];
        text.clear();
        bool calibrationJustBefore = false;
        if (forc && !before.empty() && before[b] != written) {
            written = before[b];
            const hym_Reading& r = table.calibration[written];
            PutReading(text, r.h, r.m);
            text += "\r\n";
            calibrationJustBefore = true;
        }
        if (block.Rows() == 0) {
            writer.Put(text.data(), text.size());
            continue;
        }
        const int h = table.width - 2;
        if (forc && std::fabs(block.At(0, h) - hcal) <= tolerance &&
            (block.Rows() == 1 ? !calibrationJustBefore : block.At(1, h) < block.At(0, h))) {
            writer.Abandon();
            return refuse("curve " + std::to_string(b + 1) + " begins at the calibration field " +
                          NumberText(hcal) + (block.Rows() == 1 ? " with its only reading" : " and falls") +
                          ": read back, that reading would be taken for a calibration reading");
        }
        for (std::size_t r = 0; r < block.Rows(); ++r) {
            PutReading(text, block.At(r, h), block.At(r, h + 1));
            if (text.size() > (1u << 16)) {
                writer.Put(text.data(), text.size());
                text.clear();
            }
        }
        text += "\r\n";
        writer.Put(text.data(), text.size());
    }
    text.clear();
    if (forc && nc > static_cast<std::size_t>(written + 1)) {
        const hym_Reading& r = table.calibration.back();
        PutReading(text, r.h, r.m);
        text += "\r\n";
    }
    text += std::string(kMicroMagEnd) + "\r\n";
    writer.Put(text.data(), text.size());
    return writer.Commit(error);
}
