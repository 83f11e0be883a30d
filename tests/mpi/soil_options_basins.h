// Small basins made by the demo's generator (13 x 10 cells of 2 km, three
// hourly steps) with an option of the soil model switched on as a user does:
// a groundwater table given by a coupled partner model. Shared by the runs
// that check the option's values and those that compare the MPI program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/demo_cloudburst.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor::test {

// The generated basin for hours hourly steps from 1 January, 0:00, with the
// models that always run (snow, soil, routing) and those of models (the
// generator's --models).
inline std::string WriteGeneratedBasin(const ScratchDir& dir, int hours, const std::string& models) {
    GenerateDemoBasin(dir, "--ncols 13 --nrows 10 --cellsize 2000 --hours 24 --models '" + models + "'");
    std::string control = ReadFile(dir.file("demo.ctl"));
    std::string end = std::to_string(hours - 1);
    end.resize(8, ' ');
    ReplaceOnce(control, "23      # end hour", end + "# end hour");
    return control;
}

// A grid with the header of like (the generated basin's).
inline std::string GridLike(const AsciiGrid& like, const std::vector<double>& values) {
    std::ostringstream out;
    out.precision(17);
    out << "ncols " << like.ncols << "\nnrows " << like.nrows << "\nxllcorner " << like.xll << "\nyllcorner "
        << like.yll << "\ncellsize " << like.cellsize << "\nNODATA_value -9999\n";
    for (int r = 0; r < like.nrows; ++r) {
        for (int c = 0; c < like.ncols; ++c) out << values[static_cast<std::size_t>(r * like.ncols + c)] << ' ';
        out << '\n';
    }
    return out.str();
}

// Where the partner puts a cell's groundwater table.
enum class TableCell { outside, unchanged, rises, noValue, falls };

// Three steps coupled every step with a partner (partner.sh) that gives each
// step the same GWTableExtern: in the first cell of the basin in row order
// 0.35 m below the surface (into layer 4 of the columns, whose table starts
// at the top of layer 5, 0.4 m deep), none in the second, 1.0 m below the
// surface (into layer 7) in the third, the table where it is everywhere else
// and a value outside the basin too. The program writes the grids Balance
// and baseflow for it at the end of every step; the partner keeps them as
// <step>.balance.asc and <step>.baseflow.asc. Returns the cells' kinds, row
// by row.
inline std::vector<TableCell> WriteExternalTableBasin(const ScratchDir& dir) {
    std::string control = WriteGeneratedBasin(dir, 3, "");
    ReplaceOnce(control, "DefaultOutputDirectory = output/", "WriteAsciiGrids = 1\nDefaultOutputDirectory = output/");
    control += "\n[ExternalCoupling]\n1\npartner.sem\n0\nI\n60\n1\next_in.asc GWTableExtern 0 0\n"
               "2\nbalance.asc Balance Now\nbaseflow.asc baseflow Now\n0\ninform.sem\nReady\n";
    WriteFile(dir.file("demo.ctl"), control);
    const AsciiGrid zones = ReadAsciiGrid(dir.file("grids/zones.asc"));
    const AsciiGrid dem = ReadAsciiGrid(dir.file("grids/dem.asc"));
    std::vector<TableCell> cells;
    std::vector<double> table;
    for (std::size_t i = 0; i < zones.values.size(); ++i) {
        const double s = dem.values[i];
        const std::size_t inside = cells.size() - static_cast<std::size_t>(
            std::count(cells.begin(), cells.end(), TableCell::outside));
        const TableCell cell = zones.values[i] == zones.nodata ? TableCell::outside
                               : inside == 0                  ? TableCell::rises
                               : inside == 1                  ? TableCell::noValue
                               : inside == 2                  ? TableCell::falls
                                                              : TableCell::unchanged;
        cells.push_back(cell);
        table.push_back(cell == TableCell::outside || cell == TableCell::rises ? s - 0.35
                        : cell == TableCell::falls                             ? s - 1.0
                        : cell == TableCell::noValue                           ? -9999
                                                                               : s - 0.4);
    }
    WriteFile(dir.file("gw.asc"), GridLike(dem, table));
    WriteFile(dir.file("partner.sh"),
              "for v in 1 2 3; do\n"
              "  cp gw.asc ext_in.tmp && mv ext_in.tmp ext_in.asc\n"
              "  echo 'Command=Continue;' > partner.tmp && mv partner.tmp partner.sem\n"
              "  n=0; while [ ! -f inform.sem ]; do sleep 0.02; n=$((n+1)); [ $n -gt 12000 ] && exit 1; done\n"
              "  for f in balance baseflow; do cp output/$f.asc $v.$f.asc; done\n"
              "  mv inform.sem inform_$v\n"
              "done\n");
    return cells;
}

}  // namespace fluvor::test
