// datafile.cpp -- a data file converted without Tcl: read in any format the
// data layer knows (an instrument's FORC export with its drift corrected),
// written as whitespace columns, or as CSV for a name ending in .csv.
//
//   ./datafile IN OUT
#include <korva/hym_datafile.h>

#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::cerr << "usage: datafile IN OUT\n";
        return 2;
    }
    hym_DataTable table;
    hym_DataError error;
    if (!Hym_ReadDataFile(argv[1], table, error) ||
        !Hym_CorrectData(table, hym_Corrections(), error)) {
        std::cerr << error.Message() << '\n';
        return 1;
    }
    hym_DataLayout layout;
    layout.columns = table.columns;
    layout.comment = std::string("converted from ") + argv[1] + " (" + table.format + ")";
    if (!table.fieldUnit.empty()) {
        layout.units = "H in " + table.fieldUnit + "; M in " + table.momentUnit;
    }
    if (!Hym_WriteDataFile(argv[2], argv[2], layout, table.blocks, {}, error)) {
        std::cerr << error.problem << '\n';
        return 1;
    }
    std::size_t rows = 0;
    for (const hym_DataBlock& block : table.blocks) {
        rows += block.Rows();
    }
    std::cout << rows << " rows in " << table.blocks.size() << " blocks, "
              << table.calibration.size() << " calibration readings\n";
    return 0;
}
