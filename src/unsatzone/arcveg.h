// The tundra vegetation and nitrogen core: season bookkeeping per cell (first
// snow-free day, daily means of air temperature and inundation, the 7-day
// inundation window, growing degree days) and, once a season has ended, the
// plant growing periods, inundation scaling, mineralisation, seeds, uptake and
// growth, retranslocation and senescence of every land-use layer of a cell.
// Also the excess ice that an ice wedge puts into the soil layers at the start.
// Plain functions of numbers; the model calls them per cell.
#pragma once

#include <functional>
#include <vector>

namespace fluvor {

class LanduseTableEntry;

// Whether day of year J lies in the season from S (inclusive) to E
// (exclusive); a season may run across the turn of the year.
bool InArcVegSeason(int J, int S, int E);

// A uniform draw in [0, 1].
using UniformDraw = std::function<double()>;
// rand() / RAND_MAX: the process's generator.
double DrawUniform();

// Plant growing periods (2..5) from the growing degree days; draws only in
// the two blended ranges 450..1000.
int PlantGrowingPeriods(double gdd, const UniformDraw& draw);
// Largest count PlantGrowingPeriods can give.
inline constexpr int kMaxPlantGrowingPeriods = 5;

// Inundation scaling of a land use from the season's largest 7-day mean
// inundation I (mm): full above 300, else blended from the no-inundation value
// (1, or the ice-wedge value where the cell holds excess ice) to InFactSome.
double InundationScaling(double I, bool excessIce, const LanduseTableEntry& u);

// The 7-day window: h[0] the running mean, h[1..7] the daily means (1 newest).
void ShiftInundationWindow(double* h, double dailyMean);

// The in-season values of one cell, copied in and out by the caller.
struct ArcVegSeasonCell {
    double snowFree = 0;       // day of the first snow-free day, 0 = not yet
    double meanTemperature = 0, meanInundation = 0;  // running daily means
    double maxInundation = 0;  // largest 7-day mean after the waiting period
    double gdd = 0;
    double* window = nullptr;  // 9 values, see ShiftInundationWindow
};
// One step of the season: P is the minute of the day at the step's start,
// endsDay whether the step closes the day.
void AccumulateArcVegStep(ArcVegSeasonCell& c, int J, int waitDays, double P, double stepMinutes, bool endsDay,
                          double airTemperature, double inundation, double snowStorage);

// The state of one cell at the season end; layer vectors by land-use layer
// 1..L (index 0 unused).
struct ArcVegCell {
    double gdd = 0, maxInundation = 0, soilOrganicN = 0;
    bool excessIce = false;
    std::vector<double> fraction, biomass, retrans, inundationScaling;
    // Outputs.
    int pgp = 0;
    double nMin[kMaxPlantGrowingPeriods + 2] = {};  // per PGP 1..5 (+1 spill)
    double nMinTotal = 0;
};
// Runs the season end of one cell: landuse[l] is the land use of layer l,
// nMinParam[k] the mineralisation rate of PGP k of the run's climate zone
// (1..pgpLimit), climateZone the zone for the seed probabilities. Returns 0,
// or the PGP count that exceeded pgpLimit (nothing changed then).
int RunArcVegSeasonEnd(ArcVegCell& c, const std::vector<const LanduseTableEntry*>& landuse,
                       const std::vector<double>& nMinParam, int pgpLimit, int climateZone, const UniformDraw& draw);

// Excess ice of an ice wedge from wedgeTop to wedgeBottom (m below the
// surface) in a column of layers 1..N: a layer inside the wedge holds an ice
// body as thick as itself (factor t * 0.918 * 1000 in excessIce[k], its water
// content raised to the mean of the pair), every layer from there down is
// lowered; excessIce is nodata where there is none. hgeo: level 0 the surface,
// level k the bottom of layer k (changed in place).
void PlaceIceWedge(int N, const double* thickness, const double* thetaSat, double wedgeTop, double wedgeBottom,
                   double* hgeo, double* theta, double* excessIce);

}  // namespace fluvor
