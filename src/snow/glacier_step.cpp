// The glacier part of the snow model's step: the snow, ice and firn melt of
// the glacier cells of the static glacier methods, the thaw depth of
// permafrost soils, the glacier statistics of the step and the glacier
// runoff of every glacier sub-basin into Qg.
#include <algorithm>
#include <cmath>

#include "framework/grid_table.h"
#include "framework/zone_sum.h"
#include "framework/zone_sum_blocks.h"
#include "gridio/row_exchange.h"
#include "snow/schneemodellklasse.h"
#include "snow/snow_kernels.h"

namespace fluvor {

namespace {

// The two values tell ice from firn in the static glacier grid. GlacierCellStep compares them with
// the rounded cell value, and a cell with another code melts neither.
constexpr int kIceCode = 1;
constexpr int kFirnCode = 2;

void SetRecord(ZoneSum& record, double weightSum, double valueSum, double areaSum) {
    record.weightSum = weightSum;
    record.valueSum = valueSum;
    record.areaSum = areaSum;
}

}  // namespace

// Keeps the caller's array by address, so it has to outlive the steps. RouteGlacierMelt writes at
// ranks 1 to subbasinCount, which calls for subbasinCount + 1 entries.
void schneemodellklasse::SetGlacierRunoffFlags(unsigned char* flags) {
    if (flowControl != 0) glacierRunoffWritten = flags;
}

void schneemodellklasse::GlacierCellStep(int r, int c, double value, int subbasin) {
    double& solid = grids[kSolid].data[r][c];
    double& liquid = grids[kLiquid].data[r][c];
    double& outflow = grids[kOutflow].data[r][c];
    // Taken from the total grid, which this function does not update. A cell without snow before
    // the step therefore gets no melt potential for the snow that falls in it.
    const double previousTotal = grids[kTotal].data[r][c];
    const double Tg = airTemperature[r][c];
    const double P = precipitationInput[r][c];
    const auto i = static_cast<std::size_t>(subbasin);
    const auto parameter = [&](GlacierParameter p) { return glacierParameters[p][i]; };

    // Splits the precipitation without loss: a share of 0.25 of 4 mm gives 1 mm of snow and 3 mm
    // of rain.
    const double fs = SnowFallShare(Tg, T0R, transzone);
    grids[kSnowFraction].data[r][c] = fs * P;
    grids[kRainFraction].data[r][c] = (1 - fs) * P;
    solid += fs * P;
    liquid += (1 - fs) * P;
    if (layeredSnowActive && fs * P > 0) AddLayeredSnowMass(r, c, 1.0, fs * P, Tg, false);

    const double excess = Tg - T0;
    const double R = glacierRadiation ? glacierRadiation[r][c] : 0.0;
    // A negative radiation term refreezes at most the liquid water.
    const double potential = excess > 0 && previousTotal > 0
                                 ? GlacierIndexMelt(glacierMethod, excess, parameter(kDDFsnow), R,
                                                    daySnowRadiation[i], parameter(kMF), stepsPerDay)
                                 : 0.0;
    double m = 0;
    if (const double drained = MeltAndDrain(potential, CWH, solid, liquid, m); drained > 0) {
        outflow = drained;
        if (m > 0) grids[kMelt].data[r][c] = m;
    }
    BookLayeredSnowMelt(r, c, m, Tg);

    // The static glaciers keep no snow of their own: the ice or firn melts
    // once the cell's snow is gone, by what the step's snow melt left over.
    if (!(excess > 0) || solid > 0) return;
    const long code = std::lround(value);
    if (code == kIceCode) {
        // Cells at or near nodata in the debris grid count as bare ice with a factor of 1.
        const double d = debris && debris[r][c] > nodata + 1 ? debris[r][c] : 1.0;
        // The snow melt m is taken off after the debris factors: a potential of 6 with a debris
        // factor of 0.5, a scaling of 1 and m = 1 leaves 2.
        const double ice = GlacierIndexMelt(glacierMethod, excess, parameter(kDDFice), R, dayIceRadiation[i],
                                            parameter(kMF), stepsPerDay) *
                               d * debrisScaling -
                           m;
        if (ice > 0) grids[kMeltFromIce].data[r][c] = ice;
    } else if (code == kFirnCode) {
        // Firn has a degree-day factor of its own but shares the snow's radiation term, and debris
        // does not reduce its melt.
        const double firn = GlacierIndexMelt(glacierMethod, excess, parameter(kDDFfirn), R, daySnowRadiation[i],
                                             parameter(kMF), stepsPerDay) -
                            m;
        if (firn > 0) grids[kMeltFromFirn].data[r][c] += firn;
    }
}

// Thaw depth grows with the root of the snow-free days: a coefficient of 0.05 gives 0.2 after 16
// days. One step at or below the snow limit restarts the count of the snow cover.
void schneemodellklasse::PermafrostCellStep(int r, int c) {
    double& snowFree = grids[kSnowFreeDays].data[r][c];
    double& snowCover = grids[kSnowCoverDays].data[r][c];
    double& depth = thawDepth[r][c];
    if (grids[kSolid].data[r][c] + grids[kLiquid].data[r][c] <= maxSweSnowFree) {
        snowCover = 0;
        snowFree += 1.0 / stepsPerDay;
        depth = thawCoefficient[r][c] * std::sqrt(snowFree);
    } else {
        snowCover += 1.0 / stepsPerDay;
        // Under younger snow both the snow-free count and the depth stay as they are, so a short
        // snowfall only interrupts the thaw. From the minimum age on, the soil freezes in a single
        // step.
        if (snowCover >= minSnowAgeRefreeze) {
            snowFree = 0;
            depth = 0;
        }
    }
    // The minimum can lower the root depth but not raise it again; LimitRootsToThawDepth works the
    // same way.
    rootDepth1[r][c] = std::min(rootDepth1[r][c], depth);
}

void schneemodellklasse::LimitRootsToThawDepth() {
    if (!permafrostOn) return;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (rootDepth1[r][c] > nodata && thawDepth[r][c] > nodata)
                rootDepth1[r][c] = std::min(rootDepth1[r][c], thawDepth[r][c]);
}

// A static glacier keeps no snow of its own, and the soil column under a
// whole glacier cell rests (it takes no water input): what leaves the cell's
// snow cover, melt and rain, runs off through the glacier's storage of snow
// melt on ice. Static glaciers have no firn account, so none of it counts as
// firn-area melt.
double schneemodellklasse::StaticGlacierSnowMelt(int r, int c) const {
    return glacierFraction[r][c] >= 1 ? grids[kOutflow].data[r][c] : 0.0;
}

void schneemodellklasse::AddGlacierStatistics() {
    if (!glacierFraction) return;
    for (ExactSum& s : glacierMeltSums) s.Clear();
    double** const relativeArea = relCellArea;
    // Each row block sums into sums of its own, added after the loop (exact
    // sums: the blocks and threads change no digit).
    const std::size_t size = glacierMeltSums.size();
    ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, {});
    blockGlacierMeltSums.assign(static_cast<std::size_t>(blocks.Count()) * size, ExactSum{});
    blocks.ForEachBlockRow([&](long block, int r) {
        // Each block owns one slice laid out like glacierMeltSums, so blocks never write to the
        // same sum.
        ExactSum* const own = blockGlacierMeltSums.data() + static_cast<std::size_t>(block) * size;
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (zoneGrid[r][c] == nodata) continue;
            // With a region grid, a cell counts only on the process it is assigned to; otherwise
            // the sum over the processes would hold it twice.
            if (mpiRegions != nullptr && static_cast<int>(mpiRegions[r][c]) != processNumber) continue;
            const double code = subbasinGrid[r][c];
            if (!(code >= 1) || code > maxSubbasinCode) continue;
            const int i = subbasinIndex[static_cast<int>(code)];
            if (i == 0) continue;
            const double g = std::clamp(glacierFraction[r][c], 0.0, 1.0);
            const double a = relativeArea && relativeArea[r][c] > nodata ? relativeArea[r][c] : 1.0;
            ExactSum* const sums = own + static_cast<std::size_t>(i) * kGlacierSumCount;
            // Count and area take in every cell of the sub-basin, glacierized or not, so the means
            // formed later refer to the whole sub-basin.
            sums[kCellCount].Add(1.0);
            sums[kCellArea].Add(a);
            if (g > 0 && glacierMethod > 10) {
                AddDynamicGlacierMelt(r, c, g * a, sums);
            } else if (g > 0) {
                sums[kIceSum].Add(grids[kMeltFromIce].data[r][c] * g * a);
                sums[kFirnSum].Add(grids[kMeltFromFirn].data[r][c] * g * a);
                sums[kSnowSum].Add(StaticGlacierSnowMelt(r, c) * g * a);
            }
        }
    });
    for (long block = 0; block < blocks.Count(); ++block)
        for (std::size_t k = 0; k < size; ++k)
            glacierMeltSums[k].Add(blockGlacierMeltSums[static_cast<std::size_t>(block) * size + k]);
}

// Must follow AddGlacierStatistics and run once per step: each call moves the three storages on by
// one time step.
void schneemodellklasse::RouteGlacierMelt() {
    if (flowControl == 0 || !glacierFraction) return;
    // The sums travel in packed form and are unpacked afterwards, so they are not rounded to a
    // double before the processes are added together.
    if (processCount > 1) {
        std::vector<double> packed(glacierMeltSums.size() * ExactSum::kPackedSize);
        for (std::size_t k = 0; k < glacierMeltSums.size(); ++k)
            glacierMeltSums[k].Pack(&packed[k * ExactSum::kPackedSize]);
        MPISumOverProcesses(*this, packed.data(), static_cast<int>(packed.size()));
        for (std::size_t k = 0; k < glacierMeltSums.size(); ++k)
            glacierMeltSums[k].Unpack(&packed[k * ExactSum::kPackedSize]);
    }
    std::vector<ZoneSum>& total = statistics[kGlacierTotalStat].zones;
    if (processNumber == 0) {
        const double hours = timeInterval / 60.0;
        for (int s = 1; s <= subbasinCount; ++s) {
            const auto i = static_cast<std::size_t>(s);
            const ExactSum* const sums = &glacierMeltSums[i * kGlacierSumCount];
            const double count = sums[kCellCount].Value();
            const double area = sums[kCellArea].Value();
            auto mean = [&](GlacierSum k) { return area > 0 ? sums[k].Value() / area : 0.0; };
            // Such a sub-basin gets a zero record, and neither its Qg value nor its flag is
            // touched.
            if (!glacierShares[i].hasGlacier) {
                if (i < total.size()) SetRecord(total[i], count, 0.0, area);
                continue;
            }
            const GlacierSubbasinShare& share = glacierShares[i];
            const double sum = share.glacierizedCellSum + share.unglacierizedCellSum;
            // The share comes from the cell sums of ComputeGlacierShares: 1.5 glacierized and 1.5
            // free cells give 0.5.
            const double a = sum > 0 ? share.glacierizedCellSum / sum : 0.0;
            if (a > 0) {
                Qice[i] = GlacierStorageOutflow(Qice[i], mean(kIceSum), a, hours, glacierParameters[kKice][i]);
                Qfirn[i] = GlacierStorageOutflow(Qfirn[i], mean(kFirnSum), a, hours, glacierParameters[kKfirn][i]);
                Qsnow[i] = GlacierStorageOutflow(Qsnow[i], mean(kSnowSum), a, hours, glacierParameters[kKsnow][i]);
            } else {
                Qice[i] = Qfirn[i] = Qsnow[i] = 0;
            }
            const double Q = Qice[i] + Qfirn[i] + Qsnow[i];
            // The outflow refers to the glacier area, so the share turns it into a value for the
            // sub-basin. With Q = 2, a = 0.5, and a count and area of 3, the record holds 3, and
            // divided by the area this is the 1 that goes into Qg.
            if (i < total.size()) SetRecord(total[i], count, Q * a * count, area);
            if (Qg != nullptr && Qg[0] != nullptr) {
                Qg[0][s] = area > 0 ? Q * a * count / area : 0.0;
                if (glacierRunoffWritten) glacierRunoffWritten[i] = 1;
            }
        }
    }
    if (statistics[kGlacierTotalStat].writer)
        statistics[kGlacierTotalStat].writer->CompleteStep(stepYear, stepMonth, stepDay, stepHour, stepMinute, 1);
}

}  // namespace fluvor
