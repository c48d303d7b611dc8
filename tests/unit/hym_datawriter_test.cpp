// Tests of the data-file writer: today's texts to the byte, and a target
// that is replaced whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

#include "hym_datafile.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Put(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

hym_DataBlock Block(int width, std::vector<double> values)
{
    hym_DataBlock block;
    block.width = width;
    block.values = std::move(values);
    block.lines.assign(block.values.size() / width, 0);
    return block;
}

// A fresh directory of its own for each test.
class HymDataWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) /
              ("hym_datawriter_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    // What the directory holds besides the given names.
    std::vector<std::string> Others(std::initializer_list<std::string> known)
    {
        std::vector<std::string> others;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                others.push_back(name);
            }
        }
        return others;
    }
    bool Write(const fs::path& target, std::string& message)
    {
        hym_DataError error;
        const bool ok = Hym_WriteDataFile(target, target.string(), layout,
                                          {Block(2, {1, 2, 3, 4})}, {}, error);
        message = ok ? "" : error.problem;
        return ok;
    }

    fs::path dir;
    hym_DataLayout layout{{"H", "M"}, "Oe; emu", "a test"};
};

}  // namespace

TEST(HymDataNumber, PrintsWhatPrintfPrints)
{
    const double values[] = {0,       -0.0,     0.1,       -0.97213659683046052, 1e300,
                             1e-5,    5e-324,   1e16,      123456789012345678.0, 2.5,
                             -1e-300, 1.7976931348623157e308, 100,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.17g", v);
        char actual[40];
        EXPECT_EQ(std::string(actual, Hym_DataNumber(actual, v)), expected);
    }
    char text[40];
    EXPECT_EQ(std::string(text, Hym_DataNumber(text, std::nan(""))), "nan");
    EXPECT_EQ(std::string(text, Hym_DataNumber(text, -std::nan(""))), "nan");
}

TEST_F(HymDataWriter, WritesTheStudiesTexts)
{
    struct Case {
        const char* name;
        hym_DataLayout layout;
        std::vector<std::string> labels;
        std::string text;
    };
    const std::vector<hym_DataBlock> blocks = {
        Block(3, {-1, -1, -0.97213659683046052, -1, 0.1, 1e-300}), Block(3, {}),
        Block(3, {1.5, 1.5, std::nan("")})};
    const Case cases[] = {
        {"f.dat", {{"Hr", "H", "M"}, "Hr in Oe", "three\ncurves"}, {"", "", "last one"},
         "# three\n# curves\n# units: Hr in Oe\n# Hr H M\n-1 -1 -0.9721365968304605\n"
         "-1 0.10000000000000001 1e-300\n\n\n# last one\n1.5 1.5 nan\n"},
        {"f.csv", {{"Hr", "H", "M,x"}, "ignored", "ignored"}, {"a", "b", "c"},
         "Hr,H,\"M,x\"\n-1,-1,-0.9721365968304605\n-1,0.10000000000000001,1e-300\n\n\n"
         "1.5,1.5,nan\n"},
        {"f.txt", {{"Hr", "H", "M"}, "", "", hym_DataFormat::csv}, {},
         "Hr,H,M\n-1,-1,-0.9721365968304605\n-1,0.10000000000000001,1e-300\n\n\n1.5,1.5,nan\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hym_DataError error;
        ASSERT_TRUE(Hym_WriteDataFile(dir / c.name, c.name, c.layout, blocks, c.labels, error))
            << error.Message();
        EXPECT_EQ(Text(dir / c.name), c.text);
    }
    EXPECT_EQ(Others({"f.dat", "f.csv", "f.txt"}), std::vector<std::string>{});
}

TEST_F(HymDataWriter, RefusesWhatItMustNotReplace)
{
    fs::create_directory(dir / "adir");
    Put(dir / "readonly.dat", "old\n");
    fs::permissions(dir / "readonly.dat", fs::perms::owner_read);
    struct Case {
        const char* name;
        const char* problem;
    };
    const Case cases[] = {
        {"adir", "it is a directory"},
        {"nosuchdir/x.dat", "no such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_FALSE(Write(dir / c.name, message));
        EXPECT_EQ(message, "can't write \"" + (dir / c.name).string() + "\": " + c.problem);
    }
    if (geteuid() != 0) {
        std::string message;
        EXPECT_FALSE(Write(dir / "readonly.dat", message));
        EXPECT_EQ(message,
                  "can't write \"" + (dir / "readonly.dat").string() + "\": permission denied");
        EXPECT_EQ(Text(dir / "readonly.dat"), "old\n");
    }
    EXPECT_TRUE(fs::is_empty(dir / "adir"));
    EXPECT_EQ(Others({"adir", "readonly.dat"}), std::vector<std::string>{});
}

TEST_F(HymDataWriter, KeepsPermissionsAndLinks)
{
    Put(dir / "private.dat", "old\n");
    fs::permissions(dir / "private.dat", fs::perms::owner_read | fs::perms::owner_write);
    Put(dir / "real.dat", "old\n");
    fs::create_symlink("real.dat", dir / "link.dat");
    // Where a fixed name would have gone: a link planted there is never followed.
    Put(dir / "victim", "keep\n");
    fs::create_symlink(dir / "victim", dir / "new.dat.part");
    std::string message;
    for (const char* name : {"private.dat", "link.dat", "new.dat"}) {
        ASSERT_TRUE(Write(dir / name, message)) << message;
    }
    EXPECT_EQ(fs::status(dir / "private.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
    EXPECT_EQ(Text(dir / "real.dat"), "# a test\n# units: Oe; emu\n# H M\n1 2\n3 4\n");
    EXPECT_EQ(Text(dir / "victim"), "keep\n");
    EXPECT_EQ(Text(dir / "new.dat"), Text(dir / "real.dat"));
    EXPECT_EQ(Others({"private.dat", "real.dat", "link.dat", "victim", "new.dat.part", "new.dat"}),
              std::vector<std::string>{});
}

TEST_F(HymDataWriter, NothingUnderTheNameUntilCommitted)
{
    Put(dir / "forcs.dat", "complete\n");
    const double rows[] = {1, 2};
    {
        // Two writers of one path: each file is whole, neither sees the other.
        hym_DataWriter first, second;
        hym_DataError error;
        ASSERT_TRUE(first.Open(dir / "forcs.dat", "forcs.dat", layout, error));
        ASSERT_TRUE(second.Open(dir / "forcs.dat", "forcs.dat", layout, error));
        EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
        first.Append(rows, 1, "first");
        second.Append(rows, 1, "second");
        EXPECT_EQ(Text(dir / "forcs.dat"), "complete\n");
        ASSERT_TRUE(second.Commit(error)) << error.Message();
        const fs::path partial = dir / "forcs.interrupted.dat";
        ASSERT_TRUE(first.Commit(error, &partial, "forcs.interrupted.dat")) << error.Message();
        // Destroyed uncommitted: nothing left.
        hym_DataWriter abandoned;
        ASSERT_TRUE(abandoned.Open(dir / "forcs.dat", "forcs.dat", layout, error));
        abandoned.Append(rows, 1, "");
    }
    const std::string header = "# a test\n# units: Oe; emu\n# H M\n";
    EXPECT_EQ(Text(dir / "forcs.dat"), header + "# second\n1 2\n");
    EXPECT_EQ(Text(dir / "forcs.interrupted.dat"), header + "# first\n1 2\n");
    EXPECT_EQ(Others({"forcs.dat", "forcs.interrupted.dat"}), std::vector<std::string>{});
}

namespace {

// A FORC set (Hr H M, each curve from its Hr) or loop (H M) of numbers
// that need every digit, in the given units, with calibration readings
// before each curve and one after the last when asked.
hym_DataTable Instrument(bool forc, const char* field, const char* moment, bool calibration)
{
    hym_DataTable table;
    table.fieldUnit = field;
    table.momentUnit = moment;
    const double third = 1.0 / 3;
    if (forc) {
        table.width = 3;
        table.blocks = {Block(3, {-0.1, -0.1, -1.3877787807814457e-16, -0.1, 0.2, third}),
                        Block(3, {0, 0, -0.0, 0, third, 2.5e-300}),
                        Block(3, {0.5, 0.5, 1.7976931348623157e308})};
        if (calibration) {
            table.calibration = {{0.5, 0.97213659683046052, 0},
                                 {0.50002, 0.9721, 0},
                                 {0.49999, 0.972, 0},
                                 {0.5, 0.9719999999999999, 0}};
        }
    } else {
        table.width = 2;
        table.blocks = {Block(2, {0.5, third, 0.1, -1e-5, -0.5, -third}),
                        Block(2, {-0.5, -third, 0.5, 0.3333})};
    }
    return table;
}

}  // namespace

TEST_F(HymDataWriter, InstrumentFilesReadBackExactly)
{
    struct Case {
        bool forc;
        const char* field;
        const char* moment;
        bool calibration;
        const char* system;  // the header's units of measure
        const char* unitLine;
    };
    const Case cases[] = {
        {true, "Oe", "emu", true, "cgs", "(Oe)            (emu)"},
        {true, "Oe", "emu", false, "cgs", "(Oe)            (emu)"},
        {true, "T", "Am\xc2\xb2", true, "Hybrid SI", "(T)            (Am\xb2)"},
        {true, "T", "Am2", false, "Hybrid SI", "(T)            (Am\xb2)"},
        {false, "Oe", "emu", false, "cgs", "(Oe)            (emu)"},
        {false, "T", "Am\xc2\xb2", false, "Hybrid SI", "(T)            (Am\xb2)"},
        {true, "A/m", "Am\xc2\xb2", true, "SI", "(A/m)            (Am\xb2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.forc ? "FORC, " : "loop, ") + c.system +
                     (c.calibration ? ", calibration" : ""));
        const hym_DataTable written = Instrument(c.forc, c.field, c.moment, c.calibration);
        const fs::path path = dir / "out.frc";
        hym_DataError error;
        ASSERT_TRUE(Hym_WriteMicroMag(path, "out.frc", written, error)) << error.Message();
        hym_DataTable read;
        ASSERT_TRUE(Hym_ReadDataFile(path, "out.frc", read, error)) << error.Message();
        EXPECT_EQ(read.format, c.forc ? "micromag-forc" : "micromag-loop");
        EXPECT_EQ(read.fieldUnit, c.field);
        EXPECT_EQ(read.momentUnit, std::string(c.moment) == "Am2" ? "Am\xc2\xb2" : c.moment);
        ASSERT_EQ(read.blocks.size(), written.blocks.size());
        for (std::size_t b = 0; b < read.blocks.size(); ++b) {
            EXPECT_EQ(read.blocks[b].values, written.blocks[b].values) << "block " << b + 1;
            for (std::size_t k = 0; k < read.blocks[b].values.size(); ++k) {
                EXPECT_EQ(std::signbit(read.blocks[b].values[k]),  // -0 stays -0
                          std::signbit(written.blocks[b].values[k]));
            }
        }
        ASSERT_EQ(read.calibration.size(), written.calibration.size());
        for (std::size_t k = 0; k < read.calibration.size(); ++k) {
            EXPECT_EQ(read.calibration[k].h, written.calibration[k].h);
            EXPECT_EQ(read.calibration[k].m, written.calibration[k].m);
        }
        if (c.calibration) {
            EXPECT_EQ(read.before, (std::vector<int>{0, 1, 2}));
        }
        const std::string text = Text(path);
        EXPECT_EQ(text.find("MicroMag 2900/3900 Data File"), 1u);
        EXPECT_NE(text.find(std::string("Units of measure:   ") + c.system + "\r\n"),
                  std::string::npos);
        EXPECT_NE(text.find(std::string(c.unitLine) + "\r\n"), std::string::npos);
        const std::string end = "\r\nMicroMag 2900/3900 Data File ends\r\n";
        EXPECT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0);
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
            ASSERT_EQ(text[at - 1], '\r') << "a bare line feed at byte " << at;
        }
        EXPECT_EQ(Others({"out.frc"}), std::vector<std::string>());
    }
}

TEST_F(HymDataWriter, InstrumentFilesRefuseWhatWouldNotReadBack)
{
    struct Case {
        const char* what;
        void (*change)(hym_DataTable&);
        const char* problem;
    };
    const Case cases[] = {
        {"no units", [](hym_DataTable& t) { t.fieldUnit = t.momentUnit = ""; },
         "the data do not say their units; an instrument's file holds Oe and emu (cgs), T and "
         "Am\xc2\xb2 (Hybrid SI) or A/m and Am\xc2\xb2 (SI)"},
        {"mixed units", [](hym_DataTable& t) { t.fieldUnit = "mT"; },
         "expected the units Oe and emu (cgs), T and Am\xc2\xb2 (Hybrid SI) or A/m and "
         "Am\xc2\xb2 (SI) but got \"mT\" and \"emu\": convert them on reading with -units"},
        {"four columns", [](hym_DataTable& t) { t.width = 4; },
         "expected 3 columns (Hr H M) for a FORC export or 2 (H M) for a loop export but got 4"},
        {"Hr changes", [](hym_DataTable& t) { t.blocks[0].values[3] = -0.2; },
         "expected one reversal curve a block, its Hr on every row, but block 1 goes from Hr "
         "-0.10000000000000001 to -0.20000000000000001 on its row 2"},
        {"Hr not the first field", [](hym_DataTable& t) { t.blocks[1].values[1] = 0.01; },
         "expected each curve to begin at its reversal field, as the format has no Hr column, "
         "but curve 2 has Hr 0 and begins at H 0.01"},
        {"a NaN", [](hym_DataTable& t) { t.blocks[1].values[2] = std::nan(""); },
         "expected finite numbers but block 2 holds nan"},
        {"two readings too few", [](hym_DataTable& t) { t.calibration.resize(1); },
         "expected one calibration reading before each of the 3 curves and at most one after "
         "the last, but got 1"},
        {"a reading off the field", [](hym_DataTable& t) { t.calibration[2].h = 0.501; },
         "expected every calibration reading at the calibration field 0.5 (within 0.1 %) but "
         "reading 3 is at 0.501"},
        {"out of order", [](hym_DataTable& t) { t.before = {0, 2, 3}; },
         "expected the calibration readings in the order of the curves, at most one before each"},
        {"one reading at the calibration field with none before it",
         [](hym_DataTable& t) { t.before = {0, 1, 1}; t.calibration.resize(2); },
         "curve 3 begins at the calibration field 0.5 with its only reading: read back, that "
         "reading would be taken for a calibration reading"},
        {"a loop with calibration readings", [](hym_DataTable& t) {
             t.width = 2;
             for (hym_DataBlock& b : t.blocks) {
                 b = Block(2, {1, 2});
             }
         },
         "expected no calibration readings in a loop export: they belong to a FORC export's "
         "curves"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hym_DataTable table = Instrument(true, "Oe", "emu", true);
        c.change(table);
        hym_DataError error;
        EXPECT_FALSE(Hym_WriteMicroMag(dir / "out.frc", "out.frc", table, error));
        EXPECT_EQ(error.problem, std::string("can't write \"out.frc\": ") + c.problem);
        EXPECT_EQ(Others({}), std::vector<std::string>());
    }
}

TEST_F(HymDataWriter, ProgressCountsRowsAndStoppingLeavesNothing)
{
    Put(dir / "old.dat", "complete\n");
    const std::vector<hym_DataBlock> blocks = {Block(2, {1, 2, 3, 4}), Block(2, {}),
                                               Block(2, {5, 6, 7, 8, 9, 10})};
    for (const char* name : {"new.dat", "old.dat"}) {
        SCOPED_TRACE(name);
        std::vector<std::pair<std::size_t, std::size_t>> seen;
        hym_DataError error;
        EXPECT_FALSE(Hym_WriteDataFile(dir / name, name, layout, blocks, {}, error,
                                       [&](std::size_t done, std::size_t rows) {
                                           seen.emplace_back(done, rows);
                                           return seen.size() < 2;
                                       }));
        EXPECT_EQ(error.Message(), std::string("data file \"") + name + "\": interrupted");
        EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 5}, {2, 5}}));
    }
    EXPECT_EQ(Text(dir / "old.dat"), "complete\n");
    EXPECT_EQ(Others({"old.dat"}), std::vector<std::string>{});
    std::size_t last = 0;
    hym_DataError error;
    ASSERT_TRUE(Hym_WriteDataFile(dir / "new.dat", "new.dat", layout, blocks, {}, error,
                                  [&](std::size_t done, std::size_t) {
                                      last = done;
                                      return true;
                                  }))
        << error.Message();
    EXPECT_EQ(last, 5u);
    EXPECT_EQ(Others({"old.dat", "new.dat"}), std::vector<std::string>{});
}
