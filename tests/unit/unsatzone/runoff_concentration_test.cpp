// Sub-basin runoff of the unsaturated zone model: flow-time zones, the linear
// storages of direct runoff and interflow, the baseflow mean, Qg, the river
// withdrawal and the soil water report at the end of the run. The cell yields
// the column solver adds during the sub-steps are put into the queues here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>

#include "framework/river_storage_record.h"
#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;
using test::TestGrid;

const std::string kLoam3 = SoilBlock(1, 3, 0.2);

std::unique_ptr<unsatzonmodellklasse> Prepared(SoilBasin& basin, int& errorCode) {
    auto soil = basin.Make(errorCode);
    EXPECT_EQ(errorCode, 0) << basin.Console();
    soil->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
    return soil;
}

TEST(FlowTimeZones, ZoneNumberOfAFlowTime) {
    struct Case {
        double seconds, stepMinutes;
        int zone;
    };
    const Case cases[] = {{3600, 60, 1},  {3601, 60, 2}, {0, 60, 1},        {1, 60, 1},
                          {7200, 60, 2},  {7201, 60, 3}, {3600, 1440, 1},   {-1, 60, -1},
                          {std::numeric_limits<double>::quiet_NaN(), 60, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(unsatzonmodellklasse::FlowTimeZoneNumber(c.seconds, c.stepMinutes), c.zone) << c.seconds;
}

TEST(FlowTimeZones, CellsOfTheGridFillTheirZonesAndTheLogShowsTheShares) {
    // Flow times 0, 3600, 3601 s at 60 minutes: zones 1, 1, 2.
    SoilBasin basin(1, 3, SoilSection().Text(), {kLoam3});
    TestGrid& flow = basin.grids.Add("flow_times", 0.0);
    flow[1][2] = 3600;
    flow[1][3] = 3601;
    int errorCode = -1;
    const auto soil = Prepared(basin, errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    EXPECT_EQ(soil->maxzeit[1], 2);
    EXPECT_EQ(flow[1][1], 1);
    EXPECT_EQ(flow[1][3], 2);
    EXPECT_NE(basin.File("modell_0.log").find("flow time distribution:\nTG\t   1\t(  2\tZonen):\t0.667\t0.333\n"),
              std::string::npos)
        << basin.File("modell_0.log");
    // Zone 1 weighs the whole sub-basin at the start, zone 2 its own cell.
    EXPECT_EQ(soil->zoneFZT_QI[0][1][1].RelCellSum, 3);
    EXPECT_EQ(soil->zoneFZT_QI[0][1][2].RelCellSum, 1);
    EXPECT_EQ(soil->zoneFZT_QD[0][1][1].n, 0);
}

TEST(FlowTimeZones, FaultyFlowTimesEndTheSetUpWithTheirCodes) {
    struct Case {
        const char* what;
        std::vector<double> seconds;
        int code;
        std::string message;
    };
    const double nodata = -9999;
    const Case cases[] = {
        {"negative", {100, -5}, 6, "row 1, column 2"},
        {"all nodata", {nodata, nodata}, 6, "all cells in flow_times, subbasin 1 are NODATA!"},
        {"empty zone 1", {7200, 7200}, 61,
         "in flow-travel-time grid: the first time zone of subbasin 1 has no cells!"},
    };
    for (const Case& c : cases) {
        SoilBasin basin(1, 2, SoilSection().Text(), {kLoam3});
        TestGrid& flow = basin.grids.Add("flow_times", 0.0);
        flow[1][1] = c.seconds[0];
        flow[1][2] = c.seconds[1];
        int errorCode = -1;
        const auto soil = Prepared(basin, errorCode);
        EXPECT_EQ(errorCode, c.code) << c.what;
        EXPECT_NE(basin.Console().find(c.message), std::string::npos) << c.what << basin.Console();
    }
}

// One step as the solver and the application run it: the queues move one zone,
// the cell yields arrive, the step ends.
void Step(unsatzonmodellklasse& soil, double direct, double inter, double base) {
    soil.zoneFZT_QD[0][1].Shift();
    soil.zoneFZT_QI[0][1].Shift();
    soil.zoneFZT_QD[0][1].Add(1, 1, direct, 1);
    soil.zoneFZT_QI[0][1].Add(1, 1, inter, 1);
    ZoneSum& b = soil.statistics[unsatzonmodellklasse::kStatQb].zones[1];
    b.weightSum = 1;
    b.valueSum = base;
    b.areaSum = 1;
    soil.FinishSoilStep(0, 0, 1, 1, 2000, 0);
}

TEST(RunoffConcentration, UnitPulsePassesTheLinearStorages) {
    SoilBasin basin(1, 1, SoilSection().Text(), {kLoam3});
    int errorCode = -1;
    const auto soil = Prepared(basin, errorCode);
    ASSERT_EQ(errorCode, 0);
    const double hD = std::exp(-60.0 / soil->kelsqd[1]);
    const double hI = std::exp(-60.0 / soil->kelsqi[1]);
    for (int n = 1; n <= 12; ++n) {
        Step(*soil, n == 1 ? 1.0 : 0.0, n == 1 ? 2.0 : 0.0, 0.25);
        const double qdd = std::pow(hD, n - 1) * (1 - hD);
        const double qii = 2 * std::pow(hI, n - 1) * (1 - hI);
        EXPECT_NEAR(soil->QDd[0][1], qdd, 1e-12) << n;
        EXPECT_NEAR(soil->QIi[0][1], qii, 1e-12) << n;
        EXPECT_EQ(soil->QBb[0][1], 0.25);
        EXPECT_NEAR(soil->Qg[0][1], qdd + qii + 0.25, 1e-12) << n;
        EXPECT_EQ(soil->QD[0][1], n == 1 ? 1.0 : 0.0);
    }
}

TEST(RunoffConcentration, SurfaceRoutingBypassesTheStoragesAndNegativeBaseflowIsZero) {
    SoilBasin basin(1, 1, SoilSection().Text(), {kLoam3});
    int errorCode = -1;
    const auto soil = Prepared(basin, errorCode);
    ASSERT_EQ(errorCode, 0);
    soil->SetSurfaceRoutingActive(true);
    for (double q : {3.0, 0.5, 0.0}) {
        Step(*soil, q, 2 * q, -1.0);
        EXPECT_EQ(soil->QDd[0][1], soil->QD[0][1]);
        EXPECT_EQ(soil->QDd[0][1], q);
        EXPECT_EQ(soil->QIi[0][1], 2 * q);
        EXPECT_EQ(soil->QBb[0][1], 0.0);
        EXPECT_EQ(soil->Qg[0][1], 3 * q);
    }
}

// The step start moves every zone one step towards the outlet; the sub-steps
// add the cells' yields with the factor N of the sub-steps, so that zone
// sums over a step read as amounts of the whole step. Cell 1 (zone 1) has a
// glacier fraction below 0 (counts as 0), cell 2 (zone 2) none, cell 3 (zone
// 2) is fully glacierized (1.5 counts as 1): it weighs in its zone and in the
// baseflow mean, but adds no water.
TEST(RunoffConcentration, SubStepsFillTheZonesAndTheStepStartShiftsThem) {
    SoilBasin basin(1, 3, SoilSection().Text(), {kLoam3});
    TestGrid& flow = basin.grids.Add("flow_times", 0.0);
    flow[1][2] = flow[1][3] = 3601;
    int errorCode = -1;
    auto soil = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    const int N = 4;
    soil->SetSubSteps(N);
    soil->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    ASSERT_EQ(soil->maxzeit[1], 2);
    TestGrid glacier(1, 3, 0.0);
    glacier[1][1] = -0.5;
    glacier[1][3] = 1.5;
    soil->glacierGrid = glacier.data();

    const double qd[] = {0, 0.3, 0.7, 0.9}, qi[] = {0, 0.02, 0.05, 0.11}, qb[] = {0, 0.004, 0.006, 0.008};
    const auto subSteps = [&]() {
        for (int n = 1; n <= N; ++n) {
            for (int c = 1; c <= 3; ++c) {
                soil->directflow.grid[1][c] = qd[c];
                soil->interflow.grid[1][c] = qi[c];
                soil->baseflow.grid[1][c] = qb[c];
            }
            soil->AddZoneSums();
        }
    };
    soil->BeginSoilStep(0, 0, 1, 1, 2000, 0);
    // Zone 1 held the primed weight of the whole sub-basin, zone 2 that of its
    // own two cells, each cell weighing as its N sub-steps will: zone 1 takes
    // zone 2's, zone 2 is empty.
    for (auto* queues : {&soil->zoneFZT_QD, &soil->zoneFZT_QI}) {
        const FlowTimeQueue& q = (*queues)[0][1];
        EXPECT_EQ(q[2].n, 0);
        EXPECT_EQ(q[2].RelCellSum, 0);
        EXPECT_EQ(q[2].sx, 0);
        EXPECT_EQ(q[1].RelCellSum, 2 * N);
        EXPECT_EQ(q[2].zonenwert, 2);
    }
    subSteps();
    const FlowTimeQueue& d = soil->zoneFZT_QD[0][1];
    EXPECT_NEAR(d[1].sx, N * N * qd[1], 1e-12);
    EXPECT_EQ(d[1].RelCellSum, 2 * N + N);
    EXPECT_NEAR(d[2].sx, N * N * qd[2], 1e-12);
    EXPECT_EQ(d[2].RelCellSum, 2 * N);
    EXPECT_EQ(d[2].n, 2 * N);
    EXPECT_NEAR(soil->zoneFZT_QI[0][1][2].sx, N * N * qi[2], 1e-12);
    // Baseflow: the mean over the three cells of the whole step's amount.
    const ZoneSum& b = soil->statistics[unsatzonmodellklasse::kStatQb].zones[1];
    EXPECT_NEAR(b.valueSum / b.areaSum, N * (qb[1] + qb[2]) / 3, 1e-12);
    EXPECT_EQ(b.weightSum, 3 * N);

    // Next step: what entered zone 2 reaches the outlet; a cell yielding q
    // in every sub-step shows as N q, here halved by the glacierized cell.
    soil->BeginSoilStep(0, 1, 1, 1, 2000, 0);
    EXPECT_NEAR(d.Arrival(), N * qd[2] / 2, 1e-12);
    EXPECT_NEAR(soil->zoneFZT_QI[0][1].Arrival(), N * qi[2] / 2, 1e-12);
    EXPECT_EQ(d[2].sx, 0);
    EXPECT_EQ(b.valueSum, 0);
    soil->glacierGrid = nullptr;
}

// The sub-basin had no glacier when the model was built: an annual update
// may give it its first, whose runoff the snow model then writes.
TEST(RunoffConcentration, GlacierRunoffCountsOnlyWhenWrittenInTheStep) {
    SoilBasin basin(1, 1, SoilSection().Text(), {kLoam3});
    int errorCode = -1;
    const auto soil = Prepared(basin, errorCode);
    ASSERT_EQ(errorCode, 0);
    soil->SetSurfaceRoutingActive(true);
    soil->glacierShares.assign(2, {});
    // No snow model writes: Qg stays the components over many dry steps.
    for (int n = 0; n < 100; ++n) Step(*soil, 0, 0, 0.5);
    EXPECT_EQ(soil->Qg[0][1], 0.5);
    // The snow model writes 2 mm of glacier runoff in this step only.
    soil->Qg[0][1] = 2;
    soil->glacierRunoffWritten[1] = 1;
    Step(*soil, 0, 0, 0.5);
    EXPECT_EQ(soil->Qg[0][1], 2.5);
    Step(*soil, 0, 0, 0.5);
    EXPECT_EQ(soil->Qg[0][1], 0.5);
}

TEST(RunoffConcentration, RiverWithdrawalIsTheMeanOfTheSubSteps) {
    SoilBasin basin(1, 1, SoilSection().Text(), {kLoam3});
    int errorCode = -1;
    auto soil = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0);
    soil->SetSubSteps(4);
    soil->groundwaterModelOn = 1;
    soil->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
    RiverStorageRecord* records = soil->GetRiverStorageRecords();
    ASSERT_NE(records, nullptr);
    for (double w : {1.0, 2.0, 3.0, 6.0}) {
        records[1].withdrawal = w;
        soil->AverageRiverWithdrawal();
        EXPECT_EQ(records[1].withdrawal, 0);
    }
    soil->ReduceRiverWithdrawal();
    EXPECT_EQ(records[1].withdrawal, 3.0);
    EXPECT_EQ(records[1].meanWithdrawal, 0.0);
}

// The three mean lines at model-end; the first is the sum of the other two.
TEST(SoilWaterReport, ModelEndLinesAddUpWithGlaciersAndCellAreas) {
    for (bool glacier : {false, true}) {
        SoilSection section;
        section.row["control"] = "1 2";
        SoilBasin basin(1, 2, section.Text(), {kLoam3});
        TestGrid& area = basin.grids.Add("RelCellArea", 1.0);
        area[1][2] = 0.5;
        if (glacier) {
            basin.grids.Add("GlacierizedCells", 0.25);
            basin.grids.Add("GlacierizedCellsOld", 0.25);
            basin.grids.Add("GlacierMassBalance", 0.0);
        }
        int errorCode = -1;
        const auto soil = Prepared(basin, errorCode);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        soil->SetInitialised(1);
        soil->Shutdown(false);
        const std::string log = basin.File("modell_0.log");
        const auto value = [&](const std::string& head) {
            std::smatch m;
            EXPECT_TRUE(std::regex_search(log, m, std::regex(head + " at model-end: ([-0-9.a-z]+)"))) << head << log;
            return m.size() > 1 ? std::stod(m[1].str()) : -1.0;
        };
        const double all = value("mean soil water content for all cells");
        const double free = value("mean soil water content for unglacierized or only partly unglacierized cells");
        const double ice = value("mean soil water content for partly or completely glacierized cells");
        EXPECT_NEAR(all, free + ice, 2e-6) << log;
        if (glacier) {
            // Saturated loam under a quarter of every cell: 0.43 x 0.6 m x 0.25.
            EXPECT_NEAR(ice, 0.43 * 0.6 * 0.25, 1e-6);
        } else {
            EXPECT_EQ(ice, 0.0);
        }
        EXPECT_NE(log.find("(mpi_rank 0) soil water content (control point r=1 c=2) at model-end: "),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// The model keeps one storage file per process.
const std::string kStorageFile = "storage.ftz_0";

// A basin of three cells in zones 1, 1 and 2 with water under way.
struct StoredBasin {
    StoredBasin() : basin(1, 3, SoilSection().Text(), {kLoam3}) {
        TestGrid& flow = basin.grids.Add("flow_times", 0.0);
        flow[1][2] = 3600;
        flow[1][3] = 3601;
    }
    std::unique_ptr<unsatzonmodellklasse> Make() {
        int errorCode = -1;
        auto soil = Prepared(basin, errorCode);
        EXPECT_EQ(errorCode, 0) << basin.Console();
        return soil;
    }
    void Store(const std::string& text) { test::WriteFile(basin.grids.diag.dir.file(kStorageFile), text); }
    SoilBasin basin;
};

void FillWithThirds(unsatzonmodellklasse& soil) {
    for (int z = 1; z <= 2; ++z) {
        soil.zoneFZT_QD[0][1][z].sx = z / 3.0;
        soil.zoneFZT_QI[0][1][z].sx = z / 7.0;
    }
    soil.QDd[0][1] = 1 / 11.0;
    soil.QIi[0][1] = 1 / 13.0;
}

int ReadFailure(unsatzonmodellklasse& soil) {
    try {
        soil.ReadStorageContent();
    } catch (int code) {
        return code;
    }
    return 0;
}

TEST(RunoffStorageContent, RestoredStateContinuesExactly) {
    StoredBasin stored;
    auto first = stored.Make();
    FillWithThirds(*first);
    first->WriteStorageContent(false);
    StoredBasin restarted;
    restarted.Store(stored.basin.File(kStorageFile));
    auto second = restarted.Make();
    second->ReadStorageContent();
    for (int z = 1; z <= 2; ++z)
        for (auto [a, b] : {std::pair{&first->zoneFZT_QD[0][1][z], &second->zoneFZT_QD[0][1][z]},
                            std::pair{&first->zoneFZT_QI[0][1][z], &second->zoneFZT_QI[0][1][z]}})
            EXPECT_EQ(std::memcmp(a, b, sizeof(FlowTimeZone)), 0) << z;
    for (int n = 0; n < 3; ++n) {
        Step(*first, 0.1 * n, 0.2, 0.3);
        Step(*second, 0.1 * n, 0.2, 0.3);
        EXPECT_EQ(std::memcmp(&first->Qg[0][1], &second->Qg[0][1], sizeof(double)), 0) << n;
    }
    EXPECT_NE(stored.basin.File(kStorageFile).find("[unsatzon_model_v2]\n1 (number of subasins)\n60 (timestep"),
              std::string::npos);
}

// Sum of the water in transit of a queue.
double InTransit(const FlowTimeQueue& q) {
    double sum = 0;
    for (int z = 1; z <= q.ZoneCount(); ++z) sum += q[z].sx;
    return sum;
}

TEST(RunoffStorageContent, TimeStepConversionsKeepTheWaterInTransit) {
    struct Case {
        double ratio;
        int stored, current;
        std::vector<double> expectedSx;  // direct runoff per current zone
    };
    // Stored sx of zone k: k; every current zone has cells.
    const Case cases[] = {{0.5, 4, 2, {3, 7}},     // 30 -> 60 min: pairs of zones
                          {2, 1, 2, {0.5, 0.5}},  // 120 -> 60: split by cells
                          {1.5, 2, 3, {1, 2, 0}}, // 90 -> 60: whole zones
                          {0.5, 1, 1, {1}},       // fewer than one zone per step
                          {0.25, 12, 2, {10, 68}}}; // stored zones beyond the last one
    for (const Case& c : cases) {
        std::vector<FlowTimeZone> qd, qi;
        for (int k = 1; k <= c.stored; ++k) {
            qd.push_back({1, double(k), double(k), 0, 1});
            qi.push_back({1, 2.0 * k, double(k), 0, 1});
        }
        FlowTimeQueue d(c.current), i(c.current);
        for (int z = 1; z <= c.current; ++z) d[z].n = i[z].n = 1;
        unsatzonmodellklasse::ConvertStoredZones(qd, qi, c.ratio, d, i);
        const double total = c.stored * (c.stored + 1) / 2.0;
        EXPECT_NEAR(InTransit(d), total, 1e-9) << c.ratio;
        EXPECT_NEAR(InTransit(i), 2 * total, 1e-9) << c.ratio;
        for (int z = 1; z <= c.current; ++z) EXPECT_NEAR(d[z].sx, c.expectedSx[z - 1], 1e-12) << c.ratio << " " << z;
    }
}

TEST(RunoffStorageContent, SectionOfHalfTheStepDoublesTheStorageOutflows) {
    StoredBasin stored;
    auto first = stored.Make();
    FillWithThirds(*first);
    first->WriteStorageContent(false);
    std::string text = stored.basin.File(kStorageFile);
    text.replace(text.find("60 (timestep"), 2, "30");
    StoredBasin restarted;
    restarted.Store(text);
    auto second = restarted.Make();
    second->ReadStorageContent();
    EXPECT_NEAR(second->QDd[0][1], 2 / 11.0, 1e-15);
    EXPECT_NEAR(second->QIi[0][1], 2 / 13.0, 1e-15);
    EXPECT_NEAR(InTransit(second->zoneFZT_QD[0][1]), 1.0, 1e-12);
    EXPECT_NEAR(InTransit(second->zoneFZT_QI[0][1]), 3 / 7.0, 1e-12);
}

TEST(RunoffStorageContent, MismatchesAndUnwritableFilesEndTheRun) {
    StoredBasin stored;
    auto first = stored.Make();
    FillWithThirds(*first);
    // The six sub-basin parameters as the model holds them: the recession
    // constants in minutes (1 h and 3 h), kelsqlat as its reciprocal (1/2 m).
    first->kelsqd[1] = 60;
    first->kelsqi[1] = 180;
    first->channelDensity[1] = 1;
    first->kelsqlat[1] = 0.5;
    first->baseflowFactor[1] = 0.02;
    first->snowRunoffFraction[1] = 0.2;
    first->WriteStorageContent(false);
    const std::string text = stored.basin.File(kStorageFile);
    // A model of the same parameters.
    const auto make = [&](StoredBasin& basin) {
        auto soil = basin.Make();
        for (auto member : {&unsatzonmodellklasse::kelsqd, &unsatzonmodellklasse::kelsqi,
                            &unsatzonmodellklasse::channelDensity, &unsatzonmodellklasse::kelsqlat,
                            &unsatzonmodellklasse::baseflowFactor, &unsatzonmodellklasse::snowRunoffFraction})
            ((*soil).*member)[1] = ((*first).*member)[1];
        return soil;
    };
    // A continued run with another value of one of them is refused naming
    // the file, the parameter as the control file calls it, its sub-basin and
    // both values as the control file gives them.
    const struct {
        std::vector<double> unsatzonmodellklasse::*parameter;
        double changed;
        const char* message;
    } refusals[] = {
        {&unsatzonmodellklasse::kelsqd, 120, "kelsqd of sub-basin 1 in storage.ftz_0:\nvalue in actual control is:   2\n"
                                             "but value in storage file is: 1\n"},
        {&unsatzonmodellklasse::kelsqi, 150, "kelsqi of sub-basin 1 in storage.ftz_0:\nvalue in actual control is:   2.5\n"
                                             "but value in storage file is: 3\n"},
        {&unsatzonmodellklasse::channelDensity, 1.5,
         "channel network density of sub-basin 1 in storage.ftz_0:\nvalue in actual control is:   1.5\n"
         "but value in storage file is: 1\n"},
        {&unsatzonmodellklasse::kelsqlat, 0.25, "kelsqlat of sub-basin 1 in storage.ftz_0:\nvalue in actual control is:   4\n"
                                                "but value in storage file is: 2\n"},
        {&unsatzonmodellklasse::baseflowFactor, 0.03,
         "QB-Red.Faktor of sub-basin 1 in storage.ftz_0:\nvalue in actual control is:   0.03\n"
         "but value in storage file is: 0.02\n"},
        {&unsatzonmodellklasse::snowRunoffFraction, 0.5,
         "SnowRunoff_fraction of sub-basin 1 in storage.ftz_0:\nvalue in actual control is:   0.5\n"
         "but value in storage file is: 0.2\n"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.message);
        StoredBasin other;
        other.Store(text);
        auto soil = make(other);
        ((*soil).*refusal.parameter)[1] = refusal.changed;
        EXPECT_EQ(ReadFailure(*soil), 71);
        EXPECT_NE(other.basin.Console().find(std::string("error in storage file content reading ") + refusal.message),
                  std::string::npos)
            << other.basin.Console();
    }
    {
        std::string changed = text;
        changed.replace(changed.find("1\t(code)"), 1, "2");
        StoredBasin other;
        other.Store(changed);
        auto soil = make(other);
        EXPECT_EQ(ReadFailure(*soil), 71);
        EXPECT_NE(other.basin.Console().find("reading subbasin code"), std::string::npos);
        EXPECT_EQ(soil->QDd[0][1], 0.0);
    }
    {
        // Only the old section, written with fewer digits, still reads.
        std::string old = text;
        old.replace(old.find("[unsatzon_model_v2]"), 19, "[unsatzon_model]");
        old.erase(old.find("60 (timestep"), old.find("\n", old.find("60 (timestep")) - old.find("60 (timestep") + 1);
        old.replace(old.find("0.090909090909090912"), 20, "0.0909091");
        StoredBasin other;
        other.Store(old);
        auto soil = make(other);
        EXPECT_EQ(ReadFailure(*soil), 0) << other.basin.Console();
        EXPECT_EQ(soil->QDd[0][1], 0.0909091);
    }
    // A stored time step that divides by zero and values no store can hold
    // end the reading, named as the file writes them.
    const std::pair<std::string, std::string> bad[] = {
        {"0 (timestep", "reading timestep: 0 is no time step"},
        {"nan (timestep", "reading timestep: nan is no finite number"},
        {"1e400", "reading QDd: 1e400 is no finite number"},
        {"-inf", "reading QDd: -inf is no finite number"},
    };
    for (const auto& [value, message] : bad) {
        std::string changed = text;
        if (value.find("timestep") != std::string::npos)
            changed.replace(changed.find("60 (timestep"), 12, value);
        else
            changed.replace(changed.find("0.090909090909090912"), 20, value);
        StoredBasin other;
        other.Store(changed);
        auto soil = make(other);
        EXPECT_EQ(ReadFailure(*soil), 71) << value;
        EXPECT_NE(other.basin.Console().find(message), std::string::npos) << other.basin.Console();
    }
    first->storageContentFileName = "no/such/dir/storage.ftz";
    int code = 0;
    try {
        first->WriteStorageContent(false);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, 18);
}

// Steps whose columns draw more from below than the baseflow gives: Qg gets
// no negative baseflow, and what was drawn is paid back out of later
// baseflow, so that over the run the baseflow that reached Qg plus what is
// still owed equals what the columns gave. The debt crosses a restart.
TEST(RunoffConcentration, BaseflowDrawnFromBelowIsPaidBackLater) {
    StoredBasin stored;
    auto soil = stored.Make();
    const double means[] = {-2.0, 0.5, 1.0, 3.0, 0.25};
    const double expected[] = {0, 0, 0, 2.5, 0.25};
    double given = 0, reached = 0;
    for (int n = 0; n < 5; ++n) {
        Step(*soil, 0, 0, means[n]);
        given += means[n];
        reached += soil->QBb[0][1];
        EXPECT_EQ(soil->QBb[0][1], expected[n]) << n;
        EXPECT_NEAR(reached + soil->baseflowOwed[1], given, 1e-12) << n;
        EXPECT_GE(soil->Qg[0][1], 0.0);
        if (n == 1) {
            // Still owed 1.5: a restarted run owes the same.
            EXPECT_EQ(soil->baseflowOwed[1], -1.5);
            soil->WriteStorageContent(false);
            StoredBasin restarted;
            restarted.Store(stored.basin.File(kStorageFile));
            auto second = restarted.Make();
            second->ReadStorageContent();
            EXPECT_EQ(second->baseflowOwed[1], -1.5);
            Step(*second, 0, 0, 1.0);
            EXPECT_EQ(second->QBb[0][1], 0.0);
            EXPECT_EQ(second->baseflowOwed[1], -0.5);
        }
    }
    EXPECT_EQ(soil->baseflowOwed[1], 0.0);
}

}  // namespace
}  // namespace fluvor
