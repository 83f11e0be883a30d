// The shared table of named grids through which models exchange fields. Entry
// 0 is never used, entries 1 to 999 hold grids and stacks, index 1000 means
// "table full". The table never owns the data grid or stack of an entry; it
// owns the names, the file names and the extra grids that the write code asks
// for (interval sum, minimum, maximum, vegetation period).
//
// Registration, lookup and release are operations of modelobject, which knows
// the grid geometry and the module name for messages.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "framework/model_types.h"

namespace fluvor {

class memory_handling;
class modelobject;

struct GridEntry {
    double** grid = nullptr;          // the registered grid; not owned
    double** intervalGrid = nullptr;  // tens digit of the write code not 0
    double** minGrid = nullptr;       // hundreds digit 1 or 3
    double** maxGrid = nullptr;       // hundreds digit 2 or 3
    double*** stack = nullptr;        // the registered stack; not owned
    long levels = 0;
    // None until the entry is registered; lookups stop at entries without one.
    std::optional<std::string> fileName;
    std::string intervalFileName;
    std::string minFileName;
    std::string maxFileName;
    // None marks a free entry.
    std::optional<std::string> gridName;
    // Digits of the write code. Before registration the standard-grid reader
    // keeps the whole write code in writeOnes.
    int writeOnes = 0;
    int writeTens = 0;
    int writeMin = 0;
    int writeMax = 0;
    int minMaxInitialised = 0;
    int fillCode = 0;
    int keepGridOverStack = 0;
    double stepCount = 0;
    int writeVegPeriod = 0;  // thousands digit
    double** vegPeriodGrid = nullptr;
    std::string vegPeriodFileName;
    int vegWriteFlag = 0;
    int vegResetFlag = 0;
    double** vegStartGrid = nullptr;
    double** vegStopGrid = nullptr;
    double** vegDurationGrid = nullptr;
    // Periodic re-reading of a standard grid.
    int periodCount = 0;
    int periodsCounted = 0;
    int periodStep = 0;
    int periodStepsCounted = 0;
    int lastDateValue = 0;
    // The day, month or year (by the period unit) of the last step counted, as
    // year, month and day, so that a new period is seen also when steps are a
    // whole period long; none before the first step.
    std::optional<std::array<long, 3>> lastPeriod;
    std::optional<std::string> periodUnit;
    std::optional<std::string> datedFileName;
    bool persistent = false;
    bool temporaryGrid = false;
    double** savedGrid = nullptr;
    int persistenceSteps = 0;
    int stepsSinceReading = 0;
    double defaultValue = 0;
    // The base of every interval output name: the file name of the first
    // registration, or the output name a standard grid gives.
    std::optional<std::string> baseFileName;
    // Zonal statistics of the grid.
    int statisticsCode = 0;
    std::optional<std::string> statisticsFileName;
    ZoneSum* statisticsZoneRecords = nullptr;
    zonalstatistic* statisticsWriter = nullptr;
    double** statisticsZoneGrid = nullptr;
    int* statisticsZoneIndex = nullptr;
    int readCode = 0;
    int ownsBaseFileName = 0;
    // The models that wrote the entry's interval output and its stack last:
    // a run that ends after a step already made (a stop while it waits for a
    // coupled partner) has them write what that step would have written as
    // the run's last.
    modelobject* intervalWriter = nullptr;
    modelobject* stackWriter = nullptr;
    // Dated output names.
    long repeatCount = 0;
    std::array<long, 5> lastWriteDate{};
    // Valid rows of the grid (this process's rows in the MPI build).
    long firstRow = 0;
    long lastRow = 0;
    // Used in entry 1 only: whether and where the standard grids "latitude" and
    // "longitude" are registered.
    bool latitudeRegistered = false;
    bool longitudeRegistered = false;
    int latitudeIndex = 0;
    int longitudeIndex = 0;

    // Allocates the extra grids the write-code digits ask for, each with a copy
    // of fileName as its file name.
    void AllocateExtraGrids(memory_handling& memory, long ncols, long nrows);
    // Releases the extra grids with the bounds they were allocated with and
    // clears them and their file names.
    void ReleaseExtraGrids(memory_handling& memory);

private:
    long extraFirstRow = 0;
    long extraLastRow = 0;
    long extraLastColumn = 0;
};

class GridTable {
public:
    static constexpr int kEntries = 1001;
    // The index that means "no free entry".
    static constexpr int kFull = 1000;

    // Entry 0 all empty; entries 1 to 1000 with one level, step count 1,
    // period counts -1, persistent and read code 1.
    GridTable();
    // Releases the extra grids that entries still hold.
    ~GridTable();
    GridTable(const GridTable&) = delete;
    GridTable& operator=(const GridTable&) = delete;

    GridEntry& operator[](int index) { return entries[static_cast<std::size_t>(index)]; }
    // The first entry from 1 to 999 without a file name, kFull when there is
    // none: every registration that looks for a free entry takes this one.
    int FirstFreeEntry() const;
    const GridEntry& operator[](int index) const { return entries[static_cast<std::size_t>(index)]; }

private:
    std::vector<GridEntry> entries;
};

}  // namespace fluvor
