// Spin-up runs of fluvorvzo64: the repetitions of the model period, the
// hydrologic response units classified from grids or renumbered from a given
// grid, and the tracers every model carries.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "mpi/split_run.h"
#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::SmallBasin;

// The exit status of a program that ends with code (the low 8 bits), and the
// code itself in its last line.
void ExpectEndsWith(const test::RunResult& r, int code, const std::string& context) {
    // An exit status keeps only the low 8 bits, so 1030 arrives as 1030 - 1024 = 6, just as a code
    // of 6 would. The search for the whole number in the output below tells such codes apart.
    EXPECT_EQ(r.exitCode, code & 0xff) << context << r.output;
    if (code > 0) {
        EXPECT_NE(r.output.find("Program aborted with exit code " + std::to_string(code)), std::string::npos)
            << context << r.output;
    }
}

// Data rows of a statistics file (after its three header lines).
std::vector<std::string> DataRows(const std::string& path) {
    // The split text ends with an empty string after the last line break, so empty lines are
    // dropped to keep the count equal to the rows. A file of three lines or fewer gives an empty
    // list.
    auto lines = test::SplitLines(ReadFile(path));
    std::vector<std::string> rows;
    for (std::size_t k = 3; k < lines.size(); ++k)
        if (!lines[k].empty()) rows.push_back(lines[k]);
    return rows;
}

// 48 hourly steps with statistics of the elevation every step.
SmallBasin SpinUpBasin(const ScratchDir& dir, const std::string& spinUp) {
    // The basin is returned unwritten, so a caller can still change its sections, but station.dat
    // is already in dir. Write must therefore be called with the same directory.
    SmallBasin basin(48);
    // With statistics at every step, the rows of elevation.sta count the steps that were run, over
    // all passes together.
    basin.control.Set("[standard_grids]", "1\ndem.asc elevation fillcode = 0 statfile = elevation.sta statcode = 2001\n");
    test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(48));
    basin.AddMeteoInput("temperature", "station.dat");
    basin.control.Set("[SpinUp]", spinUp);
    return basin;
}

TEST(SpinUp, RepetitionsPassThePeriodAgain) {
    struct Case {
        const char* spinUp;
        std::size_t rows;
        int infoLines;
    };
    // The lines of the section are the switch, the pre-spin-up switch, the number of passes and
    // the number of definition lines that follow. Three passes give 3 * 48 = 144 rows but two
    // messages, since the end of the last pass starts nothing again. Zero passes still end with
    // code 0 and leave no rows. With 2 as the switch, the 3 passes asked for have no effect and
    // the period is run once.
    for (const Case c : {Case{"1\n0\n3\n1\nelevation_model 1000 lin\n", 3 * 48, 2}, Case{"1\n0\n0\n1\nelevation_model 1000 lin\n", 0, 0},
                         Case{"1\n0\n1\n1\nelevation_model 1000 lin\n", 48, 0}, Case{"2\n0\n3\n1\nelevation_model 1000 lin\n", 48, 0}}) {
        ScratchDir dir;
        SpinUpBasin(dir, c.spinUp).Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        ASSERT_EQ(r.exitCode, 0) << c.spinUp << r.output;
        const std::string stats = dir.file("elevation.sta");
        // A missing statistics file counts as 0 rows, so the case of zero passes holds whether the
        // file is absent or has no data rows.
        EXPECT_EQ(std::filesystem::exists(stats) ? DataRows(stats).size() : 0u, c.rows) << c.spinUp;
        EXPECT_EQ(test::Occurrences(r.output, "SpinUp reached end of defined time range for run #"), c.infoLines)
            << c.spinUp;
        // The run number names the pass just ended and the repetition the one about to start,
        // hence run #1 goes with repetition 2 of 3.
        if (c.infoLines == 2) {
            EXPECT_NE(r.output.find("SpinUp reached end of defined time range for run #1, resetting inputs and "
                                    "starting again now (repetition 2 of 3)"),
                      std::string::npos);
            EXPECT_NE(r.output.find("for run #2, resetting inputs and starting again now (repetition 3 of 3)"),
                      std::string::npos);
        }
    }
}

// The demo over two passes of its first day: the second pass reads the
// routing's external inflow (ZL mode= extern) and the observed discharges of
// the gauges from the start date again, as it does the stations. The
// observed discharges the routing statistics show are the same in both
// passes, the routed ones are not (the second pass starts from the states
// the first ended with).
TEST(SpinUp, TheDemosInputsReadByDateStartAgainWithEachPass) {
    ScratchDir dir("spin-up-demo");
    const std::filesystem::path basin = dir.path() / "basin";
    test::GenerateCoarseDemo(basin);
    std::filesystem::create_directories(basin / "output" / "grids");
    std::string control = ReadFile((basin / "demo.ctl").string());
    // The end is moved to hour 23 of 1 January, which leaves 24 hourly steps to a pass and 48 rows
    // for the two passes checked below.
    test::split_detail::SetNumberBefore(control, "end hour", 23);
    test::split_detail::SetNumberBefore(control, "end day", 1);
    test::split_detail::SetNumberBefore(control, "end month", 1);
    // Without an external inflow in the demo's control file the test would pass without exercising
    // the reading of transfer.dat, so its presence is asserted first.
    ASSERT_NE(control.find("ZL 1 (mode= extern file= stations/transfer.dat"), std::string::npos);
    control += "\n[SpinUp]\n1 # on\n0 # no pre-spin-up\n2 # passes\n1 # definition lines\nelevation_model 500 lin\n";
    test::WriteFile((basin / "demo.ctl").string(), control);
    // Standard input is /dev/null, so the program cannot wait for a key. After 900 seconds timeout
    // ends the run with a status other than 0, and the assertion below fails instead of the test
    // hanging.
    const auto r = test::RunCommand("OMP_NUM_THREADS=2 timeout 900 " + test::ShellQuote(test::ProgramPath("fluvorvzo64")) +
                                        " demo.ctl </dev/null",
                                    basin);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(test::Occurrences(r.output, "SpinUp reached end of defined time range for run #1"), 1);
    const auto rows = test::NumberRows(ReadFile((basin / "output" / "Qstat.tab").string()), 0);
    std::vector<std::vector<double>> steps;
    // Rows are kept only if they start with the year 2025. The size test comes first, which
    // protects row[0] on an empty row and guarantees the four leading columns compared below.
    for (const auto& row : rows)
        if (row.size() > 5 && row[0] == 2025) steps.push_back(row);
    ASSERT_EQ(steps.size(), 48u);
    int routed = 0;
    // Row k of the first pass is set against row k + 24, the same hour of the second. Their four
    // leading columns, beginning with the year, must agree, which shows that the clock went back
    // to the start.
    for (std::size_t k = 0; k < 24; ++k) {
        EXPECT_EQ(std::vector<double>(steps[k].begin(), steps[k].begin() + 4),
                  std::vector<double>(steps[k + 24].begin(), steps[k + 24].begin() + 4));
        // Each comparison adds 0 or 1, so routed counts the values that differ between the passes.
        // One difference is enough: if the second pass began from the initial states again, there
        // would be none.
        for (std::size_t c = 4; c < steps[k].size(); ++c) routed += steps[k][c] != steps[k + 24][c];
    }
    EXPECT_GT(routed, 0);
}

TEST(SpinUp, RequiredGridsAndInputs) {
    {
        // Without definition lines the standard grid of the units is required.
        ScratchDir dir;
        // Zero definition lines mean that the units come from a given grid, and this basin lists
        // only the elevation among its standard grids.
        SpinUpBasin(dir, "1\n0\n3\n0\n").Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        ExpectEndsWith(r, 1030, "");
        EXPECT_NE(r.output.find("standard grid with identifier HydrologicResponseUnits not found (Hydrologic Respond "
                                "Units, HRU; used for SpinUp mode)"),
                  std::string::npos);
    }
    {
        ScratchDir dir;
        // The 1 on the second line asks for the pre-spin-up, which needs the heat transfer model.
        // Temperature is present here, so that requirement is not what ends the run.
        SpinUpBasin(dir, "1\n1\n1\n1\nelevation_model 1000 lin\n").Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        ExpectEndsWith(r, 1040, "");
        EXPECT_NE(r.output.find("heat transfer model not active in unsatzon_model"), std::string::npos);
    }
    {
        ScratchDir dir;
        SmallBasin basin = SpinUpBasin(dir, "1\n1\n1\n1\nelevation_model 1000 lin\n");
        // Temperature must go from the list of inputs as well as from the control file. The
        // spin-up text is the same as in the block above, yet the code is 1035 and not 1040, so
        // the missing temperature is reported before the inactive heat transfer.
        basin.meteoNames.clear();
        basin.AddMeteoInput("precipitation", "station.dat");
        basin.control.Drop("[temperature]");
        basin.Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        ExpectEndsWith(r, 1035, "");
        EXPECT_NE(r.output.find("temperature interpolation not found. This is required for pre-SpinUp!"),
                  std::string::npos);
    }
}

// A 6 x 5 basin with an elevation model and a slope grid, nodata here and
// there, for the classification of the units (the elevation model only
// outside the model area: a void inside it is refused at start).
struct UnitBasin {
    static constexpr int kCols = 6;
    static constexpr int kRows = 5;
    std::vector<double> zones, dem, slope;
    UnitBasin() {
        // Cells are counted from 0 along rows of six: k = 5 is the last cell of the first row and
        // k = 24 the first cell of the fifth.
        for (int k = 0; k < kCols * kRows; ++k) {
            zones.push_back(k == 5 || k == 24 ? -9999 : 1 + k % 2);
            // Elevations run from 480 to 480 + 37 * 10 = 850, which gives classes 4 to 8 at a
            // width of 100. Cell 24 has an elevation although it lies outside the zones, so the
            // zones alone must exclude it.
            dem.push_back(k == 5 ? -9999 : 480 + 37.0 * ((k * 7) % 11));
            // Negative slopes too: the square root is of the absolute value.
            slope.push_back(k == 13 ? -9999 : ((k * 5) % 9) * ((k % 4) == 0 ? -11.0 : 13.0));
        }
    }
    void Write(const ScratchDir& dir, const std::string& spinUp) const {
        SmallBasin basin(2);
        basin.control.Set("[output_interval]", "0\n0\n0\n60\nWriteAsciiGrids = 1\n");
        basin.control.Set("[standard_grids]", "1\nslope.asc slope fillcode = 0\n");
        basin.control.Set("[SpinUp]", spinUp);
        basin.Write(dir);
        // The three grids are written after basin.Write so that these 6 x 5 contents stand,
        // whatever it has put under the same names.
        test::WriteFile(dir.file("zones.asc"), test::AsciiGridText(kCols, kRows, zones));
        test::WriteFile(dir.file("dem.asc"), test::AsciiGridText(kCols, kRows, dem));
        test::WriteFile(dir.file("slope.asc"), test::AsciiGridText(kCols, kRows, slope));
    }
};

TEST(SpinUp, UnitsAreTheCrossProductOfTheClassedGrids) {
    ScratchDir dir;
    const UnitBasin b;
    b.Write(dir, "1\n0\n1\n2\nelevation_model 100 lin\nslope 5 sqrt\n");
    const auto r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // The classification computed here: numbered in row order of first
    // appearance, a nodata elevation leaves the cell out, a nodata slope
    // leaves the key of the elevation alone.
    std::map<std::vector<long>, int> ids;
    // The keys are compared as whole vectors, so a key of one class never equals a key of two.
    // Cell 13 has elevation 591 and no slope: its key {5} is a unit apart from {5, 0}.
    std::vector<double> expected, masters;
    for (int k = 0; k < UnitBasin::kCols * UnitBasin::kRows; ++k) {
        expected.push_back(-9999);
        masters.push_back(-9999);
        // A skipped cell keeps the -9999 pushed above and uses up no number.
        if (b.zones[k] == -9999 || b.dem[k] == -9999) continue;
        // Cell 0 has elevation 480 and slope 0, which gives {4, 0} and unit 1. Cell 1 has 739 and
        // 65: floor(7.39) = 7 and floor(8.06 / 5) = 1, so {7, 1} becomes unit 2.
        std::vector<long> key = {static_cast<long>(std::floor(b.dem[k] / 100))};
        if (b.slope[k] != -9999) key.push_back(static_cast<long>(std::floor(std::sqrt(std::fabs(b.slope[k])) / 5)));
        // The size is taken before the insertion, so the first key gets 1. For a known key emplace
        // inserts nothing and returns the number given earlier.
        auto [it, fresh] = ids.emplace(key, static_cast<int>(ids.size()) + 1);
        expected.back() = it->second;
        // The master grid marks only the first cell of each unit in row order and is nodata
        // elsewhere.
        if (fresh) masters.back() = it->second;
    }
    // This keeps the comparison meaningful: with very few units a wrong numbering could go
    // unnoticed.
    ASSERT_GT(ids.size(), 4u);
    const auto units = test::ReadAsciiGrid(dir.file("All_HydrologicResponseUnits"));
    const auto master = test::ReadAsciiGrid(dir.file("Master_HydrologicResponseUnits"));
    EXPECT_EQ(units.values, expected);
    EXPECT_EQ(master.values, masters);
    // One process: no per-process files.
    EXPECT_FALSE(std::filesystem::exists(dir.file("All_HydrologicResponseUnits_000")));
}

TEST(SpinUp, GivenUnitsAreRenumberedIntoAnOutputOfTheirOwn) {
    ScratchDir dir;
    const UnitBasin b;
    // The given numbers are out of order on purpose of the check: in row order 30 comes first,
    // then 70, then 1, so they must become 1, 2 and 3. Numbering by size would give 1 the first
    // place.
    std::vector<double> given(b.zones.size(), 70);
    given[0] = 30;
    given[3] = 1;
    given[7] = 30;
    b.Write(dir, "1\n0\n1\n0\n");
    const std::string givenText = test::AsciiGridText(UnitBasin::kCols, UnitBasin::kRows, given);
    test::WriteFile(dir.file("hru.asc"), givenText);
    std::string control = ReadFile(dir.file("basin.ctl"));
    // The 31 characters replaced are exactly the old section body, line breaks included, so the
    // length must change with that text in UnitBasin::Write. If the text is not found, replace
    // throws and the test fails.
    control.replace(control.find("1\nslope.asc slope fillcode = 0\n"), 31,
                    "2\nslope.asc slope fillcode = 0\nhru.asc HydrologicResponseUnits fillcode = 0\n");
    test::WriteFile(dir.file("basin.ctl"), control);
    const auto r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The user's grid must come through the run unchanged, byte for byte.
    EXPECT_EQ(ReadFile(dir.file("hru.asc")), givenText);
    const auto units = test::ReadAsciiGrid(dir.file("All_HydrologicResponseUnits"));
    EXPECT_EQ(units.At(1, 1), 1);
    EXPECT_EQ(units.At(1, 2), 2);
    EXPECT_EQ(units.At(1, 4), 3);
    EXPECT_EQ(units.At(2, 2), 1);
    // Cell (1, 6) holds 70 in the given grid but lies outside the zones, so it belongs to no unit.
    EXPECT_EQ(units.At(1, 6), -9999);
    // For given units the name of the master file has no underscore after Master, unlike the one
    // for classified units.
    const auto master = test::ReadAsciiGrid(dir.file("MasterHydrologicResponseUnits"));
    EXPECT_EQ(master.At(1, 1), 1);
    EXPECT_EQ(master.At(1, 2), 2);
    EXPECT_EQ(master.At(1, 4), 3);
    // Cell (2, 2) is the second cell of unit 1, whose master is (1, 1).
    EXPECT_EQ(master.At(2, 2), -9999);
}

TEST(SpinUp, UnitDefinitionErrors) {
    struct Case {
        const char* spinUp;
        int code;
        const char* message;
    };
    // A width of 0.01 is valid in itself, but an elevation of 480 then falls into class 48000, and
    // the run is refused for its classification result. The number after that message is left out
    // of the comparison.
    for (const Case c : {
             Case{"1\n0\n1\n1\nelevation_model 0 lin\n", 17, "the class width of the HRU grid elevation_model is 0"},
             Case{"1\n0\n1\n1\nelevation_model -5 lin\n", 17, "it must be greater than 0"},
             Case{"1\n0\n1\n1\nelevation_model 0.01 lin\n", 1031, "Creating HRUs resulted in a re-classify result of "},
             Case{"1\n0\n1\n1\nnosuchgrid 10 lin\n", 33, "nosuchgrid"},
             Case{"1\n0\n1\n1\nelevation_model\n", 17, "error reading HRU defintions"},
         }) {
        ScratchDir dir;
        UnitBasin().Write(dir, c.spinUp);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        ExpectEndsWith(r, c.code, c.spinUp);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.spinUp << r.output;
    }
}

TEST(SpinUp, TracersGiveEveryModelItsConcentrationStatistics) {
    ScratchDir dir;
    SmallBasin basin(3);
    // The file names checked below are made of the path, used as a plain prefix, three letters of
    // the tracer, five characters for the model and three of the extension: trc_, chl, unsat and
    // .sta.
    basin.control.Set("[substance_transport]",
                      "1\nChloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l soilini = 5 "
                      "gwini = 10 statcode = 2001 gridcode = 0 path = trc_ statext = stat gridext = grd\n");
    basin.Write(dir);
    const auto r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* file : {"trc_chlunsat.sta", "trc_chlgroun.sta", "trc_chlirrig.sta", "trc_chlinter.sta",
                             "trc_chlSurfa.sta", "trc_chlSilti.sta"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(file))) << file;
    // The snow model makes its tracer grids only when it is on.
    EXPECT_FALSE(std::filesystem::exists(dir.file("trc_chlsnow_.sta")));
}

TEST(SpinUp, TracerSectionErrorsEndTheRunWithTheirCodes) {
    // The text starts with a blank so that it can follow a tracer name directly. Its first 16
    // characters are " non_radioactive", which the half_time case cuts off with substr(16) to put
    // its own radioactive entry there.
    const std::string line = " non_radioactive non_evaporating min_conc = 0 max_conc = 1 g/l soilini = 0 gwini = 0 "
                             "statcode = 0 gridcode = 0 path = p/ statext = s gridext = g\n";
    struct Case {
        std::string body;
        int code;
        std::string message;
    };
    // The count of 10 is refused before any tracer line is needed. Chloride and chlorine differ as
    // names but share their first letters when case is ignored, and both would lead to chl in the
    // file names.
    for (const Case& c : std::vector<Case>{
             {"10\n", 58, "not more than 9 tracer species are allowed at one time"},
             {"2\nChloride" + line + "chlorine" + line, 59, "substance #2 and substance #1 have the same"},
             {"1\nx radioactive half_time = 0 d" + line.substr(16), 56, "must be greater than 0!"},
             {"", 17, "[substance_transport]"},
         }) {
        ScratchDir dir;
        SmallBasin basin(3);
        // An empty body stands for a control file without the section, which ends with code 17:
        // the section is required even when no tracer is wanted.
        if (c.body.empty())
            basin.control.Drop("[substance_transport]");
        else
            basin.control.Set("[substance_transport]", c.body);
        basin.Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        ExpectEndsWith(r, c.code, c.body);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.body << r.output;
    }
}

}  // namespace
}  // namespace fluvor
