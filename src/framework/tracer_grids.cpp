// The tracer concentration grids and statistics every process model gets when
// the run carries substances, and the mixing formulas of the models.
#include <cmath>
#include <cstdio>
#include <exception>

#include "framework/grid_table.h"
#include "framework/minute_column.h"
#include "framework/teilmodellklasse.h"
#include "framework/tracer_settings.h"

namespace fluvor {

namespace {

constexpr int kUnexpectedError = 103;
constexpr int kNoFreeEntry = 12;
// 1 / ln 2: a half time in days times this is the mean life.
constexpr double kMeanLifePerHalfTime = 1.442695041111;
constexpr int kStatisticsPrecision = 99;

std::string Formatted(const char* format, const std::string& a, const std::string& b, const std::string& c,
                      const std::string& d) {
    char text[2401];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    return text;
}

}  // namespace

void teilmodellklasse::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                         StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    errorCode = 0;
    try {
        tracerCount = tracerCountIn;
        if (tracerCount < 1) return;
        tracerSettings = tracerSettingsIn;
        tracerGrids.clear();
        tracerGrids.resize(static_cast<std::size_t>(tracerCount) + 1);
        for (int j = 1; j <= tracerCount; ++j) {
            const TracerSpec& s = tracerSettings[j];
            TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(j)];
            if (s.radioactive)
                g.decayFactor = std::exp(-(timeInterval / 60.0 / 24.0) / (kMeanLifePerHalfTime * s.halfTime));
            g.zoneSums.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneSum{0, 0, 0, 0, 0});
            for (int z = 0; z <= zoneCount && zoneRecords != nullptr; ++z) {
                g.zoneSums[static_cast<std::size_t>(z)].code = zoneRecords[z].code;
                g.zoneSums[static_cast<std::size_t>(z)].areaShare = zoneRecords[z].areaShare;
            }
            g.statisticsFileName = Formatted("%s%.3s%.5s.%.3s", s.path, s.name, name, s.statExt);
            int statisticsError = 0;
            g.statistics = std::make_unique<zonalstatistic>(
                statisticsError, writer, relCellArea, nrows, ncols, g.zoneSums.data(), zoneCount, s.statCode,
                kStatisticsPrecision, g.statisticsFileName, DefaultOutputDirectory, outputListCount, outputListCodes,
                StepsNeedMinuteColumn(timeInterval) ? 1 : 0);
            if (statisticsError != 0) throw statisticsError;
            char description[300];
            std::snprintf(description, sizeof description, "tracer concentration for tracer %d (%s) ", j,
                          s.name.c_str());
            g.statistics->WriteHeader(description, name, statisticsRegistry, registryCount);

            g.gridFileName = TracerGridFileName(s, name);
            const int entry = FreeTracerEntry();
            const std::string concentrationName = "concstor_tracer_" + std::to_string(j) + "_" + name;
            // Every row is allocated, as the release expects, also when a
            // process reads only its own.
            g.concentrationGrid = matrix(1, nrows, 1, ncols, nrows);
            if (readGrids == 1) {
                for (int row = 1; row <= nrows; ++row)
                    for (int col = 1; col <= ncols; ++col) g.concentrationGrid[row][col] = nodata;
                ReadGridFile(g.gridFileName, g.concentrationGrid, 1, false, true, 0, true, false, false, true);
            } else {
                // Rows outside the model's own (a basin's empty edge rows, or
                // another process's) hold no data, as the grid written by
                // several processes does: the same bytes for any split.
                for (int row = 1; row <= nrows; ++row) {
                    const bool own = row >= firstOwnRow && row <= lastOwnRow;
                    for (int col = 1; col <= ncols; ++col)
                        g.concentrationGrid[row][col] =
                            (!own || zoneGrid == nullptr || zoneGrid[row][col] == nodata) ? nodata : 0.0;
                }
            }
            RegisterGrid(entry, g.gridFileName, g.concentrationGrid, nullptr, 0, concentrationName, s.gridCode, 1,
                         nrows);
            g.concentrationIndex = entry;
            // Only a model that runs passes water on: one that is off registers
            // no flux grid, so that no model downstream takes its zeros for the
            // concentration of its inflow.
            if (flowControl == 0) continue;
            // The flux grid takes the next free entry, checked: the one after
            // the concentration grid need not be free.
            const int fluxEntry = FreeTracerEntry();
            g.fluxGrid = matrix(1, nrows, 1, ncols, nrows);
            RegisterGrid(fluxEntry, g.gridFileName, g.fluxGrid, nullptr, 0,
                         "concflux_tracer_" + std::to_string(j) + "_" + name, 0, 1, nrows);
            g.fluxIndex = fluxEntry;
        }
    } catch (int code) {
        errorCode = code;
    } catch (const std::exception&) {
        errorCode = kUnexpectedError;
    }
}

int teilmodellklasse::FreeTracerEntry() {
    const int entry = gridTable->FirstFreeEntry();
    if (entry >= GridTable::kFull) {
        WriteEntry("FATAL: no free grid left. Please contact the author to set the number of available grids to a "
                   "larger value ",
                   GridTable::kFull, "[end-entry]");
        throw kNoFreeEntry;
    }
    return entry;
}

double teilmodellklasse::TracerDecayFactor(int j) const {
    if (j < 1 || static_cast<std::size_t>(j) >= tracerGrids.size()) return 1;
    return tracerGrids[static_cast<std::size_t>(j)].decayFactor;
}

double teilmodellklasse::TracerMass(double concentration, double volume) { return concentration * volume; }

double teilmodellklasse::MixConcentration(double conc1, double conc2, double volume1, double volume2) {
    const double volume = volume1 + volume2;
    return volume == 0 ? 0 : (volume1 * conc1 + volume2 * conc2) / volume;
}

double teilmodellklasse::EnrichConcentration(double conc, double volume, double loss) {
    return volume == loss ? 0 : conc * volume / (volume - loss);
}

void teilmodellklasse::DeleteTracerGrids() { ReleaseTracerGrids(true); }

void teilmodellklasse::ReleaseTracerGrids(bool freeEntries) noexcept {
    for (std::size_t j = 1; j < tracerGrids.size(); ++j) {
        TracerGridRecord& g = tracerGrids[j];
        if (g.concentrationGrid) {
            memory_handling::free_matrix(g.concentrationGrid, 1, nrows, 1, ncols);
            g.concentrationGrid = nullptr;
            if (freeEntries && g.concentrationIndex > 0) modelobject::FreeGrid(g.concentrationIndex);
        }
        if (g.fluxGrid) {
            memory_handling::free_matrix(g.fluxGrid, 1, nrows, 1, ncols);
            g.fluxGrid = nullptr;
            if (freeEntries && g.fluxIndex > 0) modelobject::FreeGrid(g.fluxIndex);
        }
        // The statistics write their pending rows as they go.
        g.statistics.reset();
    }
    tracerGrids.clear();
}

}  // namespace fluvor
