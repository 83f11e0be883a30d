// Set-up, lake cells, water balance and output of a lake or reservoir.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include "framework/ctrl_c_shield.h"
#include "framework/minute_column.h"
#include "framework/row_column_range.h"
#include "framework/tracer_settings.h"
#include "framework/whole_rows.h"
#include "gridio/prefix_directory.h"
#include "routing/description_values.h"
#include "routing/reservoir_kernels.h"
#include "routing/river_withdrawal.h"
#include "routing/sp_class.h"

namespace fluvor {

namespace {

constexpr int kBufferBytes = 2097152;

// The ranges of the options of a reservoir: no more water than the Earth
// holds, no larger area than its surface nor, when it has one, a smaller
// area than 1 m2 (the level and the balance in mm divide by it: a tiny area
// made them infinite), no level below its deepest ocean floor or above its
// highest summit, and a running-average period whose minutes still fit the
// integer arithmetic of the operating rules.
constexpr double kEarthWaterM3 = 1.4e18;
constexpr double kSmallestAreaM2 = 1;
constexpr double kLowestLevel = -11000;
constexpr double kHighestLevel = 9000;
constexpr int kLongestRunningAverage = std::numeric_limits<int>::max() / 60;

}  // namespace

SP_class::SP_class() = default;

SP_class::~SP_class() = default;

void SP_class::PrefixDirectory(const std::string& directory, std::string& fileName) {
    fluvor::PrefixDirectory(directory, fileName);
}

void SP_class::SetLinks(const ReservoirContext& context) {
    writer = context.writer;
    tracers = context.tracers;
    tracerCount = context.tracerCount;
    subbasinCode = context.subbasinCode;
    zoneIndex = context.zoneIndex;
    maxZoneCode = context.maxZoneCode;
    lakeFlag = context.lakeFlag;
    timeStep = context.timeStepMinutes;
    outputDirectory = context.outputDirectory;
    descriptionPlace = context.descriptionPlace;
    grids = context.grids;
    timeShift = grids != nullptr ? grids->timeShiftHours : 0.0;
    const auto n = static_cast<std::size_t>(tracerCount + 1);
    storage.assign(n, 0.0);
    previous.assign(n, 0.0);
    lakeState.assign(n, 0.0);
    soluteFromCells.assign(n, 0.0);
    minuteColumn = StepsNeedMinuteColumn(timeStep);
}

std::string SP_class::RunningAveragePeriodProblem(double hours) {
    if (hours >= 0 && hours <= kLongestRunningAverage) return "";
    return "is no number of hours from 0 to " + std::to_string(kLongestRunningAverage);
}

bool SP_class::OptionText(const std::string& text, std::size_t entryStart, std::size_t entryEnd,
                          const std::string& key, std::size_t& valueAt) {
    // A key stands as a word of its own: "A0" in "A0_lake.txt" or in a
    // directory "/data/A0/" of the file name is no key.
    for (std::size_t at = text.find(key, entryStart); at != std::string::npos && at + key.size() <= entryEnd;
         at = text.find(key, at + 1)) {
        if (!StandsAsWord(text, at, key.size(), entryStart, entryEnd)) continue;
        const std::size_t eq = text.find('=', at + key.size());
        if (eq == std::string::npos || eq >= entryEnd) return false;
        valueAt = eq + 1;
        return true;
    }
    return false;
}

void SP_class::ReadDescription(int code, const std::string& text, std::size_t& pos) {
    reservoirCode = code;
    // The options may stand in any order within the entry, which reaches up
    // to the start of the next entry: a key of that one is never this one's.
    const std::size_t entryStart = std::min(pos, text.size());
    const std::size_t entryEnd = NextEntryStart(text, entryStart);
    const auto option = [&](const char* key, std::size_t& valueAt) {
        return OptionText(text, entryStart, entryEnd, key, valueAt);
    };
    const auto missing = [&](const char* key) {
        Write("FATAL: for reservoir ", code, ": no \"", key, " =\" found!", "[end-entry]");
        throw 35;
    };
    const auto what = [&](const char* key) { return std::string(key) + " of reservoir " + std::to_string(code); };
    // The number at `at` for the option key: false when none stands there,
    // which ends the run when wordRefused; so does one that is not finite.
    // at moves behind the number.
    const auto number = [&](const char* key, std::size_t& at, double& value, bool wordRefused) {
        double v = 0;
        std::size_t end = at;
        std::string found;
        const DescriptionNumber got = ReadDescriptionNumber(text, at, v, end, found);
        if (got == DescriptionNumber::kNotFinite || (got == DescriptionNumber::kNone && wordRefused))
            RefuseDescriptionWord(writer, descriptionPlace, what(key), found);
        if (got != DescriptionNumber::kFinite) return false;
        value = v;
        at = end;
        return true;
    };
    const auto refuse = [&](const char* key, double v, const std::string& problem) {
        RefuseDescriptionValue(writer, descriptionPlace, what(key), v, problem);
    };
    RefuseEntryKeyInOtherCase(writer, descriptionPlace, "reservoir " + std::to_string(code), text, entryStart,
                              entryEnd, {"file", "V0", "A0", "W0", "C0", "dTmin", "UseRunningAvg"});
    std::size_t at = 0;
    if (!option("file", at)) missing("file");
    {
        std::size_t end = at;
        outputFile = DescriptionWord(text, at, entryEnd, end);
        PrefixDirectory(outputDirectory, outputFile);
    }
    if (!option("V0", at) || !number("V0", at, storage[0], false)) missing("V0");
    if (storage[0] < 0) refuse("V0", storage[0], "m3 is negative");
    if (storage[0] > kEarthWaterM3) refuse("V0", storage[0], "m3 is more water than the Earth holds");
    if (option("A0", at)) number("A0", at, initialArea, true);
    if (initialArea < 0) refuse("A0", initialArea, "m2 is negative");
    if (initialArea > kEarthSurfaceKm2 * 1e6) refuse("A0", initialArea, "m2 is larger than the Earth's surface");
    // 0 is no area: the level stays and the balance in mm is 0.
    if (initialArea > 0 && initialArea < kSmallestAreaM2)
        refuse("A0", initialArea, "m2 is neither 0 (no area) nor at least 1 m2");
    area = initialArea;
    if (option("W0", at)) number("W0", at, initialLevel, true);
    if (initialLevel < kLowestLevel || initialLevel > kHighestLevel)
        refuse("W0", initialLevel, "m is no water level on Earth (-11000 to 9000 m)");
    waterLevel = initialLevel;
    if (!option("C0", at)) missing("C0");
    // Nine numbers whatever the number of tracers; reading stops at the first
    // word that is not a number.
    for (int k = 1; k <= 9; ++k) {
        double c = 0;
        if (!number("C0", at, c, false)) break;
        if (k <= tracerCount) storage[static_cast<std::size_t>(k)] = c;
    }
    if (option("dTmin", at)) number("dTmin", at, dTmin, true);
    if (!(dTmin > 0)) refuse("dTmin", dTmin, "s is not positive");
    // The sub-steps of a time step are counted in an int.
    if (60.0 * timeStep / dTmin > std::numeric_limits<int>::max())
        refuse("dTmin", dTmin,
               "s makes more than 2147483647 sub-steps of the " + std::to_string(timeStep) + "-minute time step");
    if (option("UseRunningAvg", at)) {
        double period = 0;
        number("UseRunningAvg", at, period, true);
        if (const std::string problem = RunningAveragePeriodProblem(period); !problem.empty())
            refuse("UseRunningAvg", period, problem);
        runningAveragePeriod = static_cast<int>(period);
    }
    pos = entryEnd;
    const int recordBytes = (tracerCount + 35) * 8;
    bufferCapacity = recordBytes <= kBufferBytes ? kBufferBytes / recordBytes : 1;
    buffer.assign(static_cast<std::size_t>(bufferCapacity) * static_cast<std::size_t>(35 + tracerCount), 0.0);
}

void SP_class::InitLake() {
    if (lakeFlag == 0 || grids == nullptr) return;
    const ReservoirGridSet& g = *grids;
    if (g.lakeCodes == nullptr || g.elevation == nullptr || g.maxPonding == nullptr || g.zones == nullptr) {
        Write("FATAL: the lake grids are not available for lake ", reservoirCode, "[end-entry]");
        throw 213;
    }
    boxFirstColumn = g.ncols + 1;
    boxFirstRow = g.nrows + 1;
    boxLastColumn = 0;
    boxLastRow = 0;
    lakeCells.clear();
    const int ownIndex =
        zoneIndex != nullptr && subbasinCode >= 0 && subbasinCode <= maxZoneCode ? zoneIndex[subbasinCode] : 0;
    bool first = true;
    double reference = 0, zmin = 0, zmax = 0;
    int referenceRow = 0, referenceColumn = 0;
    std::vector<double> elevations;
    for (int r = 1; r <= g.nrows; ++r) {
        if (g.lakeCodes[r] == nullptr || g.zones[r] == nullptr || g.elevation[r] == nullptr) continue;
        const int c0 = g.rowRanges != nullptr ? g.rowRanges[r].firstColumn : 1;
        const int c1 = g.rowRanges != nullptr ? g.rowRanges[r].lastColumn : g.ncols;
        for (int c = c0; c <= c1; ++c) {
            if (g.zones[r][c] == g.nodata) continue;
            if (static_cast<int>(g.lakeCodes[r][c]) != reservoirCode || g.lakeCodes[r][c] == g.nodata) continue;
            const double z = g.elevation[r][c];
            const double top = z + g.maxPonding[r][c] / 1000;
            if (first) {
                reference = top;
                referenceRow = r;
                referenceColumn = c;
            }
            // The level compared is the lake's top, elevation plus maximum
            // ponding: the message names it and both its parts.
            if (std::fabs(top - reference) > 0.01) {
                Write("FATAL: \n============== ERROR ====================\n", "Error in initialization for lake ",
                      reservoirCode, ".", "All Cells for a lake must have the same Altitude value for DEM + MAXPOND\n",
                      "Value at row ", r, ", col ", c, " is ", top, " (DEM ", z, " m + MAXPOND ",
                      g.maxPonding[r][c] / 1000, " m)\n", "but first value of DEM + MAXPOND for this lake was ", reference,
                      " (row ", referenceRow, ", col ", referenceColumn, ")\n",
                      "\n\n=======================================\n", "[end-entry]");
                throw 213;
            }
            const double zone = g.zones[r][c];
            const int code = static_cast<int>(zone);
            const int index = code >= 0 && code <= maxZoneCode && zoneIndex != nullptr ? zoneIndex[code] : 0;
            if (index != ownIndex) {
                Write("FATAL:  error in routing description or LAKE grid:\n", " Lake ", reservoirCode,
                      " must be located completely within subbasin ", subbasinCode, ".", "[end-entry]");
                throw 224;
            }
            // The range starts at the first lake cell, so lakes below sea
            // level or high in the mountains get their true range.
            zmin = first ? z : std::min(zmin, z);
            zmax = first ? top : std::max(zmax, top);
            first = false;
            boxFirstColumn = std::min(boxFirstColumn, c);
            boxLastColumn = std::max(boxLastColumn, c);
            boxFirstRow = std::min(boxFirstRow, r);
            boxLastRow = std::max(boxLastRow, r);
            lakeCells.push_back({r, c});
            elevations.push_back(z);
        }
    }
    if (lakeCells.empty()) {
        Write("FATAL: lake ", reservoirCode, " of subbasin ", subbasinCode,
              ": no cell of the grid \"lake_codes\" carries its code", "[end-entry]");
        throw 213;
    }
    if (!(zmax > zmin)) {
        Write("FATAL: lake ", reservoirCode, ": its cells have no level difference between bottom and top ",
              "(elevation + maximum ponding storage), so no level-volume table can be built", "[end-entry]");
        throw 213;
    }
    tableLevels = LakeTableLevels(zmax, zmin);
    tableVolumes = LakeTableVolumes(tableLevels, elevations, g.cellsize * g.cellsize);
    DropFlatSegments(tableLevels, tableVolumes);

    char name[64];
    std::snprintf(name, sizeof name, "W_V_Table_%02d.dat", reservoirCode);
    std::ofstream out(name);
    if (!out) {
        Write("FATAL: error opening ", name, " for writing the waterlevel-volume-relation to disk.", "[end-entry]");
        throw 225;
    }
    out << "waterlevel-volume-table lake " << reservoirCode << "\n" << "Level[m a.s.l.]\tVolume[m^3]\n";
    for (std::size_t i = 0; i < tableLevels.size(); ++i) out << tableLevels[i] << "\t" << tableVolumes[i] << "\n";
    if (!out) {
        Write("FATAL: error opening ", name, " for writing the waterlevel-volume-relation to disk.", "[end-entry]");
        throw 225;
    }
}

void SP_class::CheckStartVolume() const {
    if (lakeFlag == 0 || tableVolumes.empty() || !(storage[0] > tableVolumes.front())) return;
    RefuseDescriptionValue(writer, descriptionPlace, "the start volume of lake " + std::to_string(reservoirCode),
                           storage[0],
                           "m3 is more than its level-volume table holds (" + ShortNumber(tableVolumes.front()) +
                               " m3 at its top level of " + ShortNumber(tableLevels.front()) + " m)");
}

double SP_class::GetLevelFromVolume(double volume) {
    if (lakeFlag == 0 || tableLevels.size() < 2) return 0;
    return LakeTableLookup(tableVolumes, tableLevels, volume);
}

double SP_class::GetVolumeFromLevel(double level) {
    if (lakeFlag == 0 || tableLevels.size() < 2) return 0;
    return LakeTableLookup(tableLevels, tableVolumes, level);
}

void SP_class::LevelRange(double& lowest, double& highest) const {
    lowest = kLowestLevel;
    highest = kHighestLevel;
    if (GetLakeCellCount() > 0) {
        if (tableLevels.size() < 2) return;
        lowest = tableLevels.back();
        highest = tableLevels.front();
        return;
    }
    if (initialArea > 0) lowest = std::max(lowest, waterLevel - std::max(0.0, storage[0]) / initialArea);
}

long SP_class::GetLakeCellCount() const { return lakeFlag != 0 ? static_cast<long>(lakeCells.size()) : 0; }

double** SP_class::PondSolute(int k) const {
    const auto at = static_cast<std::size_t>(k);
    return grids != nullptr && at < grids->pondSolute.size() ? grids->pondSolute[at] : nullptr;
}

bool SP_class::StaysWithPond(int k) const { return tracers == nullptr || tracers[k].evaporating == 0; }

double SP_class::CellSolute(int k) const {
    double** solute = PondSolute(k);
    if (lakeFlag == 0 || grids == nullptr || solute == nullptr) return 0;
    const ReservoirGridSet& g = *grids;
    const double a = g.cellsize * g.cellsize;
    double amount = 0;
    for (const Cell& cell : lakeCells) {
        const double p = g.ponding[cell.row][cell.col];
        const double v = p > 0 ? p / 1000 * a : 0.0;
        // A tracer that stays is an amount per cell (concentration x mm),
        // also where the cell's water is gone: what it left belongs to the
        // lake's water.
        amount += StaysWithPond(k) ? solute[cell.row][cell.col] / 1000 * a : v * solute[cell.row][cell.col];
    }
    return amount;
}

double SP_class::GetLakeState(double* state) {
    if (lakeFlag == 0 || grids == nullptr || lakeCells.empty()) return 0;
    const ReservoirGridSet& g = *grids;
    const double a = g.cellsize * g.cellsize;
    state[0] = 0;
    double wet = 0;
    for (const Cell& cell : lakeCells) {
        const double p = g.ponding[cell.row][cell.col];
        if (!(p > 0)) continue;
        state[0] += p / 1000 * a;
        wet += 1;
    }
    for (int k = 1; k <= tracerCount; ++k) state[k] = state[0] > 0 ? CellSolute(k) / state[0] : 0.0;
    return wet;
}

void SP_class::InitStateFromLake() {
    if (lakeFlag == 0) return;
    GetLakeState(storage.data());
}

long SP_class::SetLakeVolume(double volume) {
    if (lakeFlag == 0 || grids == nullptr || lakeCells.empty()) return 0;
    const ReservoirGridSet& g = *grids;
    waterLevel = GetLevelFromVolume(volume);
    // The table interpolates between levels a centimetre or more apart: the
    // level is refined on the cells themselves so that they hold exactly the
    // volume, and no water is made or lost by spreading it.
    if (volume > 0) {
        const double a = g.cellsize * g.cellsize;
        for (int pass = 0; pass < 60; ++pass) {
            double held = 0;
            int count = 0;
            for (const Cell& cell : lakeCells) {
                const double z = g.elevation[cell.row][cell.col];
                if (z < waterLevel) {
                    held += a * (waterLevel - z);
                    ++count;
                }
            }
            if (count == 0) {
                waterLevel = tableLevels.back() + 1e-9;
                continue;
            }
            const double step = (volume - held) / (a * count);
            waterLevel += step;
            if (std::fabs(step) <= 1e-13 * std::max(1.0, std::fabs(waterLevel))) break;
        }
    }
    long wet = 0;
    for (const Cell& cell : lakeCells) {
        const double z = g.elevation[cell.row][cell.col];
        const bool dry = waterLevel <= z;
        const double pond = dry ? 0.0 : (waterLevel - z) * 1000;
        g.ponding[cell.row][cell.col] = pond;
        for (int k = 1; k <= tracerCount; ++k) {
            double** solute = PondSolute(k);
            if (solute == nullptr) continue;
            const double c = dry ? 0.0 : storage[static_cast<std::size_t>(k)];
            solute[cell.row][cell.col] = StaysWithPond(k) ? c * pond : c;
        }
        if (!dry) ++wet;
    }
    return wet;
}

void SP_class::WriteOutputHeader() {
    std::FILE* f = std::fopen(outputFile.c_str(), "w");
    if (f == nullptr) {
        Write("FATAL: error opening ", outputFile, " for reservoir ", reservoirCode, "[end-entry]");
        throw 37;
    }
    const auto header = [&] {
        std::fprintf(f, "YY\tMM\tDD\tHH");
        if (minuteColumn) std::fprintf(f, "\tmm");
        std::fprintf(f, "\tW[m]\tA[m2]\tV[m3]");
        for (const char* term : {"Qin", "Qout", "Irrig", "QGW", "ETR", "PREC", "dV", "Abstr", "Err"})
            std::fprintf(f, "\t%s[m3]\t%s[mm]\t%s[m3s]", term, term, term);
        for (int k = 1; k <= tracerCount; ++k)
            std::fprintf(f, "\t%s", tracers != nullptr ? tracers[k].name.c_str() : "");
    };
    header();
    std::fprintf(f, "\nreservoir_%d\n", reservoirCode);
    header();
    std::fprintf(f, "\n");
    std::fclose(f);
}

double SP_class::MixConcentration(double c1, double c2, double v1, double v2) {
    const double sum = std::fabs(v1) + std::fabs(v2);
    return sum == 0 ? 0.0 : (c1 * std::fabs(v1) + c2 * std::fabs(v2)) / sum;
}

void SP_class::RegisterReservoir(ReservoirMap& map) {
    reservoirMap = &map;
    map.emplace(reservoirCode, ReservoirLink{&waterLevel, &volumeChangeTerm.m3s, &area});
}

void SP_class::RegisterConnection(ConnectionMap& map) {
    connectionMap = &map;
    map.emplace(subbasinCode, hydraulicConnection ? 1 : 0);
}

void SP_class::WaterBalance(int dt, double irrigation, double abstraction, double*** flowTable, double** stepFlows,
                            const double* inflowArray, AL_class** abstractions, int abstractionCount, int yearIn,
                            int monthIn, int dayIn, int hourIn, int minuteIn, const double* irrigationConcentrations) {
    const double T = 60.0 * dt;
    const double Qin = inflowArray[0];
    const bool lake = lakeFlag != 0 && !lakeCells.empty();
    if (lake) area = 0;
    for (BalanceTerm* t : {&abstractionTerm, &irrigationTerm, &precipitationTerm, &inflowTerm, &outflowTerm,
                           &groundwaterTerm, &evaporationTerm, &volumeChangeTerm, &errorTerm})
        *t = BalanceTerm{};
    irrigationTerm.m3 = irrigation;
    abstractionTerm.m3 = abstraction;
    inflowTerm.m3s = Qin;
    inflowTerm.m3 = Qin * T;

    if (lake) {
        const ReservoirGridSet& g = *grids;
        const double a = g.cellsize * g.cellsize;
        // The level the lake was spread from at the end of the last step: a
        // cell it covered whose pond the soil took whole in this step still
        // lost that water to the ground or the air.
        const double levelBefore = waterLevel;
        for (const Cell& cell : lakeCells) {
            if (!(g.ponding[cell.row][cell.col] > 0) && !(levelBefore > g.elevation[cell.row][cell.col])) continue;
            if (g.transpiration != nullptr) {
                // What the cell's pond and the column under it gave the air.
                double evaporated = g.transpiration[cell.row][cell.col];
                if (g.interceptionEvaporation != nullptr) evaporated -= g.interceptionEvaporation[cell.row][cell.col];
                if (g.snowEvaporation != nullptr) evaporated -= g.snowEvaporation[cell.row][cell.col];
                evaporationTerm.m3 += a * evaporated / 1000;
            }
            if (g.qDownExt != nullptr && g.baseflow != nullptr) {
                const double q = g.qDownExt[cell.row][cell.col];
                // The soil model's grid holds the whole exchange of the cell's
                // pond with its column over the step, however small.
                if (g.pondExchangeFromSoil || std::fabs(q) > 1e-10)
                    groundwaterTerm.m3 += a * q * T;
                else if (g.baseflowIsRate)
                    groundwaterTerm.m3 -= a * g.baseflow[cell.row][cell.col] * T;
                else
                    groundwaterTerm.m3 -= a * g.baseflow[cell.row][cell.col] / 1000 * g.baseflowSubSteps;
            }
            if (g.precOnLakes != nullptr) precipitationTerm.m3 += a * g.precOnLakes[cell.row][cell.col] / 1000;
        }
        GetLakeState(lakeState.data());
        // The cells held the lake's water at its concentration when it left
        // them: what they hold now came in or went out there (a lake left
        // without water keeps none of it).
        for (int k = 1; k <= tracerCount; ++k)
            soluteFromCells[static_cast<std::size_t>(k)] =
                CellSolute(k) - storage[static_cast<std::size_t>(k)] * storage[0];
        SetLakeVolume(lakeState[0]);
        for (const Cell& cell : lakeCells)
            if (g.ponding[cell.row][cell.col] > 0) area += a;
        for (int k = 0; k <= tracerCount; ++k) {
            previous[static_cast<std::size_t>(k)] = storage[static_cast<std::size_t>(k)];
            storage[static_cast<std::size_t>(k)] = lakeState[static_cast<std::size_t>(k)];
        }
    } else {
        previous = storage;
    }
    // Withdrawals larger than the stored water leave it empty; the terms book
    // what was taken, so the balance of the step still closes.
    const double asked = irrigation + abstraction;
    if (asked > storage[0] && asked > 0) {
        const double share = std::max(0.0, storage[0]) / asked;
        irrigationTerm.m3 = irrigation * share;
        abstractionTerm.m3 = abstraction * share;
    }
    if (irrigationConcentrations != nullptr && irrigationTerm.m3 > 0)
        for (int k = 1; k <= tracerCount; ++k)
            storage[static_cast<std::size_t>(k)] =
                ConcentrationAfterWithdrawal(storage[0] - abstractionTerm.m3, storage[static_cast<std::size_t>(k)],
                                             irrigationTerm.m3, irrigationConcentrations[k]);
    storage[0] = std::max(0.0, storage[0] - asked);
    year = yearIn;
    month = monthIn;
    day = dayIn;
    hour = hourIn;
    minute = minuteIn;

    if (yearIn >= 1) {
        // A lake's water decayed on its cells, with the soil model's surface
        // load, in the step that brought it here.
        for (int k = 1; k <= tracerCount && !lake; ++k)
            if (tracers != nullptr && tracers[k].radioactive == 1)
                storage[static_cast<std::size_t>(k)] *= tracers[k].decayFactor;
        const int own = zoneIndex != nullptr && subbasinCode >= 0 && subbasinCode <= maxZoneCode
                            ? zoneIndex[subbasinCode]
                            : 0;
        for (int k = 1; k <= tracerCount; ++k) {
            const double cin = stepFlows != nullptr ? stepFlows[k][own] : 0.0;
            storage[static_cast<std::size_t>(k)] =
                MixConcentration(storage[static_cast<std::size_t>(k)], cin, storage[0], Qin * T);
        }
    }
    double Qout = ComputeOutflow(flowTable, abstractions, abstractionCount, yearIn, monthIn, dayIn, hourIn, minuteIn,
                                 Qin, dt, timeShift);
    double released = T * Qout;
    if (yearIn >= 1) {
        const double take = RuleAbstractionTakes(abstractions, abstractionCount, T, storage[0]);
        storage[0] = std::max(0.0, storage[0] - take);
        abstractionTerm.m3 += take;
        storage[0] += Qin * T;
        // A release of all the water leaves exactly none: the rate times the
        // step would leave a round-off, below 0 as often as not.
        if (released > storage[0]) {
            released = std::max(0.0, storage[0]);
            Qout = released / T;
        }
        storage[0] = std::max(0.0, storage[0] - released);
        // A lake holds no more than its table: the water above its top level
        // flows out with the release, once. Left in the cells, it would stand
        // above their ponding capacity, run off the land into the routing
        // and come back as the lake's inflow again.
        if (lake && storage[0] > tableVolumes.front()) {
            released += storage[0] - tableVolumes.front();
            Qout = released / T;
            storage[0] = tableVolumes.front();
        }
        SetLakeVolume(storage[0]);
    } else if (released > storage[0]) {
        released = std::max(0.0, storage[0]);
        Qout = released / T;
    }
    outflow = Qout;
    outflowTerm.m3 = released;

    if (lake) {
        volumeChangeTerm.m3 = groundwaterTerm.m3 + inflowTerm.m3 + precipitationTerm.m3 - evaporationTerm.m3 -
                              irrigationTerm.m3 - abstractionTerm.m3 - outflowTerm.m3;
        errorTerm.m3 = storage[0] - previous[0] - volumeChangeTerm.m3;
    } else {
        volumeChangeTerm.m3 = inflowTerm.m3 - irrigationTerm.m3 - abstractionTerm.m3 - outflowTerm.m3;
        errorTerm.m3 = 0;
        if (area > 0 && yearIn >= 1) waterLevel += volumeChangeTerm.m3 / area;
    }
    for (BalanceTerm* t : {&abstractionTerm, &irrigationTerm, &precipitationTerm, &groundwaterTerm,
                           &evaporationTerm, &volumeChangeTerm, &errorTerm})
        t->m3s = t->m3 / T;
    inflowTerm.m3s = Qin;
    outflowTerm.m3s = Qout;
    for (BalanceTerm* t : {&abstractionTerm, &irrigationTerm, &precipitationTerm, &inflowTerm, &outflowTerm,
                           &groundwaterTerm, &evaporationTerm, &volumeChangeTerm, &errorTerm})
        t->mm = area > 0 ? t->m3 / area * 1000 : 0.0;
}

void SP_class::RecordOutput(int yearIn, int monthIn, int dayIn, int hourIn, int minuteIn) {
    if (bufferCapacity < 1) return;
    if (bufferRecords >= bufferCapacity) FlushOutput(1);
    const std::size_t width = static_cast<std::size_t>(35 + tracerCount);
    double* r = buffer.data() + static_cast<std::size_t>(bufferRecords) * width;
    *r++ = yearIn;
    *r++ = monthIn;
    *r++ = dayIn;
    *r++ = hourIn;
    *r++ = minuteIn;
    // A lake shows the level of its table; a reservoir has no table and
    // writes 0 (its running level only serves the hydraulic connections).
    *r++ = lakeFlag != 0 ? GetLevelFromVolume(storage[0]) : 0.0;
    *r++ = area;
    *r++ = storage[0];
    for (const BalanceTerm* t : {&inflowTerm, &outflowTerm, &irrigationTerm, &groundwaterTerm, &evaporationTerm,
                                 &precipitationTerm, &volumeChangeTerm, &abstractionTerm, &errorTerm}) {
        *r++ = t->m3;
        *r++ = t->mm;
        *r++ = t->m3s;
    }
    for (int k = 1; k <= tracerCount; ++k) *r++ = storage[static_cast<std::size_t>(k)];
    ++bufferRecords;
    valueColumns = 30 + tracerCount;
}

void SP_class::FlushOutput(int force) {
    if (force > 0 && bufferRecords > 0) WriteOutputBuffer();
}

void SP_class::WriteOutputBuffer() {
    CtrlCShield shield;
    Write("flushing to disk: ", outputFile, " (", kBufferBytes, " buffersize)", "[end-entry]");
    const std::size_t width = static_cast<std::size_t>(35 + tracerCount);
    RowText text;
    for (int i = 0; i < bufferRecords; ++i) {
        const double* r = buffer.data() + static_cast<std::size_t>(i) * width;
        if (minuteColumn)
            text.Printf("%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", r[0], r[1], r[2], r[3], r[4]);
        else
            text.Printf("%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", r[0], r[1], r[2], r[3]);
        for (int v = 0; v < valueColumns; ++v) text.Printf("\t%lg", r[5 + v]);
        text.Put('\n');
    }
    AppendWholeRows(writer, outputFile, text.Text(),
                    {"FATAL: error opening reservoir file ", 65, "FATAL: error writing reservoir file ", 65});
    bufferRecords = 0;
    valueColumns = 0;
}

}  // namespace fluvor
