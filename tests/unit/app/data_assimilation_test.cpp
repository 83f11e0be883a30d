// The data assimilation on a 3 x 2 grid: grid rules that replace a snow
// storage by observed grids and share it out, reservoir rules that set a
// reservoir (a test double of the routing model's) to observed levels, the
// dates at which entries apply, and the construction errors.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "app/data_assimilation.h"
#include "framework/memory_handling.h"
#include "routing/sp_class.h"
#include "support/ascii_grid.h"
#include "unit/process_model_fixture.h"
#include "unit/routing/reservoir_fixture.h"

namespace fluvor {
namespace {

using test::AsciiGridText;
using test::ProcessModelFixture;
using test::WriteFile;

// A reservoir whose level-volume table is the three points below, with
// linear interpolation between them.
class TableReservoir : public SP_class {
public:
    explicit TableReservoir(int code, long lakeCells = 4) : lakeCellCount(lakeCells) {
        reservoirCode = code;
        storage = {123.0, 7.0};
        waterLevel = 401;
    }
    double GetVolumeFromLevel(double level) override {
        for (std::size_t i = 1; i < levels.size(); ++i)
            if (level <= levels[i] || i + 1 == levels.size())
                return volumes[i - 1] +
                       (volumes[i] - volumes[i - 1]) * (level - levels[i - 1]) / (levels[i] - levels[i - 1]);
        return 0;
    }
    long SetLakeVolume(double volume) override {
        lakeVolumes.push_back(volume);
        return lakeCellCount;
    }
    long GetLakeCellCount() const override { return lakeCellCount; }
    void LevelRange(double& lowest, double& highest) const override {
        if (lakeCellCount == 0) return SP_class::LevelRange(lowest, highest);
        lowest = levels.front();
        highest = levels.back();
    }

    std::vector<double> levels = {400, 410, 420};
    std::vector<double> volumes = {0, 1e6, 3e6};
    std::vector<double> lakeVolumes;
    long lakeCellCount;
};

const std::vector<std::string> kGridNames = {"zones",
                                             "snow_total",
                                             "snowstorage_liquid",
                                             "snowstorage_solid",
                                             "TotalSnowStorage_onGlacier",
                                             "SolidSnowStorage_onGlacier",
                                             "LiquidSnowStorage_onGlacier",
                                             "GlacierizedCells",
                                             "ponding_storage",
                                             "lake_codes",
                                             "GlacierMassBalance"};

struct AssimilationFixture {
    // rules: the lines after the time interval. Every grid of kGridNames but
    // those in missing is registered, in that order.
    explicit AssimilationFixture(const std::string& rules, const std::vector<std::string>& missing = {},
                                 double interval = 60)
        : base("[data_assimilation]\n1\n" + std::to_string(interval) + "\n" + rules) {
        ModuleContext& c = base.context;
        c.ncols = 3;
        c.nrows = 2;
        c.xll = 1000;
        c.yll = 2000;
        c.cellsize = 100;
        c.nodata = -9999;
        c.firstOwnRow = 1;
        c.lastOwnRow = 2;
        c.startYear = 2025;
        c.startMonth = 1;
        c.startDay = 1;
        c.startHour = 0;
        int index = 1;
        for (const std::string& name : kGridNames) {
            double** grid = memory.matrix(1, 2, 1, 3, 2);
            grids[name] = grid;
            bool absent = false;
            for (const std::string& m : missing) absent = absent || m == name;
            if (absent) continue;
            GridEntry& e = base.table[index++];
            e.gridName = name;
            e.fileName = name;
            e.grid = grid;
        }
        Fill("zones", {1, 1, 2, -9999, 2, 2});
    }
    ~AssimilationFixture() {
        for (auto& [name, grid] : grids) memory.free_matrix(grid, 1, 2, 1, 3);
    }

    void Fill(const std::string& name, const std::vector<double>& values) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) grids[name][r][c] = values[static_cast<std::size_t>((r - 1) * 3 + c - 1)];
    }
    double At(const std::string& name, int cell) { return grids[name][1 + cell / 3][1 + cell % 3]; }
    std::string File(const std::string& name) const { return base.diag.dir.file(name); }

    std::unique_ptr<data_assimilation> Make(int& errorCode) {
        return std::make_unique<data_assimilation>(base.context, errorCode, 1, &reservoirs, nullptr);
    }

    ProcessModelFixture base;
    memory_handling memory;
    std::map<std::string, double**> grids;
    ReservoirList reservoirs;
};

const char* const kHeading = "observations\na b c d 1\na b c d 2\na b c d 3\na b c d name\n";

TEST(GridAssimilation, ObservedTotalsReplaceTheTargetAndAreSharedOutAtTheListedDates) {
    AssimilationFixture f("");
    const std::string list = f.File("snow.list");
    f.base.context.controlFilePath = f.File("run.intern");
    WriteFile(f.File("run.intern"),
              "[data_assimilation]\n1\n60\n1 rules\ngrid {\ngrid-ID = snow_total; listfilename = " + list +
                  ";\noptions { split-into-liquid-and-solid = true; weighing-by-glacierized-fraction = true;\n"
                  "default-liquid-percentage = 25; }\n}\n");
    WriteFile(f.File("pre.asc"), AsciiGridText(3, 2, {99, 99, 99, 99, 99, 99}));
    WriteFile(f.File("obs1.asc"), AsciiGridText(3, 2, {30, 20, 8, 50, 16, 0}));
    WriteFile(f.File("missed.asc"), AsciiGridText(3, 2, {77, 77, 77, 77, 77, 77}));
    WriteFile(f.File("obs3.asc"), AsciiGridText(3, 2, {1, 2, 3, 4, 5, 6}));
    WriteFile(list, std::string(kHeading) + "2024 12 31 22 " + f.File("pre.asc") + "\n2025 01 01 01 " +
                        f.File("obs1.asc") + "\n2025 01 01 02 " + f.File("missed.asc") + "\n2025 01 01 03 " +
                        f.File("obs3.asc") + "\n");
    const std::vector<double> solid = {10, 0, 4, 1, 2, 0};
    const std::vector<double> liquid = {5, 3, 0, 1, 6, 0};
    const std::vector<double> glacierSolid = {0, 3, 1, 0, 2, 9};
    const std::vector<double> glacierLiquid = {1, 1, 1, 0, 2, 9};
    const std::vector<double> glacierized = {0, 0.5, 1, 0.5, 1, 0};
    f.Fill("snow_total", {-1, -1, -1, -1, -1, -1});
    f.Fill("snowstorage_solid", solid);
    f.Fill("snowstorage_liquid", liquid);
    f.Fill("SolidSnowStorage_onGlacier", glacierSolid);
    f.Fill("LiquidSnowStorage_onGlacier", glacierLiquid);
    f.Fill("GlacierizedCells", glacierized);
    f.Fill("GlacierMassBalance", {100, 100, 100, 100, 100, 100});

    int errorCode = -1;
    const auto module = f.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << f.base.diag.Console();

    // Hour 0: the entry before the start of the model time never applies.
    module->Assimilate(0, 0, 1, 1, 2025);
    for (int cell = 0; cell < 6; ++cell) EXPECT_EQ(f.At("snow_total", cell), -1);

    module->Assimilate(0, 1, 1, 1, 2025);
    const std::vector<double> observed = {30, 20, 8, 50, 16, 0};
    // The share of liquid water the storage had, or 25 % without solid snow.
    const auto share = [](double s, double l) { return s > 0 ? l / (s + l) : 0.25; };
    for (int cell = 0; cell < 6; ++cell) {
        const auto i = static_cast<std::size_t>(cell);
        const double t = observed[i];
        if (cell == 3) {  // outside the zones: the grid and the storages stay
            EXPECT_EQ(f.At("snow_total", cell), -1);
            EXPECT_EQ(f.At("snowstorage_solid", cell), solid[i]);
            EXPECT_EQ(f.At("snowstorage_liquid", cell), liquid[i]);
            EXPECT_EQ(f.At("TotalSnowStorage_onGlacier", cell), 0);
            continue;
        }
        EXPECT_EQ(f.At("snow_total", cell), t) << cell;
        const double f0 = glacierized[i];
        const double a = share(solid[i], liquid[i]);
        const double ag = share(glacierSolid[i], glacierLiquid[i]);
        EXPECT_DOUBLE_EQ(f.At("snowstorage_liquid", cell), f0 >= 1 ? 0 : a * t) << cell;
        EXPECT_DOUBLE_EQ(f.At("snowstorage_solid", cell), f0 >= 1 ? 0 : (1 - a) * t) << cell;
        EXPECT_DOUBLE_EQ(f.At("LiquidSnowStorage_onGlacier", cell), f0 <= 0 ? 0 : ag * t) << cell;
        EXPECT_DOUBLE_EQ(f.At("SolidSnowStorage_onGlacier", cell), f0 <= 0 ? 0 : (1 - ag) * t) << cell;
        EXPECT_DOUBLE_EQ(f.At("TotalSnowStorage_onGlacier", cell), f0 <= 0 ? 0 : t) << cell;
        // The glacier's mass balance takes in what its snow gained.
        const double gained = t - glacierSolid[i] - glacierLiquid[i];
        EXPECT_DOUBLE_EQ(f.At("GlacierMassBalance", cell), 100 + (f0 > 0 ? gained : 0)) << cell;
    }
    EXPECT_EQ(f.At("GlacierMassBalance", 3), 100);
    // The INFO line tells the same water, by the glaciers' share of each of the
    // five cells of the basin: (16 * 0.5 + 6 + 12) / 5 mm.
    EXPECT_NE(f.base.diag.Console().find("the snow on its glaciers +5.200000 mm"), std::string::npos)
        << f.base.diag.Console();

    // The step of hour 2 does not come: its entry is passed with a warning and
    // the entry of hour 3 still applies.
    module->Assimilate(0, 3, 1, 1, 2025);
    for (int cell = 0; cell < 6; ++cell) EXPECT_EQ(f.At("snow_total", cell), cell == 3 ? -1 : cell + 1);
    EXPECT_NE(f.base.diag.Console().find("the entry 2025-1-1 hour 2 of " + list +
                                         " is dated between two time steps and is skipped"),
              std::string::npos)
        << f.base.diag.Console();
    module->DeleteModule();
}

// An observed grid without a value in a cell (its no-data value, or a lower
// file no-data value read as it is) leaves the model's value there, in the
// target and in the storages it is shared into; every other cell is
// assimilated. A rule without options keeps the model's value in the same way.
TEST(GridAssimilation, ACellWithoutObservationKeepsTheModelsValue) {
    AssimilationFixture f("");
    const std::string split = f.File("split.list"), plain = f.File("plain.list");
    f.base.context.controlFilePath = f.File("run.intern");
    WriteFile(f.File("run.intern"),
              "[data_assimilation]\n1\n60\n2 rules\ngrid {\ngrid-ID = snow_total; listfilename = " + split +
                  ";\noptions { split-into-liquid-and-solid = true; weighing-by-glacierized-fraction = false;\n"
                  "default-liquid-percentage = 10; }\n}\ngrid {\ngrid-ID = GlacierizedCells; listfilename = " +
                  plain + ";\n}\n");
    WriteFile(f.File("obs.asc"), AsciiGridText(3, 2, {100, -9999, 100, 100, 100, -99999}));
    WriteFile(split, std::string(kHeading) + "2025 01 01 01 " + f.File("obs.asc") + "\n");
    WriteFile(plain, std::string(kHeading) + "2025 01 01 01 " + f.File("obs.asc") + "\n");
    const std::vector<double> total = {12, 30, 0, 7, 5, 40};
    const std::vector<double> solid = {10, 27, 0, 6, 4, 36};
    const std::vector<double> liquid = {2, 3, 0, 1, 1, 4};
    f.Fill("snow_total", total);
    f.Fill("snowstorage_solid", solid);
    f.Fill("snowstorage_liquid", liquid);
    f.Fill("GlacierizedCells", {0.5, 0.25, 0, 0, 0.5, 0.75});
    int errorCode = -1;
    const auto module = f.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << f.base.diag.Console();
    module->Assimilate(0, 1, 1, 1, 2025);
    for (int cell : {1, 5}) {
        const auto i = static_cast<std::size_t>(cell);
        EXPECT_EQ(f.At("snow_total", cell), total[i]) << cell;
        EXPECT_EQ(f.At("snowstorage_solid", cell), solid[i]) << cell;
        EXPECT_EQ(f.At("snowstorage_liquid", cell), liquid[i]) << cell;
    }
    EXPECT_EQ(f.At("GlacierizedCells", 1), 0.25);
    EXPECT_EQ(f.At("GlacierizedCells", 5), 0.75);
    // 100 mm shared by the former liquid share, or 10 % without solid snow.
    for (const auto& [cell, share] : std::vector<std::pair<int, double>>{{0, 2.0 / 12}, {2, 0.1}, {4, 1.0 / 5}}) {
        EXPECT_EQ(f.At("snow_total", cell), 100);
        EXPECT_DOUBLE_EQ(f.At("snowstorage_liquid", cell), share * 100) << cell;
        EXPECT_DOUBLE_EQ(f.At("snowstorage_solid", cell), (1 - share) * 100) << cell;
        EXPECT_EQ(f.At("GlacierizedCells", cell), 100);
    }
    module->DeleteModule();
}

// A negative amount in an observation of snow is no value: the cell keeps
// the model's, and a warning counts such cells of the basin. A rule on
// another grid takes negative values as they are. Each observation tells
// the water it put into the snow, in mm over the basin's five cells.
TEST(GridAssimilation, ANegativeAmountOfSnowIsNoValueAndTheWaterIsTold) {
    AssimilationFixture f("");
    const std::string solidList = f.File("solid.list"), plain = f.File("plain.list");
    f.base.context.controlFilePath = f.File("run.intern");
    WriteFile(f.File("run.intern"), "[data_assimilation]\n1\n60\n2 rules\ngrid {\ngrid-ID = snowstorage_solid; "
                                    "listfilename = " + solidList + ";\n}\ngrid {\ngrid-ID = GlacierizedCells; "
                                    "listfilename = " + plain + ";\n}\n");
    const std::string obs = f.File("obs.asc");
    WriteFile(obs, AsciiGridText(3, 2, {-5, 20, 30, 100, -0.5, 0}));
    WriteFile(solidList, std::string(kHeading) + "2025 01 01 01 " + obs + "\n");
    WriteFile(plain, std::string(kHeading) + "2025 01 01 01 " + obs + "\n");
    f.Fill("snowstorage_solid", {10, 10, 10, 10, 10, 10});
    f.Fill("snowstorage_liquid", {1, 1, 1, 1, 1, 1});
    int errorCode = -1;
    const auto module = f.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << f.base.diag.Console();
    module->Assimilate(0, 1, 1, 1, 2025);
    const std::vector<double> solid = {10, 20, 30, 10, 10, 0};
    for (int cell = 0; cell < 6; ++cell) {
        EXPECT_EQ(f.At("snowstorage_solid", cell), solid[static_cast<std::size_t>(cell)]) << cell;
        EXPECT_EQ(f.At("snowstorage_liquid", cell), 1) << cell;
    }
    EXPECT_EQ(f.At("GlacierizedCells", 0), -5);
    EXPECT_EQ(f.At("GlacierizedCells", 4), -0.5);
    const std::string console = f.base.diag.Console();
    // Cell 3 lies outside the zones.
    EXPECT_NE(console.find("grid rule for snowstorage_solid, 1.1.2025 1:00: the observed grid " + obs +
                           " holds negative values in 2 cells of the basin"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find(obs + " observed in 3 cells of the basin; the snow cover took +4.000000 mm over the basin"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("grid rule for GlacierizedCells, 1.1.2025 1:00: the observed grid"), std::string::npos)
        << console;
    EXPECT_NE(console.find("observed in 5 cells of the basin; the mean of GlacierizedCells over the basin changed by"),
              std::string::npos)
        << console;
    module->DeleteModule();
}

// A module with one reservoir rule per entry of lists: each list holds its
// entries after the heading.
struct ReservoirRun {
    // external: reservoirs to use in place of the table doubles, codes 7 on.
    // The model time starts at startMinute of the first day's startHour.
    ReservoirRun(const std::vector<std::string>& lists, const std::string& options = "", double interval = 60,
                 const std::vector<SP_class*>& external = {}, long startHour = 0, long startMinute = 0)
        : f("", {}, interval) {
        f.base.context.startHour = startHour;
        f.base.context.startMinute = startMinute;
        std::string rules = std::to_string(lists.size()) + " rules\n";
        for (std::size_t i = 0; i < lists.size(); ++i) {
            const std::string list = f.File("levels" + std::to_string(i) + ".txt");
            WriteFile(list, lists[i]);
            rules += "reservoir {\nlake-ID = " + std::to_string(7 + i) +
                     "; AverageWaterTable = 405; listfilename = " + list + ";\n" + options + "}\n";
            if (i < external.size()) {
                f.reservoirs.push_back(external[i]);
                continue;
            }
            reservoirs.push_back(std::make_unique<TableReservoir>(7 + static_cast<int>(i)));
            f.reservoirs.push_back(reservoirs.back().get());
        }
        f.base.context.controlFilePath = f.File("run.intern");
        WriteFile(f.File("run.intern"),
                  "[data_assimilation]\n1\n" + std::to_string(interval) + "\n" + rules);
        module = f.Make(errorCode);
    }

    AssimilationFixture f;
    std::vector<std::unique_ptr<TableReservoir>> reservoirs;
    int errorCode = -1;
    std::unique_ptr<data_assimilation> module;
};

TEST(ReservoirAssimilation, ObservedLevelsSetVolumeAndLevelByTheLevelTable) {
    ReservoirRun run({std::string(kHeading) +
                      "2025 01 01 00 405\n2025 01 01 01 -9999\n2025 01 01 02 417.5\n2025 01 01 03 abc\n"
                      "2025 01 01 04 410\n"});
    ASSERT_EQ(run.errorCode, 0) << run.f.base.diag.Console();
    TableReservoir& lake = *run.reservoirs[0];
    // Volumes by linear interpolation between (400, 0), (410, 1e6), (420, 3e6).
    run.module->Assimilate(0, 0, 1, 1, 2025);
    EXPECT_DOUBLE_EQ(lake.storage[0], 0.5e6);
    EXPECT_EQ(lake.waterLevel, 405);
    // A gap in the observations changes nothing.
    run.module->Assimilate(0, 1, 1, 1, 2025);
    EXPECT_DOUBLE_EQ(lake.storage[0], 0.5e6);
    run.module->Assimilate(0, 2, 1, 1, 2025);
    EXPECT_DOUBLE_EQ(lake.storage[0], 1e6 + 0.75 * 2e6);
    EXPECT_EQ(lake.waterLevel, 417.5);
    EXPECT_EQ(lake.storage[1], 7.0);
    EXPECT_EQ(lake.lakeVolumes, (std::vector<double>{0.5e6, 2.5e6}));
    // The unreadable entry ends the list with a warning.
    run.module->Assimilate(0, 3, 1, 1, 2025);
    run.module->Assimilate(0, 4, 1, 1, 2025);
    EXPECT_EQ(lake.waterLevel, 417.5);
    EXPECT_NE(run.f.base.diag.Console().find("cannot be read as an entry; the rule applies no further entries"),
              std::string::npos)
        << run.f.base.diag.Console();
}

// A line of the fixed-column format: year at 22, month at 27, day at 30, hour
// at 33, level from 39.
std::string FixedColumnLine(const std::string& date, const std::string& level) {
    std::string line(39, ' ');
    line.replace(22, 4, date.substr(0, 4));
    line.replace(27, 2, date.substr(5, 2));
    line.replace(30, 2, date.substr(8, 2));
    line.replace(33, 2, date.substr(11, 2));
    return line + level + "\n";
}

TEST(ReservoirAssimilation, SkippedRowsFixedColumnsAndLakesWithoutCells) {
    // Table format, every second entry used.
    ReservoirRun table({std::string(kHeading) +
                        "2025 01 01 00 401\n2025 01 01 01 402\n2025 01 01 02 403\n2025 01 01 03 404\n"},
                       "options { format = fluvor; skiprows = 2; }\n");
    ASSERT_EQ(table.errorCode, 0) << table.f.base.diag.Console();
    for (int hour = 0; hour < 4; ++hour) table.module->Assimilate(0, hour, 1, 1, 2025);
    EXPECT_EQ(table.reservoirs[0]->lakeVolumes, (std::vector<double>{1e5, 3e5}));

    // Fixed columns, one line skipped after each applied entry.
    ReservoirRun fixed({"first\nsecond\nthird\n" + FixedColumnLine("2025-01-01 00", "401.5") +
                        FixedColumnLine("2025-01-01 01", "409") + FixedColumnLine("2025-01-01 02", "412")},
                       "options { format = xbafux; skiprows = 1; }\n");
    ASSERT_EQ(fixed.errorCode, 0) << fixed.f.base.diag.Console();
    for (int hour = 0; hour < 3; ++hour) fixed.module->Assimilate(0, hour, 1, 1, 2025);
    EXPECT_EQ(fixed.reservoirs[0]->lakeVolumes, (std::vector<double>{1.5e5, 1.4e6}));

    // Level columns left blank or holding -9999 are gaps: the reservoir stays
    // as it was, and the entries after them apply.
    ReservoirRun gaps({"first\nsecond\nthird\n" + FixedColumnLine("2025-01-01 00", "") +
                       FixedColumnLine("2025-01-01 01", "     ") + FixedColumnLine("2025-01-01 02", "-9999") +
                       FixedColumnLine("2025-01-01 03", "409")},
                      "options { format = bafu; skiprows = 0; }\n");
    ASSERT_EQ(gaps.errorCode, 0) << gaps.f.base.diag.Console();
    for (int hour = 0; hour < 3; ++hour) gaps.module->Assimilate(0, hour, 1, 1, 2025);
    EXPECT_EQ(gaps.reservoirs[0]->storage[0], 123.0);
    EXPECT_EQ(gaps.reservoirs[0]->waterLevel, 401);
    gaps.module->Assimilate(0, 3, 1, 1, 2025);
    EXPECT_EQ(gaps.reservoirs[0]->lakeVolumes, (std::vector<double>{0.9e6}));
    EXPECT_EQ(gaps.f.base.diag.Console().find("cannot be read as an entry"), std::string::npos)
        << gaps.f.base.diag.Console();

    // A reservoir without lake cells takes the observed level; its volume
    // moves by the level change over its area A0, and stays without an area.
    // A level below the one at which it is empty (401 - 123 / 10 m) is a gap.
    // It warns once, not per observation.
    struct Case {
        double A0;
        double level;
        double volume;
        double takenLevel;
    };
    for (const Case c : {Case{0, 405, 123.0, 405}, Case{10, 405, 123.0 + (405 - 401) * 10.0, 405},
                         Case{10, 390, 13.0, 390}, Case{10, 380, 123.0, 401}}) {
        ReservoirRun dry({std::string(kHeading) + "2025 01 01 00 " + std::to_string(c.level) +
                          "\n2025 01 01 01 " + std::to_string(c.level) + "\n"});
        ASSERT_EQ(dry.errorCode, 0);
        dry.reservoirs[0]->lakeCellCount = 0;
        dry.reservoirs[0]->initialArea = c.A0;
        dry.module->Assimilate(0, 0, 1, 1, 2025);
        EXPECT_NEAR(dry.reservoirs[0]->storage[0], c.volume, 1e-9) << c.A0 << " " << c.level;
        EXPECT_EQ(dry.reservoirs[0]->waterLevel, c.takenLevel);
        dry.module->Assimilate(0, 1, 1, 1, 2025);
        EXPECT_NEAR(dry.reservoirs[0]->storage[0], c.volume, 1e-9);
        const std::string console = dry.f.base.diag.Console();
        const std::size_t first = console.find("the reservoir has no lake cells");
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(console.find("the reservoir has no lake cells", first + 1), std::string::npos);
    }
}

// A level outside the levels the reservoir's relation covers has no volume:
// it is a gap with a warning naming the reservoir, the date and the level,
// and every later level gives the volume of the relation. The demo's
// reservoir without lake cells (1e7 m3 at 6.67 m over 1.5e6 m2: empty at
// 6.67 - 1e7 / 1.5e6 m), and a lake whose table covers 400 to 420 m. Each level taken is
// told with the levels and volumes before and after.
TEST(ReservoirAssimilation, LevelsOutsideTheRelationAreGapsAndLaterLevelsKeepToIt) {
    struct Case {
        long lakeCells;
        std::vector<double> levels;      // hours 0, 1, 2 ...
        std::vector<double> volumes;     // after each hour
        std::vector<double> waterLevels;  // after each hour
        std::vector<std::string> told;   // in the diagnostics
    };
    const std::vector<Case> cases = {
        {0,
         {-5, 0.9, 10000, 0.01},
         {1e7, 1.345e6, 1.345e6, 1e4},
         {6.67, 0.9, 0.9, 0.01},
         {"reservoir rule for lake 7, 1.1.2025 0:00: the observed level -5 m lies outside the levels its "
          "level-volume relation covers (0.00333333 to 9000 m); it is taken as a gap",
          "reservoir rule for lake 7, 1.1.2025 1:00: level 6.67 m to 0.9 m, volume 10000000 m3 to 1345000 m3: "
          "-8655000 m3",
          "1.1.2025 2:00: the observed level 10000 m lies outside", "level 0.9 m to 0.01 m, volume 1345000 m3 to "
          "10000 m3: -1335000 m3"}},
        {4,
         {399, 421, 405},
         {123, 123, 0.5e6},
         {401, 401, 405},
         {"1.1.2025 0:00: the observed level 399 m lies outside the levels its level-volume relation covers "
          "(400 to 420 m)",
          "1.1.2025 1:00: the observed level 421 m lies outside",
          "1.1.2025 2:00: level 401 m to 405 m, volume 123 m3 to 500000 m3: +499877 m3"}},
    };
    for (const Case& c : cases) {
        std::string entries;
        for (std::size_t h = 0; h < c.levels.size(); ++h)
            entries += "2025 01 01 0" + std::to_string(h) + " " + std::to_string(c.levels[h]) + "\n";
        ReservoirRun run({std::string(kHeading) + entries});
        ASSERT_EQ(run.errorCode, 0) << run.f.base.diag.Console();
        TableReservoir& r = *run.reservoirs[0];
        r.lakeCellCount = c.lakeCells;
        if (c.lakeCells == 0) {
            r.storage[0] = 1e7;
            r.initialArea = 1.5e6;
            r.waterLevel = 6.67;
        }
        for (std::size_t h = 0; h < c.levels.size(); ++h) {
            run.module->Assimilate(0, static_cast<long>(h), 1, 1, 2025);
            EXPECT_NEAR(r.storage[0], c.volumes[h], 1e-6) << c.lakeCells << " hour " << h;
            EXPECT_NEAR(r.waterLevel, c.waterLevels[h], 1e-12) << c.lakeCells << " hour " << h;
        }
        const std::string console = run.f.base.diag.Console();
        for (const std::string& text : c.told) EXPECT_NE(console.find(text), std::string::npos) << text << console;
    }
}

TEST(ReservoirAssimilation, AnObservedLevelFillsALakeFromItsOwnTable) {
    test::ReservoirFixture lake;
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 5; ++c) {
            const double z = 400 + 0.5 * (std::abs(r - 3) + std::abs(c - 3));
            lake.elevation.at(r, c) = z;
            lake.maxPonding.at(r, c) = (404 - z) * 1000;
            lake.lakeCodes.at(r, c) = 7;
        }
    ASSERT_EQ(lake.Make("SP 7 (file = lake.txt V0 = 100 C0 = 0 0 0 0 0 0 0 0 0)", 1), 0) << lake.diag.Console();
    ReservoirRun run({std::string(kHeading) + "2025 01 01 00 402.25\n"}, "", 60, {lake.reservoir.get()});
    ASSERT_EQ(run.errorCode, 0) << run.f.base.diag.Console();
    run.module->Assimilate(0, 0, 1, 1, 2025);
    SP_class& r = *lake.reservoir;
    // The volume below 402.25 m over the bowl's cells of 10 m x 10 m.
    double expected = 0;
    for (int row = 1; row <= 5; ++row)
        for (int c = 1; c <= 5; ++c) expected += 100 * std::max(0.0, 402.25 - lake.elevation.at(row, c));
    EXPECT_NEAR(r.storage[0], expected, 1e-9 * expected);
    EXPECT_EQ(r.waterLevel, 402.25);
    double held = 0;
    for (int row = 1; row <= 5; ++row)
        for (int c = 1; c <= 5; ++c) {
            const double p = lake.ponding.at(row, c);
            held += p / 1000 * 100;
            if (p > 0) EXPECT_NEAR(lake.elevation.at(row, c) + p / 1000, 402.25, 1e-9);
        }
    EXPECT_NEAR(held, r.storage[0], 1e-9 * held);
}

TEST(ReservoirAssimilation, HourTwentyFourAndHourZeroOfTheNextDayAreTheSameDailyStep) {
    // Daily steps, the hour marking the end of the step.
    ReservoirRun run({std::string(kHeading) + "2025 03 01 24 405\n", std::string(kHeading) + "2025 03 02 00 415\n"},
                     "", 1440);
    ASSERT_EQ(run.errorCode, 0) << run.f.base.diag.Console();
    run.module->Assimilate(0, 24, 28, 2, 2025);
    EXPECT_TRUE(run.reservoirs[0]->lakeVolumes.empty());
    run.module->Assimilate(0, 24, 1, 3, 2025);
    EXPECT_EQ(run.reservoirs[0]->lakeVolumes, (std::vector<double>{0.5e6}));
    EXPECT_EQ(run.reservoirs[1]->lakeVolumes, (std::vector<double>{2e6}));
}

// Each entry applies once, at the step whose period holds its date (after
// the date of the step before, not after its own), at any step length and
// wherever the run starts: a run continued after an entry's step leaves it to
// the run before. At steps shorter than an hour the last entry was applied
// again at each step of its hour, and a run starting within the hour applied
// the entry of its start again.
TEST(ReservoirAssimilation, EachEntryAppliesOnceAtTheStepWhosePeriodHoldsItsDate) {
    struct Case {
        int minutes;
        int startHour, startMinute, steps;
        std::vector<std::string> applied;  // the step of each application, "day h:mm"
    };
    const std::vector<Case> cases = {
        {60, 4, 0, 6, {"1 6:00", "1 8:00"}},
        {30, 4, 0, 11, {"1 6:00", "1 8:00"}},
        {30, 6, 0, 7, {"1 6:00", "1 8:00"}},
        {30, 6, 30, 6, {"1 8:00"}},
        {15, 6, 15, 11, {"1 8:00"}},
        {90, 0, 0, 7, {"1 6:00", "1 9:00"}},
        {1440, 0, 0, 2, {"2 0:00", "2 0:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minutes) + " minutes from " + std::to_string(c.startHour) + ":" +
                     std::to_string(c.startMinute));
        ReservoirRun run({std::string(kHeading) + "2025 01 01 06 405\n2025 01 01 08 415\n"}, "", c.minutes, {},
                         c.startHour, c.startMinute);
        ASSERT_EQ(run.errorCode, 0) << run.f.base.diag.Console();
        std::vector<std::string> applied;
        for (int k = 0; k < c.steps; ++k) {
            const long at = c.startHour * 60L + c.startMinute + static_cast<long>(k) * c.minutes;
            const std::size_t before = run.reservoirs[0]->lakeVolumes.size();
            run.module->Assimilate(at % 60, at % 1440 / 60, 1 + at / 1440, 1, 2025);
            const std::string step = std::to_string(1 + at / 1440) + " " + std::to_string(at % 1440 / 60) + ":" +
                                     (at % 60 < 10 ? "0" : "") + std::to_string(at % 60);
            for (std::size_t i = before; i < run.reservoirs[0]->lakeVolumes.size(); ++i) applied.push_back(step);
        }
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(run.f.base.diag.Console().find("is skipped"), std::string::npos) << run.f.base.diag.Console();
    }
}

TEST(ReservoirAssimilation, DatesAtTheEndsOfTheIntegerRangeOrderExactly) {
    const std::string kMax = "9223372036854775807";
    const std::string kMin = "-9223372036854775808";
    // A year the model clock can reach and whose seconds do not fit in 64 bits.
    constexpr long kFarYear = 10000000000000;
    struct Case {
        std::string entries;
        std::vector<std::array<long, 2>> steps;  // (hour, year) of January 1
        std::vector<double> volumes;             // levels 401, 405, 415 by the table
        bool skipped;
    };
    const std::vector<Case> cases = {
        // After every step the clock can hold.
        {"2025 01 01 00 405\n" + kMax + " 12 31 24 415\n", {{0, 2025}, {0, kFarYear}}, {0.5e6}, false},
        // Before the start: passed over before the first step.
        {kMin + " 01 01 00 415\n2025 01 01 01 405\n", {{0, 2025}, {1, 2025}}, {0.5e6}, false},
        // Between two steps: skipped, and the entry after it applies.
        {"2025 01 01 00 401\n2025 01 01 01 415\n2025 01 01 02 405\n", {{0, 2025}, {2, 2025}}, {1e5, 0.5e6},
         true},
        // Exactly at a step of a far year.
        {"2025 01 01 00 401\n" + std::to_string(kFarYear) + " 01 01 00 415\n", {{0, 2025}, {0, kFarYear}},
         {1e5, 2e6}, false},
    };
    for (const Case& c : cases) {
        ReservoirRun run({std::string(kHeading) + c.entries});
        ASSERT_EQ(run.errorCode, 0) << c.entries << run.f.base.diag.Console();
        for (const auto& [hour, year] : c.steps) run.module->Assimilate(0, hour, 1, 1, year);
        EXPECT_EQ(run.reservoirs[0]->lakeVolumes, c.volumes) << c.entries;
        EXPECT_EQ(run.f.base.diag.Console().find("is skipped") != std::string::npos, c.skipped)
            << c.entries << run.f.base.diag.Console();
    }
}

// An entry whose month, day or hour is no part of the calendar would count
// on into another date; it ends the run with the code of a reservoir list's
// dates and names the entry and its field, whether it is the first entry or
// one met during the run.
TEST(ReservoirAssimilation, EntriesOutsideTheCalendarEndTheRunWith1205) {
    const std::string kMax = "9223372036854775807";
    const std::string kMin = "-9223372036854775808";
    struct Case {
        std::string entries;
        std::string fault;
    };
    const std::vector<Case> cases = {
        {"2025 13 01 00 401\n", "error reading datetime format"},
        {"2025 02 30 00 401\n", "entry 1: the day 30 of the date is outside 1 to 28 (February 2025)"},
        {"2025 01 01 00 401\n2025 " + kMax + " " + kMin + " " + kMax + " 415\n", "entry 2: the month " + kMax},
        {"2025 01 01 00 401\n2025 01 " + kMin + " 00 415\n", "entry 2: the day " + kMin},
        {"2025 01 01 00 401\n2023 02 29 00 415\n", "entry 2: the day 29 of the date is outside 1 to 28"},
        {"2025 01 01 00 401\n2025 01 02 25 415\n", "entry 2: the hour 25"},
    };
    for (const Case& c : cases) {
        ReservoirRun run({std::string(kHeading) + c.entries});
        int code = run.errorCode;
        if (code == 0) code = test::ThrownCode([&] { run.module->Assimilate(0, 0, 1, 1, 2025); });
        EXPECT_EQ(code, 1205) << c.entries;
        EXPECT_NE(run.f.base.diag.Console().find(c.fault), std::string::npos) << c.entries << run.f.base.diag.Console();
    }
}

TEST(AssimilationConstruction, EveryFailureGivesItsCode) {
    struct Case {
        std::string rules;
        int code;
        std::vector<std::string> missing;
    };
    const std::string split = "options { split-into-liquid-and-solid = true; weighing-by-glacierized-fraction = no; "
                              "default-liquid-percentage = 10; }\n";
    const std::string glacier = "options { split-into-liquid-and-solid = no; weighing-by-glacierized-fraction = true; }\n";
    const auto grid = [](const std::string& id, const std::string& rest) {
        return "1 rule\ngrid {\ngrid-ID = " + id + "; listfilename = LIST;\n" + rest + "}\n";
    };
    const auto reservoir = [](const std::string& rest) {
        return "1 rule\nreservoir {\nlake-ID = 7; AverageWaterTable = 1; listfilename = LIST;\n" + rest + "}\n";
    };
    const std::vector<Case> cases = {
        {grid("no_such_grid", ""), 1210, {}},
        {grid("snow_total", split), 1211, {"snowstorage_liquid"}},
        {grid("snow_total", split), 1212, {"snowstorage_solid"}},
        {grid("snow_total", glacier), 1214, {"TotalSnowStorage_onGlacier"}},
        {grid("snow_total", glacier), 1215, {"SolidSnowStorage_onGlacier"}},
        {grid("snow_total", glacier), 1216, {"LiquidSnowStorage_onGlacier"}},
        {grid("snow_total", glacier), 1214, {"GlacierizedCells"}},
        {grid("snow_total", "options { split-into-liquid-and-solid = true; }\n"), 1299, {}},
        {"1 rule\ngrid {\ngrid-ID = snow_total;\n}\n", 1299, {}},
        {"1 rule\ngrid {\ngrid-ID = snow_total; listfilename = no_such.list;\n}\n", 1200, {}},
        {"1 rule\ngrid {\ngrid-ID = snow_total; listfilename = LIST;\n", 103, {}},
        {"x rules\n", 17, {}},
        {"1 rule\nreservoir {\nlake-ID = 7; AverageWaterTable = 1; listfilename = DIR;\n}\n", 1200, {}},
        // Opens, but every read fails: no list without entries.
        {"1 rule\nreservoir {\nlake-ID = 7; AverageWaterTable = 1; listfilename = /proc/self/mem;\n}\n", 1200, {}},
        {reservoir(""), 33, {"ponding_storage"}},
        {"1 rule\nreservoir {\nlake-ID = 8; AverageWaterTable = 1; listfilename = LIST;\n}\n", 1220, {}},
        {reservoir("options { format = csv; skiprows = 0; }\n"), 1220, {}},
        {"1 rule\nreservoir {\nlake-ID = 7; listfilename = LIST;\n}\n", 1299, {}},
        {reservoir("options { format = bafu; skiprows = 0; }\n"), 1299, {}},
    };
    for (const Case& c : cases) {
        AssimilationFixture f("", c.missing);
        const std::string list = f.File("list.txt");
        const bool fixedColumns = c.rules.find("bafu") != std::string::npos;
        WriteFile(list, fixedColumns ? "1\n2\n3\n2025 01 01 00 405\n" : std::string(kHeading) + "2025 01 01 00 x\n");
        std::string rules = c.rules;
        if (const auto at = rules.find("LIST"); at != std::string::npos) rules.replace(at, 4, list);
        if (const auto at = rules.find("DIR"); at != std::string::npos) rules.replace(at, 3, f.base.diag.dir.path());
        WriteFile(f.File("run.intern"), "[data_assimilation]\n1\n60\n" + rules);
        f.base.context.controlFilePath = f.File("run.intern");
        TableReservoir lake(7);
        f.reservoirs.push_back(&lake);
        int errorCode = -1;
        f.Make(errorCode);
        EXPECT_EQ(errorCode, c.code) << c.rules << f.base.diag.Console();
        // Each refusal says why: a key the rule needs, or the block's end,
        // that is missing is named, and so is a line too short for its date.
        if (c.code == 1299 || c.code == 103)
            EXPECT_TRUE(f.base.diag.Console().find("[data_assimilation]: a block cannot be read: ") != std::string::npos ||
                        f.base.diag.Console().find("ends before its date") != std::string::npos)
                << c.rules << f.base.diag.Console();
    }

    // The first date of a reservoir list that is no date.
    ReservoirRun badDate({std::string(kHeading) + "2025 13 01 00 405\n"});
    EXPECT_EQ(badDate.errorCode, 1205) << badDate.f.base.diag.Console();
}

}  // namespace
}  // namespace fluvor
