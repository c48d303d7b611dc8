// data_bench.cpp -- rows per second read and written by the data layer:
// whitespace columns, CSV and an instrument's FORC export read; the
// studies' files written, a 201 x 201 diagram among them, and a FORC set
// in the instrument's format. bench/data_writers.tcl sets the diagram's
// writer beside the script writer it replaced.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hym_datafile.h"

namespace {

const long kRows = 200000;

std::string Path(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            ("korva_data_bench_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// Rows Hr H M as the studies write them, one block per 1,000 rows.
std::string ColumnsText(char separator)
{
    std::ostringstream text;
    text << (separator == ',' ? "Hr,H,M\n" : "# Hr H M\n");
    char row[128];
    for (long r = 0; r < kRows; ++r) {
        if (r > 0 && r % 1000 == 0) {
            text << '\n';
        }
        const double h = -1 + 2.0 * (r % 1000) / 999;
        std::snprintf(row, sizeof row, "%.17g%c%.17g%c%.17g\n", -1 + 2.0 * (r / 1000) / 199,
                      separator, h, separator, std::tanh(3 * h) / 1.1);
        text << row;
    }
    return text.str();
}

std::string MicroMagText()
{
    std::ostringstream text;
    text << "MicroMag 2900/3900 Data File (Series 0013)\r\nFirst-order reversal curves\r\n"
            "Units of measure: cgs\r\nHCal           = +5.000000E+03\r\n\r\n";
    char row[64];
    for (long r = 0; r < kRows; ++r) {
        if (r % 1000 == 0) {
            text << (r > 0 ? "\r\n" : "") << "+5.000000E+03,+1.000000E-02\r\n\r\n";
        }
        const double h = -1000 + 2000.0 * (r % 1000) / 999;
        std::snprintf(row, sizeof row, "%+.6E,%+.6E\r\n", h, 1e-2 * std::tanh(h / 300));
        text << row;
    }
    text << "\r\nMicroMag 2900/3900 Data File ends\r\n";
    return text.str();
}

void Read(benchmark::State& state, const std::string& text, const char* name)
{
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : state) {
        hym_DataTable table;
        hym_DataError error;
        if (!Hym_ReadDataFile(path, table, error)) {
            state.SkipWithError(error.Message().c_str());
            break;
        }
        benchmark::DoNotOptimize(table.blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    std::filesystem::remove(path);
}

void BM_ReadColumns(benchmark::State& state) { Read(state, ColumnsText(' '), "r.dat"); }
void BM_ReadCsv(benchmark::State& state) { Read(state, ColumnsText(','), "r.csv"); }
void BM_ReadMicroMag(benchmark::State& state) { Read(state, MicroMagText(), "r.frc"); }

// n blocks of n rows of width numbers.
void Write(benchmark::State& state, int width, const char* name)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<hym_DataBlock> blocks(n);
    for (int b = 0; b < n; ++b) {
        blocks[b].width = width;
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < width; ++c) {
                blocks[b].values.push_back(c == width - 1 && r < b ? std::nan("")
                                                                   : std::sin(b * 0.37 + r * 0.11 + c));
            }
            blocks[b].lines.push_back(0);
        }
    }
    hym_DataLayout layout;
    for (int c = 0; c < width; ++c) {
        layout.columns.push_back("c" + std::to_string(c));
    }
    layout.units = "as in the benchmark";
    const std::string path = Path(name);
    for (auto _ : state) {
        hym_DataError error;
        if (!Hym_WriteDataFile(path, path, layout, blocks, {}, error)) {
            state.SkipWithError(error.Message().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n * n);
    std::filesystem::remove(path);
}

// The diagram file's rows Hr H Hc Hu rho (nan where undefined).
void BM_WriteDiagram(benchmark::State& state) { Write(state, 5, "d.dat"); }
void BM_WriteForcs(benchmark::State& state) { Write(state, 3, "f.dat"); }
void BM_WriteForcsCsv(benchmark::State& state) { Write(state, 3, "f.csv"); }

// n reversal curves of n readings each in the instrument's format, a
// calibration reading before each.
void BM_WriteMicroMag(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    hym_DataTable table;
    table.width = 3;
    table.fieldUnit = "Oe";
    table.momentUnit = "emu";
    for (int b = 0; b < n; ++b) {
        hym_DataBlock block;
        block.width = 3;
        const double hr = -1000 + 2000.0 * b / n;
        for (int r = 0; r < n; ++r) {
            const double h = hr + (1000 - hr) * r / n;
            block.values.insert(block.values.end(), {hr, h, 1e-2 * std::tanh(h / 300)});
            block.lines.push_back(0);
        }
        table.blocks.push_back(std::move(block));
        table.calibration.push_back({5000, 1e-2 * (1 + 1e-6 * b), 0});
    }
    const std::string path = Path("m.frc");
    for (auto _ : state) {
        hym_DataError error;
        if (!Hym_WriteMicroMag(path, path, table, error)) {
            state.SkipWithError(error.Message().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n * (n + 1));
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_ReadColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMicroMag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDiagram)->Arg(201)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteForcs)->Arg(201)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteForcsCsv)->Arg(201)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMicroMag)->Arg(201)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
