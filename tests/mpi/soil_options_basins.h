// Small basins made by the demo's generator (13 x 10 cells of 2 km, a few
// hourly steps) with options of the soil model switched on as a user does:
// a groundwater table given by a coupled partner model; drains in the soil
// and permafrost under the snow. Shared by the runs that check the options'
// values and those that compare the MPI program and a restarted run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/demo_cloudburst.h"
#include "support/ascii_grid.h"
#include "support/coupling_partner.h"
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

// Steps (three unless given) coupled every step with a partner (partner.sh)
// that gives each step the same GWTableExtern: in the first cell of the basin in row order
// 0.35 m below the surface (into layer 4 of the columns, whose table starts
// at the top of layer 5, 0.4 m deep), none in the second, 1.0 m below the
// surface (into layer 7) in the third, the table where it is everywhere else
// and a value outside the basin too. The program writes the grids Balance
// and baseflow for it at the end of every step, which the partner keeps as
// <step>.balance.asc and <step>.baseflow.asc, and Balance summed over the
// run (balance_total.asc). Returns the cells' kinds, row by row.
inline std::vector<TableCell> WriteExternalTableBasin(const ScratchDir& dir, int steps = 3,
                                                      const std::string& models = "") {
    std::string control = WriteGeneratedBasin(dir, steps, models);
    ReplaceOnce(control, "DefaultOutputDirectory = output/", "WriteAsciiGrids = 1\nDefaultOutputDirectory = output/");
    control += "\n[ExternalCoupling]\n1\npartner.sem\n0\nI\n60\n1\next_in.asc GWTableExtern 0 0\n"
               "3\nbalance.asc Balance Now\nbaseflow.asc baseflow Now\nbalance_total.asc Balance SumTotal\n"
               "0\ninform.sem\nReady\n";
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
    std::string values;
    for (int v = 1; v <= steps; ++v) values += " " + std::to_string(v);
    WriteFile(dir.file("partner.sh"),
              "for v in" + values + "; do\n"
              "  cp gw.asc ext_in.tmp && mv ext_in.tmp ext_in.asc\n"
              "  echo 'Command=Continue;' > partner.tmp && mv partner.tmp partner.sem\n"
              "  " + PartnerWaitWhile("[ ! -f inform.sem ]") +
              "  for f in balance baseflow; do cp output/$f.asc $v.$f.asc; done\n"
              "  mv inform.sem inform_$v\n"
              "done\n");
    return cells;
}

// Drains 0.3 m deep (in layer 3 of the generated soils, above their
// table), 50 m apart, under every cell, with the statistic qdrain.sta every
// step and the grid of the last step's drainage_flow; and the snow model's
// permafrost (thaw coefficient 0.1 m per root of a day, the ground frozen
// again after 2 days of snow, a cell snow free up to 5 mm), with the thaw
// depth and the snow-free and snow-cover days as standard grids written at
// the end of the run (thaw.asc, snowfree.asc, snowcover.asc), read from
// those files when read is set.
inline void AddDrainsAndPermafrost(std::string& control, bool read) {
    ReplaceOnce(control, "0         # no drainage", "1         # drains");
    ReplaceOnce(control, "0 0       # QDRAIN statistics", "qdrain.sta 2001");
    ReplaceOnce(control, "\nqdrain.asc\n0\n", "\nqdrain.asc\n3\n");
    const std::string readcode = read ? "1" : "0";
    AddDemoStandardGrids(control,
                         "drainage_depth  drainage_depth  fillcode = 0  readcode = 0  defaultValue = 0.3  writecode = 0\n"
                         "drainage_distance  drainage_distance  fillcode = 0  readcode = 0  defaultValue = 50  "
                         "writecode = 0\n"
                         "ThawCoeffPermaFrost  ThawCoeffPermaFrost  fillcode = 0  readcode = 0  defaultValue = 0.1  "
                         "writecode = 0\n"
                         "thaw.asc  PermafrostThawDepth  fillcode = 0  readcode = " + readcode +
                         "  defaultValue = 0  writecode = 3\n"
                         "snowfree.asc  SnowFreeDaysGrid  fillcode = 0  readcode = " + readcode +
                         "  defaultValue = 0  writecode = 3\n"
                         "snowcover.asc  SnowCoverDaysGrid  fillcode = 0  readcode = " + readcode +
                         "  defaultValue = 0  writecode = 3\n");
    control += "\n[permafrost]\n1     # alpha * sqrt(time)\n2     # days of snow after which the ground is frozen\n"
               "5     # mm of snow up to which a cell is snow free\nthaw.sta 2001\n1e-8  # reduced k_sat\n";
}

}  // namespace fluvor::test
