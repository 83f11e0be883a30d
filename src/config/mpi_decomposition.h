// The arithmetic of the domain decomposition, apart from its messages: speed
// weights, cell quotas with whole river links, the row-major hand-out of the
// cells and the halo strips a process needs. defaultini::CreateMPIRegions runs
// them on the grids of a run.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/model_types.h"
#include "framework/zone_ranking.h"
#include "gridio/mpi_halo_strip.h"

namespace fluvor {

// Weight of each process from its speed-test time: 1 / time (1 for a time of
// 0 or less, or one that is not finite or whose inverse is not), divided by
// the sum over all processes.
std::vector<double> PerformanceWeights(const std::vector<double>& times);

struct CellQuotas {
    // Regular cells each process takes, river links not counted.
    std::vector<std::int64_t> cells;
    // Owner of each link, in the order of linkSizes.
    std::vector<int> linkOwner;
};

// regularCells + the sum of linkSizes cells shared by weight; links (largest
// first) go whole to one process each, the first link left always to the
// process whose turn it is, and reduce its regular quota (never below 1).
CellQuotas ComputeQuotas(std::int64_t regularCells, const std::vector<std::int64_t>& linkSizes,
                         const std::vector<double>& weights);

// Hands out the valid cells (ValidZoneCell) row by row, from the highest
// process number at the top of the grid down to process 0; a river cell
// (riverLinks given and > 0 there) uses none of its process's quota. A process
// moves on when its quota reaches exactly 0. regions (rows 1..nrows, columns
// 0..ncols) receives the process of every valid cell and kNoOwnerProcess
// elsewhere; firstRow and lastRow of each process are -1 when it got no cell;
// cellCounts holds the valid cells of each process.
void AssignCells(double** zone, double** riverLinks, int nrows, int ncols, double nodata,
                 const std::vector<std::int64_t>& quotas, double** regions, std::vector<int>& firstRow,
                 std::vector<int>& lastRow, std::vector<std::int64_t>& cellCounts);

// Marks in halo every cell of another process that touches (of eight
// neighbours) a cell of process own, with the owner's number; rows fromRow..toRow
// are looked at, their neighbours must exist in regions and halo.
void MarkHalo(double** regions, double** halo, int fromRow, int toRow, int nrows, int ncols, int own);

// The strips of halo cells in rows fromRow..toRow, one per run of one peer in a
// row, runs of the same peer in a row joined over the cells between them.
// wanted[p] counts the strips asked of process p.
std::vector<MPIHaloStrip> ReceiveStrips(double** regions, double** halo, int fromRow, int toRow, int ncols,
                                        std::vector<int>& wanted);

}  // namespace fluvor
