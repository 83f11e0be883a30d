// Cells wholly under a glacier: their soil column does not take part in the
// water of the sub-step (the glacier's runoff reaches Qg through the snow
// model), and with heat transfer on their ground takes the temperatures of
// the nearest unglacierized cell of the domain, shifted by the lapse of the
// ground with height.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "gridio/row_exchange.h"
#include "parallel/process.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

// Ground temperature change with height under a glacier, K per m.
constexpr double kGroundLapse = 0.7 / 100;
// The tag of the temperatures a process sends for another's glacier cells.
constexpr int kGlacierSourceTag = 7301;

}  // namespace

bool unsatzonmodellklasse::FullyGlacierized(int r, int c) const { return glacierGrid && glacierGrid[r][c] >= 1; }

void unsatzonmodellklasse::ClearGlacierizedCell(int r, int c) {
    for (OwnedGrid* g : {&drainageFlow, &riverInfiltrationGrid, &riverExfiltrationGrid, &infiltrationExcess,
                         &totalInfiltration, &directflow, &interflow, &pondingStorage, &macroporeInfiltration,
                         &groundwaterRecharge, &capillaryUprise, &percolation, &numberOfSubsteps, &baseflow})
        if (g->grid) g->grid[r][c] = 0;
    for (std::size_t k = 0; k < realTranspiration.size(); ++k)
        if (realTranspiration[k]) realTranspiration[k][r][c] = 0;
    if (realEvaporation) realEvaporation[r][c] = 0;
    // The resting column's root zone under the day's root depth, as every
    // step has it, not as the run found it at its start: a run restarted on
    // another day would otherwise show other values.
    UpdateRootZoneMoisture(r, c);
}

namespace {

// The nearest cell around (r, c) that accept takes, ring by ring, each ring
// from its top row and left column; {0, 0} for none.
template <class Accept>
std::pair<int, int> NearestCell(int r, int c, int firstRow, int lastRow, int nrows, int ncols, const Accept& accept) {
    const int rings = std::max(nrows, ncols);
    for (int d = 1; d <= rings; ++d)
        for (int i = std::max(firstRow, r - d); i <= std::min(lastRow, r + d); ++i)
            for (int j = std::max(1, c - d); j <= std::min(ncols, c + d); ++j) {
                if (std::abs(i - r) != d && std::abs(j - c) != d) continue;
                if (accept(i, j)) return {i, j};
            }
    return {0, 0};
}

}  // namespace

void unsatzonmodellklasse::CarryGlacierTemperatures() {
    if (!HeatOn() || !glacierGrid || !soilTemperature.stack) return;
    if (processCount > 1 && mpiRegions != nullptr) {
        CarryGlacierTemperaturesAcrossProcesses();
        return;
    }
    const int N = layerCount;
    // After the cells of the sub-step: every glacierized cell reads cells
    // already computed, whatever thread computed them.
#pragma omp parallel for schedule(runtime)
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c) || !FullyGlacierized(r, c) || UnitMember(r, c)) continue;
            const auto [fr, fc] = NearestCell(r, c, firstOwnRow, lastOwnRow, nrows, ncols, [&](int i, int j) {
                return OwnCell(i, j) && !FullyGlacierized(i, j) && !UnitMember(i, j);
            });
            // No unglacierized cell at all: the ground keeps its
            // temperatures.
            if (fr == 0) continue;
            const double shift = kGroundLapse * (geodeticHeads.stack[fr][fc][1] - geodeticHeads.stack[r][c][1]);
            for (int k = 0; k <= N; ++k) soilTemperature.stack[r][c][k] = soilTemperature.stack[fr][fc][k] + shift;
        }
}

void unsatzonmodellklasse::FindGlacierSources() {
    const GatheredGrid glacier(*this, MPIGatherGridCopy(*this, 0, glacierGrid));
    const GatheredGrid basins(*this, MPIGatherGridCopy(*this, 0, subbasinGrid));
    const GatheredGrid masters(*this, UnitMode() ? MPIGatherGridCopy(*this, 0, masterHruGrid) : nullptr);
    std::vector<int> found;
    if (processNumber == 0) {
        double** g = glacier.get();
        double** b = basins.get();
        double** m = masters.get();
        const auto unitMember = [&](int r, int c) { return m != nullptr && m[r][c] == nodata; };
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                if (b[r][c] == nodata || !(g[r][c] >= 1) || unitMember(r, c)) continue;
                const auto [fr, fc] = NearestCell(r, c, 1, nrows, nrows, ncols, [&](int i, int j) {
                    return b[i][j] != nodata && !(g[i][j] >= 1) && !unitMember(i, j);
                });
                if (fr == 0) continue;
                found.insert(found.end(), {r, c, fr, fc, static_cast<int>(mpiRegions[r][c]),
                                           static_cast<int>(mpiRegions[fr][fc])});
            }
    }
    int count = static_cast<int>(found.size());
    parallel::broadcast(&count, 1);
    found.resize(static_cast<std::size_t>(count));
    if (count > 0) parallel::broadcast(found.data(), found.size());
    glacierSources.clear();
    for (std::size_t i = 0; i + 5 < found.size(); i += 6) {
        const GlacierSource s{found[i], found[i + 1], found[i + 2], found[i + 3], found[i + 4], found[i + 5]};
        if (s.owner == processNumber || s.sourceOwner == processNumber) glacierSources.push_back(s);
    }
}

// The same temperatures as one process gives: process 0 finds each
// glacierized cell's nearest unglacierized cell on the whole domain (again
// whenever a glacier share changed), and the process computing that cell
// sends its temperatures and height every sub-step.
void unsatzonmodellklasse::CarryGlacierTemperaturesAcrossProcesses() {
    std::vector<double> shares;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (OwnCell(r, c)) shares.push_back(glacierGrid[r][c]);
    int changed = shares != glacierSharesSeen ? 1 : 0;
    parallel::allReduceMax(&changed, 1);
    if (changed != 0 || !glacierSourcesFound) {
        FindGlacierSources();
        glacierSharesSeen = shares;
        glacierSourcesFound = true;
    }
    const int N = layerCount;
    const std::size_t perCell = static_cast<std::size_t>(N) + 2;
    double*** T = soilTemperature.stack;
    double*** z = geodeticHeads.stack;
    std::map<int, std::vector<double>> outgoing, incoming;
    for (const GlacierSource& s : glacierSources) {
        if (s.sourceOwner == processNumber && s.owner != processNumber) {
            std::vector<double>& b = outgoing[s.owner];
            b.insert(b.end(), T[s.fromRow][s.fromColumn], T[s.fromRow][s.fromColumn] + N + 1);
            b.push_back(z[s.fromRow][s.fromColumn][1]);
        } else if (s.owner == processNumber && s.sourceOwner != processNumber) {
            incoming[s.sourceOwner].resize(incoming[s.sourceOwner].size() + perCell);
        }
    }
    {
        parallel::Exchange exchange;
        for (auto& [peer, values] : incoming) exchange.receive(values.data(), values.size(), peer, kGlacierSourceTag);
        for (auto& [peer, values] : outgoing) exchange.send(values.data(), values.size(), peer, kGlacierSourceTag);
        exchange.wait();
    }
    std::map<int, std::size_t> read;
    for (const GlacierSource& s : glacierSources) {
        if (s.owner != processNumber) continue;
        // A source of another process lies in rows this one does not hold.
        const double* from = nullptr;
        double height = 0;
        if (s.sourceOwner == processNumber) {
            from = T[s.fromRow][s.fromColumn];
            height = z[s.fromRow][s.fromColumn][1];
        } else {
            std::size_t& at = read[s.sourceOwner];
            from = incoming[s.sourceOwner].data() + at;
            height = from[N + 1];
            at += perCell;
        }
        const double shift = kGroundLapse * (height - z[s.r][s.c][1]);
        for (int k = 0; k <= N; ++k) T[s.r][s.c][k] = from[k] + shift;
    }
}

}  // namespace fluvor
