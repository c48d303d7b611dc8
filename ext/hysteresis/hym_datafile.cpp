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
Number ParseNumber(const std::string& given, double& value)
{
    std::string fortran;
    const std::string* word = &given;
    const std::string::size_type d = given.find_first_of("dD");
    if (d != std::string::npos && d > 0 &&
        (std::isdigit(static_cast<unsigned char>(given[d - 1])) || given[d - 1] == '.')) {
        fortran = given;
        fortran[d] = 'e';
        word = &fortran;
    }
    const char* first = word->data();
    const char* last = first + word->size();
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
        return std::fabs(std::strtod(word->c_str(), nullptr)) < 1 ? (value = 0, Number::ok)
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

bool Hym_ReadData(std::istream& in, const std::string& name, hym_DataTable& table,
                  hym_DataError& error, const hym_DataOptions& options)
{
    const bool csv = IsCsv(options.format, name);
    hym_DataTable result;
    result.file = name;
    std::string text;
    std::vector<std::string> words;
    std::vector<std::string> comments;  // those before the first row
    long lineNo = 0;
    long widthLine = 0;  // the first row, which sets the width
    bool inBlock = false;
    while (std::getline(in, text)) {
        ++lineNo;
        if (lineNo == 1 && text.compare(0, 3, kByteOrderMark) == 0) {
            text.erase(0, 3);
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
        Words(text, csv, words);
        double probe;
        if (csv && result.blocks.empty() && ParseNumber(words[0], probe) != Number::ok) {
            // The header row: names, as a comment line of one word a column.
            std::string names;
            for (const std::string& w : words) {
                names += " " + w;
            }
            comments.push_back(names);
            continue;
        }
        const int width = static_cast<int>(words.size());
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
            const std::string& word = words[column];
            const Number parsed = ParseNumber(word, value);
            if (parsed == Number::notNumber) {
                return Fail(error, name, lineNo,
                            "expected a number in column " + std::to_string(column + 1) +
                                " but got " + Hym_QuotedText(word));
            }
            const bool nanAllowed =
                std::find(options.nanColumns.begin(), options.nanColumns.end(), column) !=
                options.nanColumns.end();
            if (parsed == Number::outOfRange ||
                (!std::isfinite(value) && !(nanAllowed && std::isnan(value)))) {
                return Fail(error, name, lineNo,
                            "expected a finite number in column " + std::to_string(column + 1) +
                                " but got " + Hym_QuotedText(word));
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
    return Hym_ReadData(in, name, table, error, options);
}

bool Hym_ReadDataFile(const std::string& path, hym_DataTable& table, hym_DataError& error,
                      const hym_DataOptions& options)
{
    return Hym_ReadDataFile(std::filesystem::path(path), path, table, error, options);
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

// ---- writing ------------------------------------------------------------

bool hym_DataWriter::Open(const std::filesystem::path& targetPath, const std::string& targetName,
                          const hym_DataLayout& layout, hym_DataError& error)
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
    csv = IsCsv(layout.format, name);
    columns = layout.columns.size();
    blocks = 0;
    failed = false;
    failure = 0;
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

bool Hym_WriteDataFile(const std::filesystem::path& target, const std::string& name,
                       const hym_DataLayout& layout, const std::vector<hym_DataBlock>& blocks,
                       const std::vector<std::string>& labels, hym_DataError& error)
{
    hym_DataWriter writer;
    if (!writer.Open(target, name, layout, error)) {
        return false;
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
    }
    return writer.Commit(error);
}
