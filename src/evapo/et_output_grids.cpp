// The grids the evapotranspiration model publishes, its statistics files, and
// their end: flushing and release.
#include "evapo/verdunstungsmodellklasse.h"
#include "framework/grid_table.h"

namespace fluvor {

namespace {

constexpr int kNoFreeGrid = 12;

// Completes the title of the potential transpiration statistics, so that their output names the
// method in use.
const char* MethodTag(int method) {
    switch (method) {
        case 1:
            return "(Penman/Monteith)_";
        case 2:
            return "(HAMON)_";
        case 3:
            return "(WENDLING)_";
        case 4:
            return "(HAUDE)_";
        default:
            return "(unknown_method)_";
    }
}

}  // namespace

// The grid spans the process's own rows and columns 1 to ncols. Cells outside the domain hold
// no-data from the start, since the step loops that fill grids may pass them over. ReleaseOutputs
// must free it with the same bounds.
double** verdunstungsmodellklasse::NewOutputGrid(double initial) {
    double** grid = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) grid[r][c] = DomainCell(r, c) ? initial : nodata;
    return grid;
}

// The entry is found but not reserved: a caller has to register a grid under it before asking for
// the next one. A full table is reported with the caller's message and ends in a throw.
int verdunstungsmodellklasse::NextEntry(const char* message) {
    const int k = gridTable->FirstFreeEntry();
    if (k >= GridTable::kFull) {
        WriteEntry(message, "[end-entry]");
        throw kNoFreeGrid;
    }
    return k;
}

// Creates and registers the output grids, then opens their statistics. It has to run before the
// first step, because PrepareStep uses the statistics writers and the cell loop writes to the
// grids without testing for null.
void verdunstungsmodellklasse::RegisterOutputs(StatisticsRegistryEntry* registry, int capacity) {
    const std::string full = "FATAL: no free grid left" + std::to_string(GridTable::kFull);
    const std::string ofFull = "FATAL: no free grid left of " + std::to_string(GridTable::kFull) + "!\n";
    const std::string ghrid = "FATAL: no free ghrid left of " + std::to_string(GridTable::kFull) + "!\n";
    // Each list has one entry more than there are layers: entry 0 is the whole cell, entries 1 to
    // L are the layers. Two layers therefore give three grids of each kind.
    const int L = layers;
    potTranspiration.assign(L + 1, nullptr);
    realTranspiration.assign(L + 1, nullptr);
    potInterception.assign(L + 1, nullptr);
    potTranspirationIndex.assign(L + 1, 0);
    realTranspirationIndex.assign(L + 1, 0);
    potInterceptionIndex.assign(L + 1, 0);
    potTranspirationStat.resize(L + 1);
    realTranspirationStat.resize(L + 1);
    potInterceptionStat.resize(L + 1);
    for (int n = 0; n <= L; ++n) {
        const std::string number = std::to_string(n);
        // The table entry is looked up before the grid is allocated, so a full table throws while
        // no unregistered grid exists.
        int k = NextEntry(full.c_str());
        potTranspiration[n] = NewOutputGrid(0.0);
        potTranspirationIndex[n] = k;
        RegisterGrid(k, LayerFileName(etpOut.fileName, n), potTranspiration[n], nullptr, 0,
                     "pot_transpiration" + number, etpOut.writeCode, firstOwnRow, lastOwnRow);
        k = NextEntry(ofFull.c_str());
        realTranspiration[n] = NewOutputGrid(0.0);
        realTranspirationIndex[n] = k;
        RegisterGrid(k, LayerFileName(etrOut.fileName, n), realTranspiration[n], nullptr, 0,
                     "real_transpiration" + number, etrOut.writeCode, firstOwnRow, lastOwnRow);
        k = NextEntry(ghrid.c_str());
        potInterception[n] = NewOutputGrid(0.0);
        potInterceptionIndex[n] = k;
        RegisterGrid(k, LayerFileName(eipOut.fileName, n), potInterception[n], nullptr, 0,
                     "potential_InterceptionEvap" + number, eipOut.writeCode, firstOwnRow, lastOwnRow);
        potTranspirationStat[n].Open(*this, timeInterval, LayerFileName(etpOut.statFileName, n), etpOut.statCode,
                                     "pot_transpiration" + number + MethodTag(method), name, 5, registry, capacity);
        // The title of entry 0 tells that it is a total over all evaporation parts, while the
        // layers carry only their own transpiration.
        realTranspirationStat[n].Open(
            *this, timeInterval, LayerFileName(etrOut.statFileName, n), etrOut.statCode,
            n == 0 ? std::string("total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_")
                   : "real_transpiration" + number,
            name, 5, registry, capacity);
        potInterceptionStat[n].Open(*this, timeInterval, LayerFileName(eipOut.statFileName, n), eipOut.statCode,
                                    "potential_InterceptionEvap" + number, name, 5, registry, capacity);
    }
    struct Single {
        double*** grid;
        const std::string fileName;
        int writeCode;
        const char* gridName;
        double initial;
    };
    // The order is shared with other methods: ReleaseOutputs walks the same six grids by position,
    // and FinishPotentialStatistics writes potential evaporation through singleIndex[0]. The
    // sunshine grid starts at 0.5, the value PrepareStep also enters when a day has no steps to
    // average.
    const Single singles[6] = {
        {&potEvaporation, evapOut.fileName, evapOut.writeCode, "potential_evaporation", 0.0},
        {&realEvaporation, evarOut.fileName, evarOut.writeCode, "real_evaporation", 0.0},
        {&snowEvaporation, snowOut.fileName, snowOut.writeCode, "snow_evaporation", 0.0},
        {&correctedRadiation, "correctedradiation", 0, "AspectCorrectedGlobalRadiation", 0.0},
        {&cloudiness, "cloudiness", 0, "cloudiness", 0.0},
        {&sunshineSum, "SSDTemp", 0, "SSDTemp", 0.5},
    };
    for (int i = 0; i < 6; ++i) {
        // The single grids need the same room in the table as the layer grids.
        const int k = NextEntry(full.c_str());
        *singles[i].grid = NewOutputGrid(singles[i].initial);
        singleIndex[i] = k;
        RegisterGrid(k, singles[i].fileName, *singles[i].grid, nullptr, 0, singles[i].gridName, singles[i].writeCode,
                     firstOwnRow, lastOwnRow);
    }
    potEvaporationStat.Open(*this, timeInterval, evapOut.statFileName, evapOut.statCode, "potential_evaporation", "", 5,
                            registry, capacity);
    realEvaporationStat.Open(*this, timeInterval, evarOut.statFileName, evarOut.statCode, "real_evaporation", "", 5,
                             registry, capacity);
    snowEvaporationStat.Open(*this, timeInterval, snowOut.statFileName, snowOut.statCode, "snow_evaporation", "", 5,
                             registry, capacity);
    // The radiation and cloudiness statistics take file name and code from their own settings,
    // while the grids they describe are registered above with fixed names and write code 0.
    radiationStatistic.Open(*this, timeInterval, radiationStat.statFileName, radiationStat.statCode,
                            "Global_Radiation_corrected_by_Exposition_", name, 2, registry, capacity);
    cloudinessStatistic.Open(*this, timeInterval, cloudinessStat.statFileName, cloudinessStat.statCode, "cloudiness",
                             name, 2, registry, capacity);
}

// May be called before the outputs are registered: the lists are then empty and the size test ends
// the loop at once. The three layer lists are resized and cleared together, so the size of one
// stands for all. Statistics without a writer are passed over.
void verdunstungsmodellklasse::FlushStatistics() {
    if (flowControl == 0) return;
    for (int n = 0; n <= layers && n < static_cast<int>(potTranspirationStat.size()); ++n) {
        for (Statistic* s : {&potTranspirationStat[n], &potInterceptionStat[n], &realTranspirationStat[n]})
            if (s->writer) s->writer->Flush();
    }
    for (Statistic* s :
         {&radiationStatistic, &cloudinessStatistic, &realEvaporationStat, &potEvaporationStat, &snowEvaporationStat})
        if (s->writer) s->writer->Flush();
}

// Each grid leaves the table before its memory is freed, so no entry points to freed memory. The
// pointer is then set to null, which makes a second call do nothing for that grid.
void verdunstungsmodellklasse::ReleaseOutputs() {
    auto release = [this](double**& grid, int index) {
        if (grid == nullptr) return;
        FreeGrid(index);
        free_matrix(grid, firstOwnRow, lastOwnRow, 1, ncols);
        grid = nullptr;
    };
    for (std::size_t n = 0; n < potTranspiration.size(); ++n) {
        release(potTranspiration[n], potTranspirationIndex[n]);
        release(realTranspiration[n], realTranspirationIndex[n]);
        release(potInterception[n], potInterceptionIndex[n]);
    }
    // Same order as the list in RegisterOutputs, because singleIndex[i] belongs to the grid at
    // position i.
    double** const* singles[6] = {&potEvaporation,     &realEvaporation, &snowEvaporation,
                                  &correctedRadiation, &cloudiness,      &sunshineSum};
    for (int i = 0; i < 6; ++i) release(*const_cast<double***>(singles[i]), singleIndex[i]);
    // Clearing the lists destroys the layer writers with them; the single statistics are members,
    // so their writers are reset one by one below.
    potTranspirationStat.clear();
    realTranspirationStat.clear();
    potInterceptionStat.clear();
    for (Statistic* s :
         {&radiationStatistic, &cloudinessStatistic, &realEvaporationStat, &potEvaporationStat, &snowEvaporationStat})
        s->writer.reset();
}

// The storage content is written first, while the grids still exist, and only if the model was
// initialised. The base class comes last, after the outputs have given back their table entries.
void verdunstungsmodellklasse::DeleteModule() {
    if (flowControl != 0 && initialised != 0) WriteStorageContent();
    if (flowControl != 0) ReleaseOutputs();
    modelobject::DeleteModule();
}

}  // namespace fluvor
