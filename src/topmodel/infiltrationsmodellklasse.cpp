/*
 * Puts a Green-Ampt infiltration step in front of the soil model's water balance. Set-up first
 * lets the base class build the soil model, then reads its own section, adds grids for the excess
 * and the saturation flag, and switches the model to its own interval. In each step the water
 * input grid is split cell by cell: what infiltrates goes back into that grid and the rest into
 * the excess grid, and the base class then computes its balance from both. The saturation flag
 * carries over from step to step, so steps must run in time order.
 */
#include "topmodel/infiltrationsmodellklasse.h"

#include <algorithm>

#include "framework/grid_table.h"
#include "framework/out_of_range.h"
#include "framework/process_model_support.h"
#include "tables/soil_table_entry.h"

namespace fluvor {

namespace {

// These codes are thrown as int and reach the caller through errorCode.
constexpr int kNoFreeGrid = 12;
constexpr int kOpenError = 28;
constexpr int kNoSoilModel = 47;

}  // namespace

infiltrationsmodellklasse::infiltrationsmodellklasse(int& errorCode, const ModuleContext& context,
                                                     StatisticsRegistryEntry* registry, int capacity,
                                                     const std::string& sectionName) try
    : bodenmodellklasse(errorCode, context, registry, capacity, "soil_model") {
    if (errorCode != 0) return;
    // The base constructor has set timeInterval to the soil model's step. It is kept here because
    // the set-up below replaces timeInterval, and the conductivity can only be rescaled with the
    // old value.
    const double soilInterval = timeInterval;
    initialised = 0;
    name = sectionName;
    WriteEntry("DEBUG: initialisieren ", name, "[end-entry]");
    try {
        ConstructInfiltration(registry, capacity, soilInterval);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so grids and table
        // entries made so far must be given back here.
        ReleaseOwnGrids(true);
        throw;
    }
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
}

infiltrationsmodellklasse::~infiltrationsmodellklasse() { ReleaseOwnGrids(false); }

void infiltrationsmodellklasse::ConstructInfiltration(StatisticsRegistryEntry* registry, int capacity,
                                                      double soilInterval) {
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("ERROR: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    FindSection("[" + name + "]", true);
    std::string& rest = scratch2;
    ReadValue(controlFile, "%d", &infiltrationSwitch, "ignoranzparameter fuer Infiltrationsmodell, dem Vorfahr vom ",
              rest);
    // The infiltration step works on the soil model's storages and grids, so it cannot run when
    // that model is switched off.
    if (flowControl == 0 && infiltrationSwitch == 1) {
        WriteEntry("ERROR: ------------ Fehler in der Steuerdatei! ----------------\n",
                   "Das Infiltrationsmodell kann nur ausgefuehrt werden, wenn\n",
                   "auch das Bodenmodell ausgefuehrt wird. Da hier das Bodenmodell\n",
                   "nicht ausgefuehrt werden soll, kann das Modell nicht ordentlich\n", "abgearbeitet werden. Ende...",
                   "[end-entry]");
        throw kNoSoilModel;
    }
    if (infiltrationSwitch != 0 && flowControl != 0) {
        WriteEntry("DEBUG: file ", "infilt", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
        double interval = 0;
        std::string excessFile, flagFile, statFile;
        int excessCode = 0, flagCode = 0, statCode = 0;
        ReadValue(controlFile, "%lf", &interval, "Intervall fuer ", rest);
        ReadValue(controlFile, "%s", &excessFile, "Name des Infiltrations-Ueberschuss-Grids fuer ", rest);
        ReadValue(controlFile, "%d", &excessCode, "Writegrid INFEX in ", rest);
        ReadTwoValues(controlFile, "%s%d", &statFile, &statCode, "Name des INFEXstatfiles fuer ", rest);
        ReadValue(controlFile, "%s", &flagFile, "Name des Saettigungs-Merker-Grids fuer ", rest);
        ReadValue(controlFile, "%d", &flagCode, "Writegrid Satt-Merker in ", rest);
        ReadValue(controlFile, "%lf", &macroporeShare, "Durch Makroporen versickernder Anteil P fuer ", rest);
        // The share of the excess that still enters the soil: beyond 0..1 the
        // excess runs negative and the soil takes more water than fell.
        if (!(macroporeShare >= 0 && macroporeShare <= 1))
            RefuseOutOfRange(writer, controlFile, "Durch Makroporen versickernder Anteil P fuer " + name,
                             macroporeShare, "it must lie between 0 and 1");
        // Written as a negated comparison so that NaN is refused too. It must come before the
        // interval is used as a factor and as a divisor below.
        if (!(interval > 0)) ControlFileError("Intervall fuer " + name + " (must be above 0)", name);
        // The conductivity grid holds mm per step of the soil model's
        // interval; the model now steps with this one.
        if (interval != soilInterval)
            for (int r = firstOwnRow; r <= lastOwnRow; ++r)
                for (int c = 1; c <= ncols; ++c)
                    if (HasZone(r, c)) conductivity[r][c] *= interval / soilInterval;
        // From here on the inherited balance also steps with this interval. It is in minutes: 60
        // gives 24 steps per day.
        timeInterval = interval;
        stepsPerDay = 1440.0 / interval;
        // Borrowed from the grid table, not allocated here, so ReleaseOwnGrids leaves it alone.
        fillablePorosity = (*gridTable)[GetGridIndex("fillable_porosity")].grid;
        const auto entry = [&]() {
            const int f = gridTable->FirstFreeEntry();
            if (f < 1 || f >= GridTable::kFull) {
                WriteEntry("ERROR: no free grid in memeory at ", GridTable::kFull, "[end-entry]");
                throw kNoFreeGrid;
            }
            return f;
        };
        // This is the base class's pointer. Filling it is what hands the excess over to the soil
        // model's direct runoff.
        infiltrationExcess = NewGrid(0);
        excessIndex = entry();
        RegisterGrid(excessIndex, excessFile, infiltrationExcess, nullptr, 0, "infiltration_excess", excessCode,
                     firstOwnRow, lastOwnRow);
        saturationFlag = NewGrid(0);
        // The flags are state: the next step starts from them. A run that
        // reads the soil state continues one that wrote its flags at its end.
        if (readGrids == 1)
            ReadGridFile(flagFile, saturationFlag, 1, false, true, 0.0, false, false, false, false);
        flagIndex = entry();
        RegisterGrid(flagIndex, flagFile, saturationFlag, nullptr, 0, "infiltration_saturation", flagCode,
                     firstOwnRow, lastOwnRow);
        infex.Open(*this, timeInterval, statFile, statCode, "Infiltrationueberschuss in mm je Zone  ", name, 5,
                   registry, capacity);
    }
    controlFile.Close();
    // The glacier grid is optional: without it, the step treats every cell with a zone as soil.
    if (const int i = FindGrid("ice_firn", false); i > 0 && (*gridTable)[i].grid) iceFirn = (*gridTable)[i].grid;
}

int infiltrationsmodellklasse::ComputeSoilWaterBalance(long minute, long hour, long day, long month, long year) {
    if (flowControl == 0) return 0;
    // Must run before the base class's balance, which takes the water input this step has reduced
    // and the excess it has written.
    if (infiltrationSwitch == 1) {
        SetStepTime(minute, hour, day, month, year);
        InfiltrationStep();
    }
    return bodenmodellklasse::ComputeSoilWaterBalance(minute, hour, day, month, year);
}

void infiltrationsmodellklasse::InfiltrationStep() {
    // Entry 0 of rootDepth is unused, so the number of layers is one less than its size.
    const int layers = static_cast<int>(rootDepth.size()) - 1;
#pragma omp parallel for schedule(runtime)
    for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
        const RowColumnRange range = rowColumnRange ? rowColumnRange[r] : RowColumnRange{1, ncols};
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
            if (!HasZone(r, c)) continue;
            // Glacier cells get no excess and a cleared flag, and their water input stays as it
            // was.
            if (iceFirn && IsGlacierCell(iceFirn[r][c], nodata)) {
                infiltrationExcess[r][c] = saturationFlag[r][c] = 0;
                continue;
            }
            const SoilTableEntry* soil =
                soilTable ? &soilTable[static_cast<std::size_t>(soilTypes[r][c])] : nullptr;
            // The deepest root depth of all layers counts: depths of 0.3 and 0.8 give 0.8.
            double E = rootDepth[1][r][c];
            for (int l = 2; l <= layers; ++l) E = std::max(E, rootDepth[static_cast<std::size_t>(l)][r][c]);
            // SUZ and SD still hold the state from the end of the previous step, because the
            // balance that updates them runs afterwards.
            const double B = FillablePorosity(SUZ.data[r][c], SD.data[r][c], soil ? soil->fillableFraction : 0.0, E,
                                              soilStorage[r][c], fieldCapacity[r][c]);
            fillablePorosity[r][c] = B;
            const double W = waterInput ? waterInput[r][c] : 0.0;
            // The old flag goes in and the new one comes out, which is how a cell remembers its
            // saturation between steps.
            const InfiltrationOutcome o = GreenAmptInfiltration(W, conductivity[r][c], B, soil ? soil->suction : 0.0,
                                                                saturationFlag[r][c], macroporeShare);
            // Overwrites the shared input grid, so running this step twice on the same input would
            // take the excess off twice.
            if (waterInput) waterInput[r][c] = o.water;
            infiltrationExcess[r][c] = o.excess;
            saturationFlag[r][c] = o.flag;
        }
    }
    // Needs the excess of every cell, so it stands after the parallel loop.
    CompleteGridStatistic(infex, infiltrationExcess);
    if (excessIndex > 0) WriteIntervalOutput(excessIndex, true, false);
    if (flagIndex > 0) WriteIntervalOutput(flagIndex, true, false);
}

void infiltrationsmodellklasse::FlushStatistics() {
    if (infiltrationSwitch > 0 && infex.writer) infex.writer->Flush();
    bodenmodellklasse::FlushStatistics();
}

// Clears every index and pointer it releases, so the destructor finds nothing left to free after
// DeleteModule. The table entries are given back only when freeEntries is set.
void infiltrationsmodellklasse::ReleaseOwnGrids(bool freeEntries) noexcept {
    infex.writer.reset();
    if (freeEntries && flagIndex > 0) FreeGrid(flagIndex);
    if (freeEntries && excessIndex > 0) FreeGrid(excessIndex);
    flagIndex = excessIndex = 0;
    // Goes through the addresses of the members so that they themselves become null. The base
    // class also holds infiltrationExcess and must not keep a pointer to freed memory.
    for (double*** g : {&saturationFlag, &infiltrationExcess}) {
        if (*g) free_matrix(*g, firstOwnRow, lastOwnRow, 1, ncols);
        *g = nullptr;
    }
}

// The grids added here go first, while the base class's state still exists.
void infiltrationsmodellklasse::DeleteModule() {
    if (infiltrationSwitch > 0) ReleaseOwnGrids(true);
    bodenmodellklasse::DeleteModule();
}

}  // namespace fluvor
