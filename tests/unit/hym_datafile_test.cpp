// Tests of the data-file reader: what it reads, and every bad input it
// refuses with the file, the line and what was expected.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "hym_datafile.h"

namespace {

bool Read(const std::string& text, hym_DataTable& table, hym_DataError& error,
          const hym_DataOptions& options = hym_DataOptions())
{
    std::istringstream in(text);
    return Hym_ReadData(in, "in.dat", table, error, options);
}

}  // namespace

TEST(HymDataFile, ReadsBlocksHeaderAndLines)
{
    const std::string text =
        "# FORC set of a model\n"
        "# Hr H M\n"
        "# first curve\n"
        "-10 -10 -1\n"
        "  -10\t-5  -0.5e0\r\n"
        "# a comment inside a block does not end it\n"
        "-10 +0 1.25\n"
        "\n"
        "\n"
        "-5 -5 -0.75\n"
        "-5 1E1 0.125\n";
    hym_DataTable table;
    hym_DataError error;
    ASSERT_TRUE(Read(text, table, error)) << error.Message();
    EXPECT_EQ(table.file, "in.dat");
    EXPECT_EQ(table.width, 3);
    EXPECT_EQ(table.columns, (std::vector<std::string>{"Hr", "H", "M"}));
    ASSERT_EQ(table.blocks.size(), 2u);
    const hym_DataBlock& first = table.blocks[0];
    EXPECT_EQ(first.values, (std::vector<double>{-10, -10, -1, -10, -5, -0.5, -10, 0, 1.25}));
    EXPECT_EQ(first.lines, (std::vector<long>{4, 5, 7}));
    const hym_DataBlock& second = table.blocks[1];
    EXPECT_EQ(second.Rows(), 2u);
    EXPECT_EQ(second.At(1, 1), 10.0);
    EXPECT_EQ(second.lines, (std::vector<long>{10, 11}));
}

TEST(HymDataFile, ReadsEveryDigitBack)
{
    const double values[] = {0.1, -1.3877787807814457e-16, 1.7976931348623157e308,
                             4.9406564584124654e-324, -0.97213659683046052};
    std::string text;
    for (double v : values) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g\n", v);
        text += buffer;
    }
    hym_DataTable table;
    hym_DataError error;
    ASSERT_TRUE(Read(text, table, error)) << error.Message();
    ASSERT_EQ(table.blocks.size(), 1u);
    EXPECT_EQ(table.blocks[0].values, std::vector<double>(std::begin(values), std::end(values)));
    // A comment line with another number of words names no columns.
    EXPECT_TRUE(table.columns.empty());
}

TEST(HymDataFile, RefusesBadInputNamingLineAndExpectation)
{
    struct Case {
        const char* text;
        long line;
        const char* problem;
    };
    const Case cases[] = {
        {"1 2\n3 abc\n", 2, "expected a number in column 2 but got \"abc\""},
        {"1 2\n3 4 5\n", 2, "expected 2 columns, as on line 1, but got 3"},
        {"# H M\n1 2\n\n3\n", 4, "expected 2 columns, as on line 2, but got 1"},
        {"1 2\n3 nan\n", 2, "expected a finite number in column 2 but got \"nan\""},
        {"1 2\n-inf 4\n", 2, "expected a finite number in column 1 but got \"-inf\""},
        {"1 2\n3 1e999\n", 2, "expected a finite number in column 2 but got \"1e999\""},
        {"1 2\n3 4,5\n", 2, "expected a number in column 2 but got \"4,5\""},
        {"1 2\n3 0x10\n", 2, "expected a number in column 2 but got \"0x10\""},
        {"1 2\n3 +-4\n", 2, "expected a number in column 2 but got \"+-4\""},
        {"1 2\n3 1d\n", 2, "expected a number in column 2 but got \"1d\""},
        {"1 2\n3 d3\n", 2, "expected a number in column 2 but got \"d3\""},
        {"1 2\n3 1D3D3\n", 2, "expected a number in column 2 but got \"1D3D3\""},
        {"1 2\n3 \xEF\xBB\xBF" "4\n", 2, "expected a number in column 2 but got \"\xEF\xBB\xBF" "4\""},
        {"", 0, "expected rows of numbers in columns but found no data"},
        {"# Hr H M\n\n# nothing else\n", 3,
         "expected rows of numbers in columns but found no data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        hym_DataTable table;
        table.width = 99;
        hym_DataError error;
        EXPECT_FALSE(Read(c.text, table, error));
        EXPECT_EQ(error.file, "in.dat");
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.problem, c.problem);
        EXPECT_EQ(table.width, 99) << "a failed read leaves the table alone";
    }
}

TEST(HymDataFile, ReadsByteOrderMarkCrlfAndFortranExponents)
{
    const std::string text = "\xEF\xBB\xBF# H M\r\n1.5D3 -2.5d-2\r\n1d0 .5D+1\r\n";
    hym_DataTable table;
    hym_DataError error;
    ASSERT_TRUE(Read(text, table, error)) << error.Message();
    EXPECT_EQ(table.columns, (std::vector<std::string>{"H", "M"}));
    EXPECT_EQ(table.blocks[0].values, (std::vector<double>{1500, -0.025, 1, 5}));
    ASSERT_TRUE(Read("\xEF\xBB\xBF" "1 2\n", table, error)) << error.Message();
    EXPECT_EQ(table.blocks[0].values, (std::vector<double>{1, 2}));
}

// A word in a message is what the file holds, readable: control bytes
// shown, a long word cut with its length.
TEST(HymDataFile, MessagesShowControlBytesAndCutLongWords)
{
    struct Case {
        std::string text;
        std::string problem;
    };
    const std::string longWord(100000, '7');
    const Case cases[] = {
        {std::string("1 2\n3 4\0" "5\n", 10), "expected a number in column 2 but got \"4\\x005\""},
        {"1 " + longWord + "x\n",
         "expected a number in column 2 but got \"" + longWord.substr(0, 60) +
             "...\" (100001 bytes)"},
        // Not inside a two-byte character: the cut goes before it.
        {"1 " + std::string(59, 'a') + "\xC2\xB2" + std::string(10, 'b') + "\n",
         "expected a number in column 2 but got \"" + std::string(59, 'a') + "...\" (71 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        hym_DataTable table;
        hym_DataError error;
        EXPECT_FALSE(Read(c.text, table, error));
        EXPECT_EQ(error.problem, c.problem);
    }
}

TEST(HymDataFile, NanOnlyWhereAllowed)
{
    hym_DataOptions options;
    options.nanColumns = {2};
    hym_DataTable table;
    hym_DataError error;
    ASSERT_TRUE(Read("1 2 nan\n3 4 NaN\n", table, error, options)) << error.Message();
    EXPECT_TRUE(std::isnan(table.blocks[0].At(1, 2)));
    EXPECT_FALSE(Read("1 nan 3\n", table, error, options));
    EXPECT_EQ(error.Message(),
              "data file \"in.dat\", line 1: expected a finite number in column 2 but got \"nan\"");
    EXPECT_FALSE(Read("1 2 inf\n", table, error, options));
    EXPECT_EQ(error.problem, "expected a finite number in column 3 but got \"inf\"");
}

TEST(HymDataFile, MissingFile)
{
    hym_DataTable table;
    hym_DataError error;
    EXPECT_FALSE(Hym_ReadDataFile("/nonexistent/dir/x.dat", table, error));
    EXPECT_EQ(error.Message(), "data file \"/nonexistent/dir/x.dat\": cannot be opened for reading: "
                               "no such file or directory");
}

TEST(HymDataFile, ReadsAFileFromDisk)
{
    const std::string path = ::testing::TempDir() + "hym_datafile_test.dat";
    {
        std::ofstream out(path);
        out << "# H M\n-1 -1\n1 1\n";
    }
    hym_DataTable table;
    hym_DataError error;
    ASSERT_TRUE(Hym_ReadDataFile(path, table, error)) << error.Message();
    EXPECT_EQ(table.file, path);
    EXPECT_EQ(table.blocks[0].values, (std::vector<double>{-1, -1, 1, 1}));
    std::remove(path.c_str());
}

TEST(HymDataFile, ForcCurvesFromThreeColumns)
{
    // A new curve wherever Hr changes, whether or not a blank line is there.
    const std::string text =
        "# Hr H M\n"
        "-2 -2 -1\n-2 0 0\n-2 2 1\n"
        "-1 -1 -0.5\n-1 2 1\n"
        "\n"
        "0 0 0.5\n0 2 1\n";
    hym_DataTable table;
    hym_DataError error;
    ASSERT_TRUE(Read(text, table, error)) << error.Message();
    std::vector<hym_ForcCurve> curves;
    ASSERT_TRUE(Hym_ForcCurvesOf(table, curves, error)) << error.Message();
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0].hr, -2);
    EXPECT_EQ(curves[0].h, (std::vector<double>{-2, 0, 2}));
    EXPECT_EQ(curves[0].m, (std::vector<double>{-1, 0, 1}));
    EXPECT_EQ(curves[1].hr, -1);
    EXPECT_EQ(curves[1].line, 5);
    EXPECT_EQ(curves[2].m, (std::vector<double>{0.5, 1}));
    EXPECT_EQ(curves[2].line, 8);
}

TEST(HymDataFile, ForcCurvesFromTwoColumnBlocks)
{
    const std::string text = "-2 -1\n0 0\n\n-1 -0.5\n1 1\n\n0 0.5\n";
    hym_DataTable table;
    hym_DataError error;
    ASSERT_TRUE(Read(text, table, error));
    std::vector<hym_ForcCurve> curves;
    ASSERT_TRUE(Hym_ForcCurvesOf(table, curves, error)) << error.Message();
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[1].hr, -1);
    EXPECT_EQ(curves[1].h, (std::vector<double>{-1, 1}));
    EXPECT_EQ(curves[1].m, (std::vector<double>{-0.5, 1}));
    EXPECT_EQ(curves[2].line, 7);
}

TEST(HymDataFile, ForcCurvesRefusals)
{
    struct Case {
        const char* text;
        long line;
        const char* problem;
    };
    const Case cases[] = {
        {"1 2 3 4\n", 1,
         "expected 3 columns (Hr H M) or 2 columns (H M, one block per curve) but got 4"},
        {"1\n2\n", 1,
         "expected 3 columns (Hr H M) or 2 columns (H M, one block per curve) but got 1"},
        {"-1 -1 0\n-1 0 1\n-1 1 1\n", 3, "expected at least 3 reversal curves but got 1"},
        {"-1 0\n0 1\n1 1\n\n0 0\n", 5,
         "expected at least 3 reversal curves but got 2 (two columns: one block of H M rows "
         "per curve, blank lines between)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        hym_DataTable table;
        hym_DataError error;
        ASSERT_TRUE(Read(c.text, table, error)) << error.Message();
        std::vector<hym_ForcCurve> curves(1);
        EXPECT_FALSE(Hym_ForcCurvesOf(table, curves, error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.problem, c.problem);
        EXPECT_EQ(curves.size(), 1u);
    }
}

// A FORC export of two curves, each after its calibration reading, and a
// calibration reading after the last: the drift is known by hand.
TEST(HymDataFile, MicroMagDriftAgainstAHandMadeDrift)
{
    const std::string text =
        "MicroMag 2900/3900 Data File (Series 0013)\r\n"
        "First-order reversal curves\r\n"
        "Units of measure: cgs\r\n"
        "HCal           = +1.000000E+03\r\n"
        "\r\n"
        "+1.000000E+03,+2.000000E+00\r\n"
        "\r\n"
        "-1.000000E+02,+1.000000E+00\r\n"
        "+0.000000E+00,+1.000000E+00\r\n"
        "+1.000000E+02,+1.000000E+00\r\n"
        "\r\n"
        "+1.000000E+03,+2.200000E+00\r\n"
        "\r\n"
        "+0.000000E+00,+1.000000E+00\r\n"
        "+1.000000E+02,+1.000000E+00\r\n"
        "\r\n"
        "+1.000000E+03,+2.300000E+00\r\n"
        "\r\n"
        "MicroMag 2900/3900 Data File ends\r\n";
    struct Case {
        hym_Drift drift;
        std::vector<double> first, second;  // M of each curve after correction
    };
    // Curve 1 lies between 2.0 and 2.2: at 1/4, 2/4, 3/4 the calibration
    // moment is 2.05, 2.1, 2.15; curve 2 between 2.2 and 2.3 at 1/3, 2/3.
    const Case cases[] = {
        {hym_Drift::none, {1, 1, 1}, {1, 1}},
        {hym_Drift::scale, {2 / 2.05, 2 / 2.1, 2 / 2.15}, {2 / (2.2 + 0.1 / 3), 2 / (2.2 + 0.2 / 3)}},
        {hym_Drift::offset, {1 - 0.05, 1 - 0.1, 1 - 0.15}, {1 - (0.2 + 0.1 / 3), 1 - (0.2 + 0.2 / 3)}},
    };
    for (const Case& c : cases) {
        hym_DataTable table;
        hym_DataError error;
        ASSERT_TRUE(Read(text, table, error)) << error.Message();
        EXPECT_EQ(table.format, "micromag-forc");
        EXPECT_EQ(table.fieldUnit, "Oe");
        ASSERT_EQ(table.calibration.size(), 3u);
        EXPECT_EQ(table.calibration[1].line, 12);
        EXPECT_EQ(table.before, (std::vector<int>{0, 1}));
        hym_Corrections corrections;
        corrections.drift = c.drift;
        ASSERT_TRUE(Hym_CorrectData(table, corrections, error)) << error.Message();
        ASSERT_EQ(table.blocks.size(), 2u);
        for (int curve = 0; curve < 2; ++curve) {
            const std::vector<double>& expected = curve == 0 ? c.first : c.second;
            const hym_DataBlock& block = table.blocks[curve];
            ASSERT_EQ(block.Rows(), expected.size());
            for (std::size_t r = 0; r < block.Rows(); ++r) {
                EXPECT_NEAR(block.At(r, 2), expected[r], 1e-15) << curve << " " << r;
                EXPECT_EQ(block.At(r, 0), curve == 0 ? -100 : 0);
            }
        }
    }
}

TEST(HymDataFile, UnitFactors)
{
    struct Case {
        const char* from;
        const char* to;
        double factor;
    };
    const Case cases[] = {
        {"Oe", "mT", 0.1},  {"T", "Oe", 1e4},        {"mT", "T", 1e-3},
        {"Oe", "A/m", 1e3 / (4 * 3.14159265358979323846)},
        {"emu", "Am2", 1e-3}, {"Am\xc2\xb2", "emu", 1e3}, {"emu", "emu", 1},
    };
    for (const Case& c : cases) {
        double factor = 0;
        EXPECT_TRUE(Hym_UnitFactor(c.from, c.to, factor)) << c.from << " " << c.to;
        EXPECT_NEAR(factor, c.factor, 1e-12 * c.factor) << c.from << " " << c.to;
    }
    double factor;
    EXPECT_FALSE(Hym_UnitFactor("Oe", "emu", factor));
    EXPECT_FALSE(Hym_UnitFactor("G", "Oe", factor));
}

// Progress every 65,536 lines, of the part read; false stops the reading.
TEST(HymDataFile, ProgressAndInterruption)
{
    std::string text;
    for (int k = 0; k < 200000; ++k) {
        text += std::to_string(k) + " 1\n";
    }
    struct Case {
        int stopAt;  // the call that says stop; 0: none
        std::size_t calls;
        bool ok;
    };
    const Case cases[] = {{0, 3, true}, {2, 2, false}};
    for (const Case& c : cases) {
        std::vector<double> seen;
        hym_DataOptions options;
        options.size = static_cast<double>(text.size());
        options.progress = [&](double part) {
            seen.push_back(part);
            return static_cast<int>(seen.size()) != c.stopAt;
        };
        hym_DataTable table;
        hym_DataError error;
        EXPECT_EQ(Read(text, table, error, options), c.ok);
        ASSERT_EQ(seen.size(), c.calls);
        EXPECT_GT(seen[0], 0.2);
        EXPECT_LT(seen[0], 0.4);
        EXPECT_GT(seen[1], seen[0]);
        if (!c.ok) {
            EXPECT_EQ(error.Message(), "data file \"in.dat\", line 131072: interrupted");
        }
    }
}

TEST(HymDataFile, CsvFieldsPlainAndQuoted)
{
    struct Case {
        const char* text;
        std::vector<std::string> columns;
        std::vector<double> values;
        const char* problem;  // empty: read
    };
    const Case cases[] = {
        {"H,M\n1,2\n 3 ,\t4\r\n", {"H", "M"}, {1, 2, 3, 4}, ""},
        {"\"field, H\",moment M\n1,\"2\"\n", {"field,_H", "moment_M"}, {1, 2}, ""},
        {"H,M\n1,2\n3,\n", {}, {}, "expected a number in column 2 but got \"(empty)\""},
        {"H,M\n1,2 5\n", {}, {}, "expected a number in column 2 but got \"2_5\""},
        {"H,M\n1,2\n1,2,3\n", {}, {}, "expected 2 columns, as on line 2, but got 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        hym_DataTable table;
        hym_DataError error;
        const bool ok = Hym_ReadData(in, "in.csv", table, error);
        EXPECT_EQ(ok ? std::string() : error.problem, c.problem);
        if (ok) {
            EXPECT_EQ(table.columns, c.columns);
            ASSERT_EQ(table.blocks.size(), 1u);
            EXPECT_EQ(table.blocks[0].values, c.values);
        }
    }
}
