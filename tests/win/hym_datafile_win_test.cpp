// hym_datafile_win_test.cpp -- the data layer on Windows: names outside the
// system's code page are opened by their wide form, and numbers are the
// same texts as on every other platform.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hym_datafile.h"

namespace fs = std::filesystem;

namespace {

// Letters from three scripts: no single code page holds them all.
const wchar_t kName[] = L"caf\u00e9-\u03a9-\u0436";

// Gives each test an empty directory whose own name lies outside the code page, so that every path
// below it needs the wide form from the directory on down. The process id keeps simultaneous runs
// apart.
class HymDataWin : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              (std::wstring(kName) + L"-" + std::to_wstring(GetCurrentProcessId()));
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code form reports a failure without throwing, so cleanup cannot fail a test.
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

std::string Text(const fs::path& path)
{
    // Binary mode keeps line ends untranslated, so a stray carriage return would show up in the
    // comparison.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Values are given row by row, and width must be nonzero and divide their count. Each row gets a
// line number of 0: four values of width 2 make two rows.
hym_DataBlock Block(int width, std::vector<double> values)
{
    hym_DataBlock block;
    block.width = width;
    block.values = std::move(values);
    block.lines.assign(block.values.size() / width, 0);
    return block;
}

}  // namespace

TEST_F(HymDataWin, WritesAndReadsANameOutsideTheCodePage)
{
    const fs::path path = dir / (std::wstring(kName) + L".dat");
    hym_DataError error;
    const hym_DataLayout layout{{"H", "M"}, "Oe; emu", "a test"};
    ASSERT_TRUE(Hym_WriteDataFile(path, "x.dat", layout, {Block(2, {1.2e-6, -1e100, 0.1, 3})},
                                  {}, error))
        << error.Message();
    // Asks the system itself by the wide name, so a file created under a converted name would not
    // pass.
    EXPECT_EQ(GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES, true);
    // Two-digit exponents, as printf prints them on Linux.
    EXPECT_EQ(Text(path), "# a test\n# units: Oe; emu\n# H M\n1.1999999999999999e-06 -1e+100\n"
                          "0.10000000000000001 3\n");
    hym_DataTable table;
    ASSERT_TRUE(Hym_ReadDataFile(path, "x.dat", table, error)) << error.Message();
    ASSERT_EQ(table.blocks.size(), 1u);
    // Exact equality is fair, since 17 significant digits bring back the same double:
    // 1.1999999999999999e-06 reads as 1.2e-6.
    EXPECT_EQ(table.blocks[0].values, (std::vector<double>{1.2e-6, -1e100, 0.1, 3}));

    // The instrument's format, by the same wide name.
    hym_DataTable forc;
    forc.width = 3;
    forc.fieldUnit = "Oe";
    forc.momentUnit = "emu";
    // The curves differ in length, two rows and then one, so the reader has to find where each
    // ends.
    forc.blocks = {Block(3, {-100, -100, -0.011, -100, 0, 0.002}), Block(3, {0, 0, 0.004})};
    forc.calibration = {{5000, 0.0111, 0}, {5000, 0.0112, 0}};
    const fs::path frc = dir / (std::wstring(kName) + L".frc");
    ASSERT_TRUE(Hym_WriteMicroMag(frc, "x.frc", forc, error)) << error.Message();
    hym_DataTable back;
    ASSERT_TRUE(Hym_ReadDataFile(frc, "x.frc", back, error)) << error.Message();
    // The reader was not told the format; it had to recognise it.
    EXPECT_EQ(back.format, "micromag-forc");
    ASSERT_EQ(back.blocks.size(), 2u);
    EXPECT_EQ(back.blocks[1].values, (std::vector<double>{0, 0, 0.004}));
    EXPECT_EQ(back.calibration.size(), 2u);
}

TEST_F(HymDataWin, AMissingWideNameSaysWhy)
{
    hym_DataTable table;
    hym_DataError error;
    EXPECT_FALSE(Hym_ReadDataFile(dir / (std::wstring(kName) + L"-none.dat"), "none.dat", table,
                                  error));
    // The directory exists and only the file is missing, so the reason must be exactly this one.
    EXPECT_EQ(error.problem, "cannot be opened for reading: no such file or directory");
}
