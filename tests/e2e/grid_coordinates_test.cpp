// Grids whose header reads as degrees of longitude and latitude: the model
// takes cell sizes in metres, so a run on such a basin says so at start, and
// a grid lies on the zone grid's cells only to within half a cell (whole
// units of the corners would take a grid of 30 arc-second cells moved by a
// cell, or by 48, as lying in place).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "mpi/demo_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

constexpr double kCell = 0.0083333333333;  // 30 arc seconds

// Every ASCII grid of the basin with its corner at (-71.5 + dx, -41.2) and
// cells of 30 arc seconds.
void InDegrees(const fs::path& grids, double dx = 0, const std::string& only = "") {
    for (const auto& entry : fs::directory_iterator(grids)) {
        if (entry.path().extension() != ".asc" || (!only.empty() && entry.path().filename() != only)) continue;
        std::istringstream in(test::ReadFile(entry.path().string()));
        std::string text, line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            std::ostringstream value;
            value.precision(17);
            if (key == "xllcorner") value << -71.5 + dx;
            if (key == "yllcorner") value << -41.2;
            if (key == "cellsize") value << kCell;
            if (!value.str().empty()) line = key + " " + value.str();
            text += line + "\n";
        }
        test::WriteFile(entry.path().string(), text);
    }
}

TEST(GridsInDegrees, TheRunSaysSoAndAGridMovedByACellIsRefused) {
    const struct {
        const char* what;
        // The land-use grid moved east by this many cells.
        int moved;
        int code;
        std::string message;
    } cases[] = {
        {"in place", 0, 0,
         "the zone grid grids/zones.asc reads as a grid in degrees (cell size 0.0083333333333, lower-left "
         "corner -71.5 -41.2): the model takes every grid in a projected coordinate system in metres"},
        {"land use moved by a cell", 1, 22,
         "does not cover the zone grid: its cell of row 1, col 2 lies outside\nits measures:  ncols 5 nrows 4 "
         "xllcorner -71.4916666666667 yllcorner -41.2 cellsize 0.0083333333333\nthe zone grid: ncols 5 nrows 4 "
         "xllcorner -71.5 yllcorner -41.2 cellsize 0.0083333333333"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("fluvor-grids-in-degrees");
        // Without the aquifer, whose flows between cells a few millimetres
        // wide would take more than the soil holds.
        test::GenerateDemoBasin(dir, "--ncols 5 --nrows 4 --hours 3 --models irrigation");
        InDegrees(dir.path() / "grids");
        if (c.moved != 0) InDegrees(dir.path() / "grids", c.moved * kCell, "landuse.asc");
        const test::RunResult r = test::RunFluvor(dir, "demo.ctl");
        EXPECT_EQ(r.exitCode, c.code) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.message << "\n" << r.output;
        // A warning (level 2) in the diagnostics.
        if (c.code == 0)
            EXPECT_NE(test::ReadFile(dir.file("Fluvor_Diag.xml")).find("level=\"2\" description= \"" + c.message),
                      std::string::npos);
    }
}

}  // namespace
}  // namespace fluvor
