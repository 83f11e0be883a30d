// The MPI domain decomposition of the configuration: who computes which cell,
// the grids "MPIRegions", "MPIHelper" and "MPIHalo", the cells per process,
// the halo strips, and the river links kept whole on one process.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "config/defaultini.h"
#include "config/mpi_decomposition.h"
#include "gridio/grid_io_report.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr const char* kNoFreeEntry = "FATAL: when trying to create MPI-Regions: no free grid found in memory (at position ";
constexpr int kSpeedSize = 1000;
constexpr int kSpeedRounds = 30;
constexpr int kNoCellCode = 120;
constexpr int kLinkTag = 0;

// Time of this process: from "MpiSpeedFactor.dat" when it exists (a file
// without a leading number gives 0), else measured.
double SpeedTime(defaultini& ini) {
    if (std::FILE* file = std::fopen("MpiSpeedFactor.dat", "r")) {
        double time = 0;
        if (std::fscanf(file, "%lf", &time) != 1) time = 0;
        std::fclose(file);
        return time;
    }
    double** a = ini.matrix(1, kSpeedSize, 1, kSpeedSize, kSpeedSize);
    double** b = ini.matrix(1, kSpeedSize, 1, kSpeedSize, kSpeedSize);
    double** c = ini.matrix(1, kSpeedSize, 1, kSpeedSize, kSpeedSize);
    double time = 0;
    for (int round = 0; round < kSpeedRounds; ++round) {
        const double start = parallel::wallTime();
        SpeedTestKernel(a, b, c, kSpeedSize, kSpeedSize);
        time += parallel::wallTime() - start;
    }
    ini.free_matrix(a, 1, kSpeedSize, 1, kSpeedSize);
    ini.free_matrix(b, 1, kSpeedSize, 1, kSpeedSize);
    ini.free_matrix(c, 1, kSpeedSize, 1, kSpeedSize);
    ReportEntry(ini.writer, "MPI wtime: ", time, "for instance: ", ini.processNumber);
    return time;
}

// The fourth value of [unsatzon_model]: from 2 on river water re-infiltrates
// along the links, which then must stay whole on one process. The soil model
// treats every value from 2 on alike, so the links are there for all of them.
bool KeepsRiverLinks(defaultini& ini) {
    std::ifstream file(ini.controlFilePath);
    if (!file) {
        ReportFatal(ini.writer, 28, "FATAL: Error opening ", ini.controlFilePath);
    }
    std::string line;
    while (std::getline(file, line)) {
        const auto start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos) continue;
        const auto end = line.find_first_of(" \t\r", start);
        if (line.compare(start, end - start, "[unsatzon_model]") != 0) continue;
        int value = 0;
        for (int k = 0; k < 4; ++k) {
            if (!(file >> value)) ini.ControlFileError("looking for re-infiltration parameter", "[unsatzon_model]");
            // A soil model that is off re-infiltrates nothing; its section
            // holds only the switch and the time interval.
            if (k == 0 && value == 0) return false;
            if (k < 3) file.ignore(2400, '\n');
        }
        return value >= 2;
    }
    return false;
}

}  // namespace

void SpeedTestKernel(double** a, double** b, double** c, int rows, int columns) {
#pragma omp parallel for schedule(runtime)
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= columns; ++j) {
            a[i][j] = std::cos(static_cast<double>(i + j));
            b[i][j] = std::sin(static_cast<double>(i + j));
            c[i][j] = std::atan(std::sin(static_cast<double>(i + j)) * std::cos(static_cast<double>(i + j)));
        }
}

void defaultini::CreateMPIRegions() {
    const int processes = processCount;
    const bool root = processNumber == 0;
    firstOwnRow = 1;
    lastOwnRow = nrows;
    // Process 0 hands out every cell of "MPIRegions" itself.
    if (root) RegisterDecompositionGrids(1, nrows);

    // The cells to hand out: those of the river links, which go whole to one
    // process, and the others.
    double** riverGrid = nullptr;
    std::int64_t regular = 0, river = 0;
    std::vector<std::int64_t> linkSizes;
    if (root) {
        // River links exist only where the unsaturated zone lets river water
        // re-infiltrate along them, in every program alike: the one-process
        // run computes the link cells in link order exactly when the MPI run
        // does, so both give the same results.
        const int riverIndex = FindGrid("river_links", true);
        if (riverIndex > 0 && KeepsRiverLinks(*this))
            riverGrid = (*gridTable)[riverIndex].grid;
        std::vector<RiverLinkCell> linkCells;
        if (riverGrid) {
            // The link cells in row order.
            for (int r = 1; r <= nrows; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    if (!ValidZoneCell(zoneGrid[r][c], nodata)) continue;
                    if (riverGrid[r][c] > 0) {
                        linkCells.push_back({r, c, static_cast<std::int32_t>(riverGrid[r][c]), 0, 0,
                                             elevationModel[r][c], 0});
                        ++river;
                    } else {
                        ++regular;
                    }
                }
        } else {
#pragma omp parallel for schedule(runtime) reduction(+ : regular)
            for (int r = 1; r <= nrows; ++r)
                for (int c = 1; c <= ncols; ++c)
                    if (ValidZoneCell(zoneGrid[r][c], nodata)) ++regular;
        }
        riverLinks = BuildRiverLinks(std::move(linkCells));
        for (const auto& link : riverLinks) linkSizes.push_back(link->cellCount);
        WriteEntry("MPI regular cells: ", regular, "\nMPI river cells: ", river, "[end-entry]");
        // The zone grid's own check, made here: without a cell no process
        // would have rows, and the workers would wait for them for ever.
        if (regular + river == 0) ZoneGridWithoutValidCell();
    }
    std::vector<int> firstRows(static_cast<std::size_t>(processes), -1), lastRows(static_cast<std::size_t>(processes), -1);
    // The split the times give (process 0).
    const auto split = [&](const std::vector<double>& times) {
        const CellQuotas quotas = ComputeQuotas(regular, linkSizes, PerformanceWeights(times));
        AssignCells(zoneGrid, riverGrid, nrows, ncols, nodata, quotas.cells, mpiRegionsGrid, firstRows, lastRows,
                    cellCounts);
        return quotas;
    };

    // Speed of every process. One process takes every cell whatever its speed.
    // A restart splits the cells as the run that wrote its state did: each
    // process's storage content holds partial sums of the cells it computed,
    // which continue exactly on that split only, whatever a speed test or
    // "MpiSpeedFactor.dat" would give now.
    std::vector<double> times(static_cast<std::size_t>(processes), 1.0);
    int recorded = 0;
    if (processes > 1) {
        if (root) {
            const auto splitOf = [&](const std::vector<double>& t) {
                split(t);
                return DecompositionSplit{firstRows, lastRows, cellCounts};
            };
            recorded = ReadRecordedSpeedTimes(times, splitOf) ? 1 : 0;
        }
        parallel::broadcast(&recorded, 1);
    }
    if (recorded == 0) {
        double time = processes > 1 ? SpeedTime(*this) : 1.0;
        if (!root) {
            parallel::send(&time, 1, 0, processNumber);
        } else {
            times[0] = time;
            for (int p = 1; p < processes; ++p) parallel::receive(&times[static_cast<std::size_t>(p)], 1, p, p);
        }
    }
    if (root)
        for (int p = 0; p < processes; ++p)
            WriteEntry("received MPI wtime: ", times[static_cast<std::size_t>(p)], " for instance: ", p, "[end-entry]");

    if (root) {
        const std::vector<double> weights = PerformanceWeights(times);
        for (int p = 0; p < processes; ++p)
            WriteEntry("MPI performance weight: ", weights[static_cast<std::size_t>(p)], " for instance: ", p,
                       "[end-entry]");
        const CellQuotas quotas = split(times);
        for (std::size_t l = 0; l < riverLinks.size(); ++l) {
            riverLinks[l]->owner = quotas.linkOwner[l];
            for (RiverLinkCell& cell : riverLinks[l]->GetCells()) cell.linkProcess = quotas.linkOwner[l];
        }
        for (int p = 0; p < processes; ++p) {
            const std::int64_t q = quotas.cells[static_cast<std::size_t>(p)];
            WriteEntry("MPI num cells: ", q, " for instance: ", p, "[end-entry]");
            std::int64_t withLinks = q;
            bool any = false;
            for (std::size_t l = 0; l < riverLinks.size(); ++l) {
                if (quotas.linkOwner[l] != p) continue;
                WriteEntry(" + link cells: ", riverLinks[l]->cellCount, " for river link ", riverLinks[l]->number,
                           "[end-entry]");
                withLinks += riverLinks[l]->cellCount;
                any = true;
            }
            if (any) WriteEntry("        total: ", withLinks, " for instance ", p, "[end-entry]");
        }
        // A process without a cell would have no rows to compute.
        for (int p = 0; p < processes; ++p)
            if (firstRows[static_cast<std::size_t>(p)] < 0) {
                WriteEntry("FATAL: MPI process ", p, " gets no cell: ", regular + river, " valid cells for ",
                           processes, " processes; run with fewer processes", "[end-entry]");
                throw kNoCellCode;
            }
        for (auto& link : riverLinks) {
            auto& cells = link->GetCells();
            for (std::size_t k = 0; k < cells.size(); ++k) {
                cells[k].regionProcess = static_cast<std::int32_t>(mpiRegionsGrid[cells[k].row][cells[k].column]);
                cells[k].position = static_cast<std::int32_t>(k);
            }
        }
    }
    DistributeRiverLinks();

    parallel::barrier();
    parallel::broadcast(firstRows.data(), firstRows.size());
    parallel::broadcast(lastRows.data(), lastRows.size());
    firstOwnRow = firstRows[static_cast<std::size_t>(processNumber)];
    lastOwnRow = lastRows[static_cast<std::size_t>(processNumber)];
    // Every process writes the split with its storage content.
    if (processes > 1) parallel::broadcast(times.data(), times.size());
    speedTimes = times;
    processFirstRows = firstRows;
    processLastRows = lastRows;
    const int fromRow = std::max(1, firstOwnRow - 1), toRow = std::min(nrows, lastOwnRow + 1);

    if (root) {
        for (int w = 1; w < processes; ++w) {
            const int wFrom = std::max(1, firstRows[static_cast<std::size_t>(w)] - 1);
            const int wTo = std::min(nrows, lastRows[static_cast<std::size_t>(w)] + 1);
            for (int r = wFrom; r <= wTo; ++r) parallel::send(mpiRegionsGrid[r] + 1, static_cast<std::size_t>(ncols), w, r);
        }
    } else {
        RegisterDecompositionGrids(fromRow, toRow);
        for (int r = fromRow; r <= toRow; ++r)
            parallel::receive(mpiRegionsGrid[r] + 1, static_cast<std::size_t>(ncols), 0, r);
    }
    mpiRegions = mpiRegionsGrid;
    mpiStripTable = mpiHelperGrid;

    FillStripTable(root ? 1 : firstOwnRow, root ? nrows : lastOwnRow);
    // One process owns every valid cell: it has no halo.
    if (processes > 1)
        MarkHalo(mpiRegionsGrid, mpiHaloGrid, root ? 1 : firstOwnRow, root ? nrows : lastOwnRow, nrows, ncols,
                 processNumber);

    // Process 0 counted the cells of every process as it handed them out.
    if (!root) cellCounts.assign(static_cast<std::size_t>(processes), 0);
    parallel::broadcast(cellCounts.data(), cellCounts.size());
    cellsPerProcess = cellCounts.data();

    std::vector<int> wanted(static_cast<std::size_t>(processes), 0);
    receiveStripList.clear();
    if (processes > 1) receiveStripList = ReceiveStrips(mpiRegionsGrid, mpiHaloGrid, fromRow, toRow, ncols, wanted);
    NegotiateStrips(wanted);
    receiveStrips = &receiveStripList;
    sendStrips = &sendStripList;
}

// "MPIRegions" and "MPIHalo" start with no owner in every cell.
void defaultini::RegisterDecompositionGrids(int fromRow, int toRow) {
    mpiRegionsIndex = RegisterNewGrid(kNoFreeEntry, ")", "", "MPIRegions", fromRow, toRow, kNoOwnerProcess);
    mpiHelperIndex = RegisterNewGrid(kNoFreeEntry, ")", "", "MPIHelper", fromRow, toRow, 0.0);
    mpiHaloIndex = RegisterNewGrid(kNoFreeEntry, ")", "", "MPIHalo", fromRow, toRow, kNoOwnerProcess);
    mpiRegionsGrid = (*gridTable)[mpiRegionsIndex].grid;
    mpiHelperGrid = (*gridTable)[mpiHelperIndex].grid;
    mpiHaloGrid = (*gridTable)[mpiHaloIndex].grid;
}

void defaultini::WriteDecompositionFile() {
    const GatheredGrid file(*this, matrix(1, nrows, 1, ncols, nrows));
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
            file.get()[r][c] = mpiRegionsGrid[r][c] == kNoOwnerProcess ? nodata : mpiRegionsGrid[r][c];
    WriteGridFile("MPIRegions_0", file.get(), WriteAsciiGrids, WriteDoubleGrids, WriteNetcdfGrids);
}

// Process 0: per row the runs of equal owners from the first valid cell, as
// (owner, length) pairs after the count of leading invalid cells; a worker:
// the runs of its own cells as (first column, length). Pairs that would not
// fit into the row are left out: the exchanges take the runs from
// "MPIRegions" itself.
void defaultini::FillStripTable(int fromRow, int toRow) {
    const bool root = processNumber == 0;
    const double own = processNumber;
    // Each row's table is its own.
#pragma omp parallel for schedule(runtime)
    for (int r = fromRow; r <= toRow; ++r) {
        double* table = mpiHelperGrid[r];
        const double* owners = mpiRegionsGrid[r];
        int k = 0;
        double previous = kNoOwnerProcess;
        for (int c = 1; c <= ncols; ++c) {
            const double v = owners[c];
            const bool counts = root || v == own;
            if (counts && v == previous) {
                if (2 * k <= ncols) table[2 * k] += 1;
            } else if (counts) {
                ++k;
                if (2 * k <= ncols) {
                    table[2 * k - 1] = root ? v : c;
                    table[2 * k] = 1;
                }
            }
            previous = v;
        }
    }
}

void defaultini::NegotiateStrips(const std::vector<int>& wanted) {
    const int processes = processCount;
    std::vector<int> asked(2 * static_cast<std::size_t>(processes), 0);
    std::vector<int> offers(2 * static_cast<std::size_t>(processes), 0);
    {
        parallel::Exchange exchange;
        for (int p = 0; p < processes; ++p) {
            if (p == processNumber) continue;
            const auto at = 2 * static_cast<std::size_t>(p);
            offers[at] = p;
            offers[at + 1] = wanted[static_cast<std::size_t>(p)];
            exchange.send(&offers[at], 2, p, 0);
            exchange.receive(&asked[at], 2, p, 0);
        }
        exchange.wait();
    }
    std::vector<int> requests(4 * receiveStripList.size());
    std::size_t incoming = 0;
    for (int p = 0; p < processes; ++p)
        if (p != processNumber) incoming += static_cast<std::size_t>(asked[2 * static_cast<std::size_t>(p) + 1]);
    std::vector<int> descriptors(4 * incoming);
    {
        parallel::Exchange exchange;
        for (std::size_t s = 0; s < receiveStripList.size(); ++s) {
            const MPIHaloStrip& strip = receiveStripList[s];
            requests[4 * s] = strip.row;
            requests[4 * s + 1] = strip.firstColumn;
            requests[4 * s + 2] = strip.cellCount;
            requests[4 * s + 3] = processNumber;
            exchange.send(&requests[4 * s], 4, strip.peer, 0);
        }
        std::size_t slot = 0;
        for (int p = 0; p < processes; ++p) {
            if (p == processNumber) continue;
            for (int k = 0; k < asked[2 * static_cast<std::size_t>(p) + 1]; ++k, ++slot)
                exchange.receive(&descriptors[4 * slot], 4, p, 0);
        }
        exchange.wait();
    }
    sendStripList.clear();
    for (std::size_t s = 0; s < incoming; ++s)
        sendStripList.push_back({descriptors[4 * s], descriptors[4 * s + 1], descriptors[4 * s + 2], descriptors[4 * s + 3]});
}

void defaultini::DistributeRiverLinks() {
    int linkCount = static_cast<int>(riverLinks.size());
    parallel::broadcast(&linkCount, 1);
    WriteEntry("After broadcasting numLinks: ", linkCount, " for instance: ", processNumber, "[end-entry]");
    std::vector<RiverLinkRecord> records;
    for (int l = 0; l < linkCount; ++l) {
        int count = processNumber == 0 ? riverLinks[static_cast<std::size_t>(l)]->cellCount : 0;
        parallel::broadcast(&count, 1);
        records.resize(static_cast<std::size_t>(count));
        if (processNumber == 0) {
            const auto& cells = riverLinks[static_cast<std::size_t>(l)]->GetCells();
            for (int k = 0; k < count; ++k) {
                const RiverLinkCell& c = cells[static_cast<std::size_t>(k)];
                records[static_cast<std::size_t>(k)] = {c.row,         c.column,   c.linkNumber, c.regionProcess,
                                                        c.linkProcess, c.position, c.elevation};
            }
        }
        parallel::broadcast(reinterpret_cast<char*>(records.data()), records.size() * sizeof(RiverLinkRecord));
        if (processNumber != 0 && count > 0) {
            auto link = std::make_unique<RiverLink>(records[0].linkNumber, records[0].linkProcess);
            for (const RiverLinkRecord& r : records)
                link->AddCell({r.row, r.column, r.linkNumber, r.regionProcess, r.linkProcess, r.elevation, r.position});
            riverLinks.push_back(std::move(link));
        }
    }
    parallel::barrier();

    CellsInRegionByLink.clear();
    CellsOfLinksByRegion.assign(static_cast<std::size_t>(processCount), {});
    for (const auto& link : riverLinks)
        for (const RiverLinkCell& cell : link->GetCells()) {
            if (cell.regionProcess == processNumber) {
                if (CellsInRegionByLink.size() <= static_cast<std::size_t>(link->owner))
                    CellsInRegionByLink.resize(static_cast<std::size_t>(link->owner) + 1);
                CellsInRegionByLink[static_cast<std::size_t>(link->owner)].push_back(cell);
            }
            if (cell.linkProcess == processNumber && cell.regionProcess >= 0 && cell.regionProcess < processCount)
                CellsOfLinksByRegion[static_cast<std::size_t>(cell.regionProcess)].push_back(cell);
        }
}

}  // namespace fluvor
