#include "groundwater/gw_solver.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/thread_share.h"
#include "gridio/shared_rows.h"

namespace fluvor {

namespace {

// The transmissivity of a cell on its own (before the face rules); a
// glaciated cell conducts nothing.
double CellTransmissivity(const GwDomain& d, const GwLayerView& v, int r, int c, double k) {
    if (d.Glacier(r, c) > 0) return 0;
    const double b = v.thickness[r][c];
    double reduced = b;
    if (v.frozen != nullptr && v.frozen[r][c] > d.nodata) reduced = std::max(0.0, b - v.frozen[r][c] * v.frozenScaling);
    return EffectiveThickness(v.h[r][c], v.top[r][c], b, reduced) * k;
}

// Whether the neighbour (rn, cn) inside the grid takes part in lateral flow
// with (r, c).
bool Counts(const GwDomain& d, int r, int c, int rn, int cn) {
    return d.InModel(rn, cn) && d.SameZoneOrOpen(r, c, rn, cn);
}

double FaceTransmissivity(const GwDomain& d, const GwLayerView& v, int r, int c, int rn, int cn, double** k) {
    double t1 = CellTransmissivity(d, v, r, c, k[r][c]);
    const bool counts = rn <= d.nrows && cn <= d.ncols && Counts(d, r, c, rn, cn);
    if (!counts) return 0;
    double t2 = CellTransmissivity(d, v, rn, cn, k[rn][cn]);
    // A dry cell passes water on from a wetter neighbour that stands higher.
    if (t1 <= 0)
        t1 = (t2 > 0 && v.h[rn][cn] > v.h[r][c] && k[r][c] > 0 && d.Glacier(r, c) == 0) ? t2 : 0;
    if (t2 <= 0)
        t2 = (t1 > 0 && v.h[r][c] > v.h[rn][cn] && k[rn][cn] > 0 && d.Glacier(rn, cn) == 0) ? t1 : 0;
    return HarmonicTransmissivity(t1, t2);
}

double FixedFlux(const GwDomain& d, const GwLayerView& v, int r, int c) {
    return v.fixedFlux != nullptr && v.fixedFlux[r][c] > d.nodata ? v.fixedFlux[r][c] : 0.0;
}

// One Gauss-Seidel update of a free solved cell; returns the weighted change.
double SweepCell(const GwDomain& d, const GwLayerView& v, const GwSweepSettings& s, int r, int c, double& factorSum,
                 long& factorCount) {
    double** h = v.h;
    double** h0 = v.h0;
    const double a = s.alpha;
    const double hc = h[r][c];
    const double dx = d.Dx(r, c);
    const double dy = d.Dy(r, c);
    GwCellInput in;
    in.hN = r > 1 ? (1 - a) * h0[r - 1][c] + a * h[r - 1][c] : hc;
    in.hS = r < d.nrows ? (1 - a) * h0[r + 1][c] + a * h[r + 1][c] : hc;
    in.hW = c > 1 ? (1 - a) * h0[r][c - 1] + a * h[r][c - 1] : hc;
    in.hE = c < d.ncols ? (1 - a) * h0[r][c + 1] + a * h[r][c + 1] : hc;
    // The north and west faces belong to the neighbour's cell; outside the
    // model nobody computes them and they hold no-data, which as a conductance
    // froze the cell's head into a boundary that made or swallowed water.
    in.cN = r > 1 && d.InModel(r - 1, c) ? dx / dy * v.ty[r - 1][c] : 0;
    in.cS = dx / dy * v.ty[r][c];
    in.cE = dy / dx * v.tx[r][c];
    in.cW = c > 1 && d.InModel(r, c - 1) ? dy / dx * v.tx[r][c - 1] : 0;
    in.h0 = h0[r][c];
    in.storage = v.storage[r][c];
    in.inflow = FixedFlux(d, v, r, c);
    if (v.leakBelow != nullptr) in.inflow += v.leakBelow[r][c];
    if (v.leakAbove != nullptr) in.inflow -= v.leakAbove[r][c];
    in.area = dx * dy;
    in.dt = s.dt;
    in.alpha = a;
    const double drained = v.drainedStorage != nullptr ? v.drainedStorage[r][c] : in.storage;
    const double stores = in.h0 < v.top[r][c] ? drained : in.storage;
    // A cell that neither stores nor conducts has no equation: it keeps its head.
    if (!(stores * in.area / in.dt + (in.cN + in.cE + in.cS + in.cW) * a > 0)) return 0;
    const double hn = v.drainedStorage != nullptr ? CellHeadAcrossTop(in, v.top[r][c], drained) : CellHead(in);
    double change = hn - hc;
    // A confined cell converges with a fifth of its change.
    const double weighted = v.top[r][c] <= in.h0 ? std::fabs(change) / 5 : std::fabs(change);
    if (!s.adaptive) {
        h[r][c] = s.omega == 1 ? hn : hc + s.omega * change;
    } else {
        double factor = 1;
        change = AdaptiveRelaxation(change, hc, v.hp[r][c], factor);
        factorSum += factor;
        ++factorCount;
        v.hp[r][c] = hc;
        h[r][c] = hc + change;
    }
    return weighted;
}

}  // namespace

void SolveTridiagonal(const double* sub, const double* diag, double* sup, double* rhs, int n) {
    if (n <= 0) return;
    sup[0] /= diag[0];
    rhs[0] /= diag[0];
    for (int i = 1; i < n; ++i) {
        const double m = diag[i] - sub[i] * sup[i - 1];
        sup[i] /= m;
        rhs[i] = (rhs[i] - sub[i] * rhs[i - 1]) / m;
    }
    for (int i = n - 2; i >= 0; --i) rhs[i] -= sup[i] * rhs[i + 1];
}

void ComputeLayerTransmissivities(const GwDomain& d, const GwLayerView& v) {
    const RowShares share(d.ranges, d.firstRow, d.lastRow, d.ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = 1; c <= d.ncols; ++c) {
            if (!d.Solved(r, c)) {
                v.tx[r][c] = 0;
                v.ty[r][c] = 0;
                continue;
            }
            v.tx[r][c] = FaceTransmissivity(d, v, r, c, r, c + 1, v.kx);
            v.ty[r][c] = FaceTransmissivity(d, v, r, c, r + 1, c, v.ky);
        }
    });
}

void ComputeLayerLeakage(const GwDomain& d, const GwLayerView& upper, const GwLayerView& lower, double** kolmation,
                         double** leak) {
    const RowShares share(d.ranges, d.firstRow, d.lastRow, d.ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = 1; c <= d.ncols; ++c)
            leak[r][c] = d.Solved(r, c) ? LeakageRate(upper.h[r][c], lower.h[r][c], lower.top[r][c], kolmation[r][c])
                                        : 0.0;
    });
}

GwSweepResult SorSweepLayer(const GwDomain& d, const GwLayerView& v, const GwSweepSettings& s,
                            const std::function<void()>& betweenColours) {
    GwSweepResult result;
    result.maxChange = -std::numeric_limits<double>::infinity();
    const RowShares share(d.ranges, d.firstRow, d.lastRow, d.ncols);
    const int threads = share.Count();
    for (int colour = 0; colour < 2; ++colour) {
        if (colour == 1 && betweenColours) betweenColours();
#pragma omp parallel num_threads(threads)
        {
            double localMax = -std::numeric_limits<double>::infinity();
            double localSum = 0;
            long localCount = 0;
#pragma omp for schedule(static, 1)
            for (int part = 0; part < share.Count(); ++part)
                for (int r = share.First(part); r <= share.Last(part); ++r) {
                    const int last = d.LastColumn(r);
                    int c = d.FirstColumn(r);
                    if ((r + c) % 2 != colour) ++c;
                    for (; c <= last; c += 2) {
                        if (!d.Solved(r, c)) continue;
                        if (HasFixedHead(d, v, r, c)) {
                            v.h[r][c] = v.h0[r][c] = v.h00[r][c] = v.fixedHead[r][c];
                            continue;
                        }
                        localMax = std::max(localMax, SweepCell(d, v, s, r, c, localSum, localCount));
                    }
                }
#pragma omp critical(gw_sweep_combine)
            {
                result.maxChange = std::max(result.maxChange, localMax);
                result.factorSum += localSum;
                result.factorCount += localCount;
            }
        }
    }
    return result;
}

void GwLineWork::Reserve(int threads, int ncols) {
    const int length = ncols + 2;
    const std::size_t needed =
        static_cast<std::size_t>(threads) * (4 + kGwLineRecordWidth) * static_cast<std::size_t>(length);
    if (length != rowLength || cells.size() < needed) {
        rowLength = length;
        cells.assign(needed, 0.0);
    }
}

namespace {

// The record of a cell in a row of the line pass: what the runs need to know
// of it, so that the runs of a row can be found and solved from the records
// alone, whichever process computed them.
enum LineField { kKind, kZone, kWest, kEast, kDiagonal, kRight, kHead };
constexpr double kOutsideRuns = 0;
constexpr double kInRun = 1;
constexpr double kFixed = 2;

bool Isolated(const GwDomain& d, const GwLayerView& v, int r, int c) {
    return v.tx[r][c] <= 0 && (c == 1 || v.tx[r][c - 1] <= 0) && v.ty[r][c] <= 0 && (r == 1 || v.ty[r - 1][c] <= 0);
}

// Whether a neighbour in the grid exchanges water with (r, c) at all.
bool Open(const GwDomain& d, int r, int c, int rn, int cn) {
    return d.InModel(rn, cn) && d.Glacier(rn, cn) < 1 && d.SameZoneOrOpen(r, c, rn, cn);
}

// Fixed heads and isolated cells of this process in row r, before the runs
// (which read the fixed heads next to them).
void SetFixedAndIsolated(const GwDomain& d, const GwLayerView& v, double dt, int r) {
    for (int c = d.FirstColumn(r); c <= d.LastColumn(r); ++c) {
        if (!d.Solved(r, c)) continue;
        if (HasFixedHead(d, v, r, c)) {
            v.h[r][c] = v.fixedHead[r][c];
        } else if (Isolated(d, v, r, c) && v.fixedFlux != nullptr && v.fixedFlux[r][c] > d.nodata &&
                   v.storage[r][c] > 0) {
            v.h[r][c] += dt * v.fixedFlux[r][c] / v.storage[r][c];
        }
    }
}

// The records of this process's cells of row r: the coefficients of a run
// cell's equation as if it lay inside a run (the run's ends are settled when
// the runs are known).
void FillLineRecords(const GwDomain& d, const GwLayerView& v, double dt, int r, double* records) {
    double** h = v.h;
    double** h0 = v.h0;
    for (int c = d.FirstColumn(r); c <= d.LastColumn(r); ++c) {
        double* cell = records + static_cast<std::size_t>(c) * kGwLineRecordWidth;
        if (!d.Solved(r, c)) continue;
        cell[kZone] = d.zone[r][c];
        cell[kHead] = h[r][c];
        if (HasFixedHead(d, v, r, c)) {
            cell[kKind] = kFixed;
            continue;
        }
        if (Isolated(d, v, r, c)) continue;
        cell[kKind] = kInRun;
        const double dx = d.Dx(r, c);
        const double dy = d.Dy(r, c);
        const double A = c > 1 && Open(d, r, c, r, c - 1) ? v.tx[r][c - 1] / d.Dx(r, c - 1) : 0;
        const double C = c < d.ncols && Open(d, r, c, r, c + 1) ? v.tx[r][c] / d.Dx(r, c + 1) : 0;
        const double N = r > 1 && Open(d, r, c, r - 1, c)
                             ? v.ty[r - 1][c] / dy * (h0[r][c] - h0[r - 1][c]) / d.Dy(r - 1, c)
                             : 0;
        const double Sx = r < d.nrows && Open(d, r, c, r + 1, c)
                              ? v.ty[r][c] / dy * (h0[r + 1][c] - h0[r][c]) / d.Dy(r + 1, c)
                              : 0;
        const double S = v.storage[r][c];
        cell[kRight] = (-S * h[r][c] / dt - Sx + N - FixedFlux(d, v, r, c)) * dx;
        // A neighbour outside the run keeps its share of the diagonal.
        cell[kDiagonal] = -S * dx / dt - A - C;
        cell[kWest] = A;
        cell[kEast] = C;
    }
}

double SolveRun(double* records, int first, int last, double* sub, double* diag, double* sup, double* rhs) {
    const auto at = [records](int c) { return records + static_cast<std::size_t>(c) * kGwLineRecordWidth; };
    const int n = last - first + 1;
    for (int i = 0; i < n; ++i) {
        const double* cell = at(first + i);
        double A = cell[kWest];
        double C = cell[kEast];
        double right = cell[kRight];
        // A fixed head next to the run is known: its term moves to the
        // right-hand side.
        if (i == 0 && A != 0) {
            if (at(first - 1)[kKind] == kFixed) right -= A * at(first - 1)[kHead];
            A = 0;
        }
        if (i == n - 1 && C != 0) {
            if (at(last + 1)[kKind] == kFixed) right -= C * at(last + 1)[kHead];
            C = 0;
        }
        sub[i] = A;
        diag[i] = cell[kDiagonal];
        sup[i] = C;
        rhs[i] = right;
    }
    SolveTridiagonal(sub, diag, sup, rhs, n);
    double largest = 0;
    for (int i = 0; i < n; ++i) {
        double& head = at(first + i)[kHead];
        largest = std::max(largest, std::fabs(rhs[i] - head));
        head = rhs[i];
    }
    return largest;
}

// Finds the runs of columns first..last in the records of a row and solves
// them; their cells' records take the new heads.
double SolveRowRuns(const GwDomain& d, int first, int last, double* records, double* sub, double* diag, double* sup,
                    double* rhs) {
    const auto kind = [records](int c) { return records[static_cast<std::size_t>(c) * kGwLineRecordWidth + kKind]; };
    const auto zone = [records](int c) { return records[static_cast<std::size_t>(c) * kGwLineRecordWidth + kZone]; };
    double largest = 0;
    int c = first;
    while (c <= last) {
        if (kind(c) != kInRun) {
            ++c;
            continue;
        }
        int end = c;
        while (end + 1 <= last && kind(end + 1) == kInRun && (!d.zoneBarrier || zone(end) == zone(end + 1))) ++end;
        largest = std::max(largest, SolveRun(records, c, end, sub, diag, sup, rhs));
        c = end + 1;
    }
    return largest;
}

// The new heads of this process's run cells of row r.
void TakeRunHeads(const GwDomain& d, const GwLayerView& v, int r, const double* records) {
    for (int c = d.FirstColumn(r); c <= d.LastColumn(r); ++c) {
        const double* cell = records + static_cast<std::size_t>(c) * kGwLineRecordWidth;
        if (cell[kKind] == kInRun && d.Own(r, c)) v.h[r][c] = cell[kHead];
    }
}

void ClearRecords(double* records, int ncols) {
    std::fill(records, records + static_cast<std::size_t>(ncols + 2) * kGwLineRecordWidth, 0.0);
}

}  // namespace

double LinePassLayer(const GwDomain& d, const GwLayerView& v, double dt, GwLineWork& work, MPISharedRows* shared) {
    const RowShares share(d.ranges, d.firstRow, d.lastRow, d.ncols);
    const int threads = share.Count();
    work.Reserve(threads, d.ncols);
    double largest = 0;
#pragma omp parallel num_threads(threads)
    {
        const int t = omp_get_thread_num();
        double* sub = work.Row(t, 0);
        double* diag = work.Row(t, 1);
        double* sup = work.Row(t, 2);
        double* rhs = work.Row(t, 3);
        double* records = work.Row(t, 4);
        double local = 0;
#pragma omp for schedule(static, 1)
        for (int part = 0; part < share.Count(); ++part)
            for (int r = share.First(part); r <= share.Last(part); ++r) {
                if (shared != nullptr && shared->Shared(r)) continue;
                SetFixedAndIsolated(d, v, dt, r);
                ClearRecords(records, d.ncols);
                FillLineRecords(d, v, dt, r, records);
                local = std::max(local, SolveRowRuns(d, d.FirstColumn(r), d.LastColumn(r), records, sub, diag, sup, rhs));
                TakeRunHeads(d, v, r, records);
            }
#pragma omp critical(gw_line_combine)
        largest = std::max(largest, local);
    }
    if (shared == nullptr) return largest;
    // A row whose cells several processes own is solved whole by one of
    // them, so its runs are those of one process and so are the heads.
    for (int i = 0; i < shared->Count(); ++i) {
        const int r = shared->Row(i);
        SetFixedAndIsolated(d, v, dt, r);
        ClearRecords(shared->Cells(i), d.ncols);
        FillLineRecords(d, v, dt, r, shared->Cells(i));
    }
    shared->Gather();
    for (int i = 0; i < shared->Count(); ++i) {
        if (!shared->Solves(i)) continue;
        const int r = shared->Row(i);
        largest = std::max(largest, SolveRowRuns(d, d.FirstColumn(r), d.LastColumn(r), shared->Cells(i), work.Row(0, 0),
                                                 work.Row(0, 1), work.Row(0, 2), work.Row(0, 3)));
    }
    shared->GiveBack();
    for (int i = 0; i < shared->Count(); ++i) TakeRunHeads(d, v, shared->Row(i), shared->Cells(i));
    return largest;
}

GwOscillations CountLayerOscillations(const GwDomain& d, double** h, double** h0, double** h00, double limit) {
    GwOscillations result;
    std::int64_t count = 0;
    double sum = 0;
    double largest = 0;
    const RowShares share(d.ranges, d.firstRow, d.lastRow, d.ncols);
#pragma omp parallel for schedule(static, 1) num_threads(share.Count()) reduction(+ : count, sum) \
    reduction(max : largest)
    for (int part = 0; part < share.Count(); ++part)
        for (int r = share.First(part); r <= share.Last(part); ++r)
            for (int c = d.FirstColumn(r); c <= d.LastColumn(r); ++c) {
                if (!d.Active(r, c)) continue;
                const double before = h0[r][c] - h00[r][c];
                const double now = h[r][c] - h0[r][c];
                if ((before > limit && now < -limit) || (before < -limit && now > limit)) {
                    ++count;
                    sum += std::fabs(now);
                    largest = std::max(largest, std::fabs(now));
                }
            }
    result.count = count;
    result.sum = sum;
    result.max = largest;
    return result;
}

void ComputeLayerDarcyFluxes(const GwDomain& d, const GwLayerView& v) {
    const RowShares share(d.ranges, d.firstRow, d.lastRow, d.ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = 1; c <= d.ncols; ++c) {
            if (!d.Solved(r, c)) {
                v.fluxX[r][c] = 0;
                v.fluxY[r][c] = 0;
                continue;
            }
            auto flux = [&](int rn, int cn, double k, double size) {
                if (rn > d.nrows || cn > d.ncols) return 0.0;
                if (!d.InModel(rn, cn)) return d.nodata;
                if (d.Glacier(rn, cn) >= 1) return 0.0;
                return (v.h[r][c] - v.h[rn][cn]) * k / size;
            };
            v.fluxX[r][c] = flux(r, c + 1, v.kx[r][c], d.Dx(r, c));
            v.fluxY[r][c] = flux(r + 1, c, v.ky[r][c], d.Dy(r, c));
        }
    });
}

double FaceInflow(const GwDomain& d, const GwLayerView& v, int r, int c, int face, double dt) {
    const double hc = v.h[r][c];
    const double dx = d.Dx(r, c);
    const double dy = d.Dy(r, c);
    switch (face) {
        case 0:
            if (r > 1 && d.InModel(r - 1, c) && v.fluxY[r - 1][c] != d.nodata)
                return (v.h[r - 1][c] - hc) / dy * v.ty[r - 1][c] * dx * dt;
            return 0;
        case 1:
            if (c < d.ncols && d.InModel(r, c + 1) && v.fluxX[r][c] != d.nodata)
                return (v.h[r][c + 1] - hc) / dx * v.tx[r][c] * dy * dt;
            return 0;
        case 2:
            if (r < d.nrows && d.InModel(r + 1, c) && v.fluxY[r][c] != d.nodata)
                return (v.h[r + 1][c] - hc) / dy * v.ty[r][c] * dx * dt;
            return 0;
        default:
            if (c > 1 && d.InModel(r, c - 1) && v.fluxX[r][c - 1] != d.nodata)
                return (v.h[r][c - 1] - hc) / dx * v.tx[r][c - 1] * dy * dt;
            return 0;
    }
}

double FaceOutflow(const GwDomain& d, const GwLayerView& v, int r, int c, double dt) {
    double out = 0;
    for (int k = 0; k < 4; ++k) out -= std::min(0.0, FaceInflow(d, v, r, c, k, dt));
    return out;
}

double WithheldRelease(const GwDomain& d, const GwLayerView& v, double dt, double** kept, int r, int c) {
    double withheld = (1 - kept[r][c]) * FaceOutflow(d, v, r, c, dt);
    for (int k = 0; k < 4; ++k) {
        const double q = FaceInflow(d, v, r, c, k, dt);
        if (!(q > 0)) continue;
        const int rn = r + kFaceRow[k], cn = c + kFaceColumn[k];
        if (d.SolvedByItsOwner(rn, cn)) withheld -= (1 - kept[rn][cn]) * q;
    }
    return withheld;
}

namespace {

// The water (m3) a solved cell exchanges in a sub-step: over its four faces
// (N, E, S, W; positive into the cell) and whether the water passing a face
// comes in, with the layers above and below, and the fixed inflow.
struct CellFlows {
    double face[4];
    bool in[4];
    double up;
    double down;
    double fixed;
};

CellFlows FlowsOfCell(const GwDomain& d, const GwLayerView& v, double dt, int r, int c) {
    const double area = d.Dx(r, c) * d.Dy(r, c);
    CellFlows f;
    for (int k = 0; k < 4; ++k) f.face[k] = FaceInflow(d, v, r, c, k, dt);
    f.in[0] = f.face[0] != 0 && v.fluxY[r - 1][c] > 0;
    f.in[1] = f.face[1] != 0 && v.fluxX[r][c] < 0;
    f.in[2] = f.face[2] != 0 && v.fluxY[r][c] < 0;
    f.in[3] = f.face[3] != 0 && v.fluxX[r][c - 1] > 0;
    f.up = v.leakAbove != nullptr ? -v.leakAbove[r][c] * area * dt : 0.0;
    f.down = v.leakBelow != nullptr ? v.leakBelow[r][c] * area * dt : 0.0;
    // The fixed inflow is water of the cell's balance as well.
    f.fixed = FixedFlux(d, v, r, c) * area * dt;
    return f;
}

// Whether the flows take more water out of a cell than it holds at the
// sub-step's start (start): the water coming in then passes through it. in
// and out receive the water coming in and going out.
bool PassesThrough(const CellFlows& f, double start, double& in, double& out) {
    in = out = 0;
    for (const double q : {f.face[0], f.face[1], f.face[2], f.face[3], f.up, f.down, f.fixed})
        (q > 0 ? in : out) += std::fabs(q);
    return out > start;
}

// The water (m3) the solute of a solved cell is mixed in at the start of the
// sub-step: the water the cell holds by its storage law at the start head.
double StartSoluteWater(const GwDomain& d, const GwLayerView& v, int r, int c) {
    return CellSoluteWater(v, r, c, v.h0[r][c]) * d.Dx(r, c) * d.Dy(r, c);
}

// A concentration of no data (water of unknown solute, as a state file may
// hold for a cell that was not solved) takes no part in the mixing: inflow
// from such a cell brings the cell's own concentration, and the cell's own
// water of no data counts as water without solute.
double Known(double value, double nodata, double otherwise) { return value == nodata ? otherwise : value; }

// The concentrations the water coming into a cell brings over its faces (N,
// E, S, W), from below and from above, read from the given grids.
struct Inflowing {
    double face[4];
    double below;
    double above;
};
Inflowing InflowConcentrations(const GwDomain& d, int r, int c, double** lateral, double** above, double** below,
                               double own) {
    Inflowing i;
    i.face[0] = r > 1 ? Known(lateral[r - 1][c], d.nodata, own) : own;
    i.face[1] = c < d.ncols ? Known(lateral[r][c + 1], d.nodata, own) : own;
    i.face[2] = r < d.nrows ? Known(lateral[r + 1][c], d.nodata, own) : own;
    i.face[3] = c > 1 ? Known(lateral[r][c - 1], d.nodata, own) : own;
    i.above = above != nullptr ? Known(above[r][c], d.nodata, own) : own;
    i.below = below != nullptr ? Known(below[r][c], d.nodata, own) : own;
    return i;
}

// A cell below the first layer that ends the sub-step without water (its
// head at or below the layer's bottom: the flow books a deficit of water
// there) has no water to hold the solute that the water coming in brought,
// and a cell the water passed through keeps its mixture's concentration in
// whatever water it is left with, which need not hold exactly the solute
// left (its outflow's concentration was mixed from its neighbours' start
// concentrations, its inflow comes at their outflow's). The column above the
// cell settles that difference: it receives (or gives) the solute with the
// baseflow of its next sub-step, as it does the first layer's, so the
// solute is kept and the layer's concentrations stay those of its water.
void SettleWithColumn(const GwTracerView& g, int r, int c, double area, double solute) {
    if (g.column != nullptr && solute != 0) g.column[r][c] += solute / area;
}

}  // namespace

void ComputeLayerOutflowConcentrations(const GwDomain& d, const GwLayerView& v, double dt,
                                       const GwTracerView* tracers, int tracerCount) {
    const RowShares share(d.ranges, d.firstRow, d.lastRow, d.ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = d.FirstColumn(r); c <= d.LastColumn(r); ++c) {
            if (!d.Active(r, c)) continue;
            for (int t = 0; t < tracerCount; ++t)
                if (tracers[t].outflow != nullptr) tracers[t].outflow[r][c] = tracers[t].own[r][c];
            if (d.Glacier(r, c) >= 1) continue;
            const CellFlows f = FlowsOfCell(d, v, dt, r, c);
            const double start = StartSoluteWater(d, v, r, c);
            double in = 0, out = 0;
            if (!PassesThrough(f, start, in, out)) continue;
            for (int t = 0; t < tracerCount; ++t) {
                const GwTracerView& g = tracers[t];
                if (g.outflow == nullptr) continue;
                const double own = Known(g.own[r][c], d.nodata, 0.0);
                const Inflowing i = InflowConcentrations(d, r, c, g.own, g.above, g.below, own);
                double mass = start * own + std::max(0.0, f.fixed) * own;
                for (int k = 0; k < 4; ++k)
                    if (f.face[k] > 0) mass += f.face[k] * (f.in[k] ? i.face[k] : own);
                if (f.up > 0) mass += f.up * (v.leakAbove[r][c] < 0 ? i.above : own);
                if (f.down > 0) mass += f.down * (v.leakBelow[r][c] >= 0 ? i.below : own);
                g.outflow[r][c] = mass / std::max(start + in, out);
            }
        }
    });
}

void ComputeLayerBalance(const GwDomain& d, const GwLayerView& v, double dt, const GwTracerView* tracers,
                         int tracerCount) {
    const RowShares share(d.ranges, d.firstRow, d.lastRow, d.ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = d.FirstColumn(r); c <= d.LastColumn(r); ++c) {
            if (!d.Active(r, c)) continue;
            if (d.Glacier(r, c) >= 1) {
                v.balance[r][c] = 0;
                // The aquifer under a glacier is not solved: its water, and
                // the concentration of that water, stay as they were.
                for (int t = 0; t < tracerCount; ++t) {
                    tracers[t].result[r][c] = tracers[t].own[r][c];
                    if (tracers[t].exchange != nullptr) tracers[t].exchange[r][c] = 0;
                }
                continue;
            }
            const double area = d.Dx(r, c) * d.Dy(r, c);
            const double S = v.storage[r][c];
            const double hc = v.h[r][c];
            const double h0 = v.h0[r][c];
            const double u = v.top[r][c];
            // The residual of the equation the heads solved: the water the
            // cell stored (with the specific yield below the layer's top).
            const double stored =
                v.drainedStorage != nullptr
                    ? LayerWater(hc, u, S, v.drainedStorage[r][c]) - LayerWater(h0, u, S, v.drainedStorage[r][c])
                    : (hc - h0) * S;
            const CellFlows f = FlowsOfCell(d, v, dt, r, c);
            const double flows = f.face[0] + f.face[1] + f.face[2] + f.face[3] + f.up + f.down + f.fixed;
            v.balance[r][c] = (stored - flows / area) * 1000;
            // The solute is mixed in the water the cell holds by its storage
            // law: its own solute in the water at the start head, and the
            // result is the mass in the water at the new head, so what the
            // flows bring and take is all that changes the mass. A fixed head
            // is a boundary that gives or takes what the flows do not: its
            // water carries the mixed concentration.
            const double start = StartSoluteWater(d, v, r, c);
            const double water = HasFixedHead(d, v, r, c) ? start + flows : CellSoluteWater(v, r, c, hc) * area;
            double in = 0, out = 0;
            const bool through = PassesThrough(f, start, in, out);
            for (int t = 0; t < tracerCount; ++t) {
                const GwTracerView& g = tracers[t];
                const double own = Known(g.own[r][c], d.nodata, 0.0);
                const double leaving = g.outflow != nullptr ? Known(g.outflow[r][c], d.nodata, own) : own;
                const Inflowing i = InflowConcentrations(d, r, c, g.outflow != nullptr ? g.outflow : g.own,
                                                         g.aboveOutflow != nullptr ? g.aboveOutflow : g.above,
                                                         g.belowOutflow != nullptr ? g.belowOutflow : g.below, leaving);
                // With an exchange grid the mass is what the flow brought
                // in: the layer's own solute is held elsewhere.
                double mass = (g.exchange != nullptr ? 0.0 : start * own) + f.fixed * (f.fixed > 0 ? own : leaving);
                for (int k = 0; k < 4; ++k) mass += f.face[k] * (f.in[k] ? i.face[k] : leaving);
                if (g.above != nullptr) mass += f.up * (v.leakAbove[r][c] < 0 ? i.above : leaving);
                if (g.below != nullptr) mass += f.down * (v.leakBelow[r][c] >= 0 ? i.below : leaving);
                if (g.exchange != nullptr) {
                    g.exchange[r][c] = mass / area;
                    g.result[r][c] = g.own[r][c];
                } else if (through && g.outflow != nullptr) {
                    // The water passed through: the cell holds what flowed.
                    g.result[r][c] = water > 0 ? leaving : 0.0;
                    SettleWithColumn(g, r, c, area, mass - g.result[r][c] * water);
                } else {
                    g.result[r][c] = water > 0 ? mass / water : 0.0;
                    if (water <= 0) SettleWithColumn(g, r, c, area, mass);
                }
            }
        }
    });
}

}  // namespace fluvor
