// The water-level method of the surface routing: the water surface relaxes
// over the four orthogonal neighbours of each cell with conductances from the
// roughness and the depth; rivers drain their neighbours to the ground.
#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "framework/thread_share.h"
#include "gridio/prefix_directory.h"
#include "gridio/row_exchange.h"
#include "surface/surface_routing_kernels.h"
#include "surface/surfaceroutingclass.h"

namespace fluvor {

namespace {

constexpr int kCloseAfterDump = 199;
// Doubles of one dump record (see WriteDump).
constexpr int kDumpValues = 38;

}  // namespace

// A level found not to be a number, with the values that entered it.
struct surfaceroutingclass::BadLevel {
    int row;
    int column;
    double values[kDumpValues];
};

void surfaceroutingclass::ComputeConductances() {
    double** head = grids[kHead];
    double** k = grids[kManning];
    double** rx = grids[kRoughnessX];
    double** ry = grids[kRoughnessY];
    const bool sameZoneOnly = flowControl == 3;
    auto conductance = [&](int r, int c) { return CellConductance(k[r][c], head[r][c] - elevation[r][c], RiverCell(r, c)); };
    auto qualifies = [&](int r, int c, int rn, int cn) {
        return rn <= nrows && cn <= ncols && zoneGrid[rn][cn] != nodata &&
               (!sameZoneOnly || zoneGrid[rn][cn] == zoneGrid[r][c]);
    };
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = 1; c <= ncols; ++c) {
            rx[r][c] = ry[r][c] = 0.0;
            if (!OwnCell(r, c)) continue;
            const double own = conductance(r, c);
            const int neighbours[2][2] = {{r, c + 1}, {r + 1, c}};
            double** targets[2] = {rx, ry};
            for (int i = 0; i < 2; ++i) {
                const int rn = neighbours[i][0], cn = neighbours[i][1];
                const bool ok = qualifies(r, c, rn, cn);
                double Kc = own, Kn = ok ? conductance(rn, cn) : 0.0;
                // A cell that does not conduct takes the conductance of a
                // higher neighbour, and the other way round.
                if (!(Kc > 0)) Kc = Kn > 0 && head[rn][cn] > head[r][c] && k[r][c] > 0 ? Kn : 0.0;
                if (!(Kn > 0) && ok) Kn = Kc > 0 && head[r][c] > head[rn][cn] && k[rn][cn] > 0 ? Kc : 0.0;
                targets[i][r][c] = InterfaceConductance(Kc, Kn);
            }
        }
    });
}

double surfaceroutingclass::IterateWaterLevels(int sweep, double dt) {
    double** head = grids[kHead];
    double** old = grids[kHeadOld];
    double** rx = grids[kRoughnessX];
    double** ry = grids[kRoughnessY];
    std::vector<BadLevel> bad;
    auto sweepCell = [&](int r, int c) -> double {
        if (!OwnCell(r, c)) return 0.0;
        if (RiverNetworkCell(r, c)) {
            if (RiverCell(r, c)) head[r][c] = old[r][c] = elevation[r][c];
            return 0.0;
        }
        const double dx = cellSizeX != nullptr ? cellSizeX[r][c] : cellsize;
        const double dy = cellSizeY != nullptr ? cellSizeY[r][c] : cellsize;
        const double CN = dx / dy * (r > 1 ? ry[r - 1][c] : ry[r][c]);
        const double CE = dy / dx * rx[r][c];
        const double CS = dx / dy * ry[r][c];
        const double CW = dy / dx * (c > 1 ? rx[r][c - 1] : rx[r][c]);
        if (!((r > 1 && CN > 0) || (c < ncols && CE > 0) || (r < nrows && CS > 0) || (c > 1 && CW > 0))) return 0.0;
        const double zc = head[r][c], Zc = elevation[r][c];
        const int rn[4] = {r - 1, r, r + 1, r}, cn[4] = {c, c + 1, c, c - 1};
        double level[4];
        for (int i = 0; i < 4; ++i) {
            const bool exists =
                rn[i] >= 1 && rn[i] <= nrows && cn[i] >= 1 && cn[i] <= ncols && zoneGrid[rn[i]][cn[i]] != nodata;
            level[i] = exists ? EffectiveNeighbourLevel(zc, Zc, zc - Zc, true, RiverCell(rn[i], cn[i]),
                                                        head[rn[i]][cn[i]], elevation[rn[i]][cn[i]])
                                    .level
                              : zc;
        }
        const double SK = CN + CE + CS + CW;
        const double a = dx * dy / (SK * dt);
        const double next = RelaxedLevel(a, old[r][c], level[0] + level[1] + level[2] + level[3], Zc);
        if (dumpMode && !(std::fabs(next) <= DBL_MAX)) {
            BadLevel b{r, c, {}};
            double* v = b.values;
            auto at = [&](double** g, int i) {
                return rn[i] >= 1 && rn[i] <= nrows && cn[i] >= 1 && cn[i] <= ncols ? g[rn[i]][cn[i]] : -9999.0;
            };
            *v++ = dt;
            for (double** g : {elevation, rx, ry}) {
                *v++ = g[r][c];
                for (int i = 0; i < 4; ++i) *v++ = at(g, i);
            }
            *v++ = riverDepth[r][c];
            *v++ = riverWidth[r][c];
            *v++ = zc;
            for (int i = 0; i < 4; ++i) *v++ = at(head, i);
            *v++ = next;
            const double C[4] = {CN, CE, CS, CW};
            for (int i = 0; i < 4; ++i) *v++ = level[i];
            for (int i = 0; i < 4; ++i) *v++ = C[i];
            for (int i = 0; i < 4; ++i) *v++ = C[i] * level[i];
            *v++ = SK;
            *v++ = a;
#pragma omp critical(surface_routing_bad_levels)
            bad.push_back(b);
        }
        head[r][c] = next;
        return std::fabs(next - zc);
    };
    // Two colours, first the cells whose row and column add up to an even
    // number, then the others: a cell's four neighbours are all of the other
    // colour, so no update within a colour reads another. The levels are the
    // same for any number of threads and any split of the rows among
    // processes, once the neighbours' new levels of the first colour are
    // exchanged before the second.
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    double change = 0.0;
    for (int colour = 0; colour < 2; ++colour) {
        if (colour == 1) MPIExchangeHalo(*this, gridIndex[kHead]);
#pragma omp parallel for schedule(static, 1) num_threads(share.Count()) reduction(max : change)
        for (int part = 0; part < share.Count(); ++part)
            for (int r = share.First(part); r <= share.Last(part); ++r) {
                const int last = rowColumnRange[r].lastColumn;
                int c = rowColumnRange[r].firstColumn;
                if ((r + c) % 2 != colour) ++c;
                for (; c <= last; c += 2) change = std::max(change, sweepCell(r, c));
            }
    }
    if (!bad.empty()) {
        std::sort(bad.begin(), bad.end(),
                  [](const BadLevel& x, const BadLevel& y) { return x.row != y.row ? x.row < y.row : x.column < y.column; });
        for (const BadLevel& b : bad) {
            if (maxDumpFiles <= 0 || dumpCount < maxDumpFiles) WriteDump(b, sweep);
            ++dumpCount;
            if (closeAfterDump) {
                WriteEntry("FATAL: \n\n -------- command line option -closeAfterDump active! "
                           "---------------------------------------------\n\n",
                           " a dumpfile has been written and Fluvor aborts now.\n",
                           "-------------------------------------------------------------\n\n", "[end-entry]");
                throw kCloseAfterDump;
            }
        }
    }
    return change;
}

// The dump file holds kDumpValues doubles in the machine's byte order, no
// framing: the inner step length; the elevation of the cell and of its
// neighbours N, E, S, W; "SurfaceRoutingRoughnessX" and then
// "SurfaceRoutingRoughnessY" of the cell and N, E, S, W; river depth and
// width; the level of the cell before the sweep and of N, E, S, W; the new
// level; the effective levels N, E, S, W; the scaled conductances N, E, S, W;
// their products with the effective levels; their sum; the storage weight.
// A missing neighbour gives -9999.
void surfaceroutingclass::WriteDump(const BadLevel& b, int sweep) {
    std::cout << "NaN or Inf found for HEAD[" << b.row << "][" << b.column << "] (value: " << b.values[23]
              << ") in rank " << processNumber << "\nwriting dump file...\n";
    char date[16];
    std::snprintf(date, sizeof date, "%04ld%02ld%02ld%02ld", subStepDate[0], subStepDate[1], subStepDate[2],
                  subStepDate[3]);
    std::string path = "surfrout_dump_row_" + std::to_string(b.row) + "_col_" + std::to_string(b.column) +
                       "_iteration_" + std::to_string(sweep) + "_" + date + ".dmp";
    PrefixDirectory(DefaultOutputDirectory, path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.values), sizeof b.values);
    if (!out) WriteEntry("WARNING: the dump file ", path, " could not be written", "[end-entry]");
}

void surfaceroutingclass::ComputeDiffusiveFluxes() {
    double** head = grids[kHead];
    double** rx = grids[kRoughnessX];
    double** ry = grids[kRoughnessY];
    double*** q = stacks[kFluxes];
    double*** v = stacks[kVelocity];
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c) || RiverNetworkCell(r, c)) continue;
            double* qc = q[r][c];
            double* vc = v[r][c];
            const double CNraw = r > 1 ? ry[r - 1][c] : 0.0, CEraw = c < ncols ? rx[r][c] : 0.0;
            const double CSraw = r < nrows ? ry[r][c] : 0.0, CWraw = c > 1 ? rx[r][c - 1] : 0.0;
            for (int l = 0; l <= 8; ++l) qc[l] = vc[l] = 0.0;
            if (!(CNraw > 0 || CEraw > 0 || CSraw > 0 || CWraw > 0)) continue;
            const double dx = cellSizeX != nullptr ? cellSizeX[r][c] : cellsize;
            const double dy = cellSizeY != nullptr ? cellSizeY[r][c] : cellsize;
            const double C[4] = {dx / dy * CNraw, dy / dx * CEraw, dx / dy * CSraw, dy / dx * CWraw};
            const double zc = head[r][c], Zc = elevation[r][c], dc = zc - Zc;
            const int rn[4] = {r - 1, r, r + 1, r}, cn[4] = {c, c + 1, c, c - 1};
            NeighbourLevel n[4];
            bool inside[4];
            for (int i = 0; i < 4; ++i) {
                inside[i] = rn[i] >= 1 && rn[i] <= nrows && cn[i] >= 1 && cn[i] <= ncols;
                n[i] = EffectiveNeighbourLevel(zc, Zc, dc, inside[i], inside[i] && RiverCell(rn[i], cn[i]),
                                               inside[i] ? head[rn[i]][cn[i]] : 0.0,
                                               inside[i] ? elevation[rn[i]][cn[i]] : 0.0);
            }
            // Levels 1 and 5 positive southwards, 3 and 7 eastwards.
            const double width[4] = {dx, dy, dx, dy}, length[4] = {dy, dx, dy, dx};
            const double fall[4] = {n[0].level - zc, zc - n[1].level, zc - n[2].level, n[3].level - zc};
            for (int i = 0; i < 4; ++i) {
                const int l = 2 * i + 1;
                qc[l] = width[i] * C[i] * fall[i] / length[i];
                const double depth = (n[i].depth + dc) / 2;
                vc[l] = C[i] != 0 && inside[i] && std::fabs(depth) > 1e-6 ? qc[l] / (width[i] * depth) : 0.0;
            }
            for (double* s : {qc, vc})
                s[0] = std::sqrt(std::pow((std::fabs(s[1]) + std::fabs(s[5])) / 2, 2) +
                                 std::pow((std::fabs(s[3]) + std::fabs(s[7])) / 2, 2));
        }
    });
    MPIExchangeStackHalo(*this, stackIndex[kFluxes]);
    MPIExchangeStackHalo(*this, stackIndex[kVelocity]);
    const bool sameZoneOnly = flowControl == 3;
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c) || !RiverNetworkCell(r, c)) continue;
            // Each interface as the land neighbour computed it.
            const int rn[4] = {r - 1, r, r + 1, r}, cn[4] = {c, c + 1, c, c - 1};
            for (double*** s : {q, v}) {
                double* sc = s[r][c];
                for (int i = 0; i < 4; ++i) {
                    const int l = 2 * i + 1, opposite = l > 4 ? l - 4 : l + 4;
                    const bool ok = rn[i] >= 1 && rn[i] <= nrows && cn[i] >= 1 && cn[i] <= ncols &&
                                    zoneGrid[rn[i]][cn[i]] != nodata &&
                                    (!sameZoneOnly || zoneGrid[rn[i]][cn[i]] == zoneGrid[r][c]);
                    const double value = ok ? s[rn[i]][cn[i]][opposite] : 0.0;
                    sc[l] = value == nodata ? 0.0 : value;
                    sc[l + 1] = 0.0;
                }
                sc[0] = std::sqrt(std::pow(std::fabs(sc[1]) + std::fabs(sc[5]), 2) +
                                  std::pow(std::fabs(sc[3]) + std::fabs(sc[7]), 2));
            }
        }
    });
}

}  // namespace fluvor
