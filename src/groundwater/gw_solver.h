// The numerics of the groundwater layers as plain functions: the face
// transmissivities, the leakage between layers, the in-place over-relaxed
// Gauss-Seidel sweep, the line-implicit pass (Thomas algorithm per run of a
// row), oscillations, Darcy fluxes and the cell balance. They work on the
// grids of one layer described by GwLayerView over the cells GwDomain says
// this process solves; the model binds its grids into these views, the tests
// bind small grids of their own.
//
// Rows are 1..nrows and columns 1..ncols; the own rows firstRow..lastRow are
// written, their neighbour rows (the halo) are read when they exist.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/row_column_range.h"

namespace fluvor {

class MPISharedRows;

struct GwDomain {
    int nrows = 0;
    int ncols = 0;
    int firstRow = 1;
    int lastRow = 0;
    // Per row the valid columns; none: every column.
    const RowColumnRange* ranges = nullptr;
    double nodata = -9999;
    // The zone grid: a cell with a no-data zone is outside the model.
    double** zone = nullptr;
    // "MPIRegions"; none: every cell belongs to this process.
    double** regions = nullptr;
    int process = 0;
    // Glaciated share of the cell (clamped to 0..1); none: no glacier.
    double** glacier = nullptr;
    // Cell sizes per cell; none: the uniform cell size.
    double** cellSizeX = nullptr;
    double** cellSizeY = nullptr;
    double cellsize = 1;
    // No lateral flow between cells of different zones.
    bool zoneBarrier = false;

    int FirstColumn(int r) const { return ranges ? ranges[r].firstColumn : 1; }
    int LastColumn(int r) const { return ranges ? ranges[r].lastColumn : ncols; }
    bool InModel(int r, int c) const { return zone[r][c] != nodata; }
    bool Own(int r, int c) const { return regions == nullptr || static_cast<int>(regions[r][c]) == process; }
    bool Active(int r, int c) const { return InModel(r, c) && Own(r, c); }
    double Glacier(int r, int c) const {
        if (glacier == nullptr) return 0;
        const double g = glacier[r][c];
        return g > 1 ? 1 : (g > 0 ? g : 0);
    }
    bool Solved(int r, int c) const { return Active(r, c) && Glacier(r, c) < 1; }
    // Solved by this process or by the one that owns it.
    bool SolvedByItsOwner(int r, int c) const { return InModel(r, c) && Glacier(r, c) < 1; }
    double Dx(int r, int c) const { return cellSizeX ? cellSizeX[r][c] : cellsize; }
    double Dy(int r, int c) const { return cellSizeY ? cellSizeY[r][c] : cellsize; }
    // Whether water may pass between the cell and a neighbour in the grid.
    bool SameZoneOrOpen(int r, int c, int rn, int cn) const { return !zoneBarrier || zone[r][c] == zone[rn][cn]; }
};

struct GwLayerView {
    double** h = nullptr;    // heads (the iterate), m
    double** h0 = nullptr;   // heads at the start of the sub-step
    double** h00 = nullptr;  // heads at the start of the previous sub-step
    double** hp = nullptr;   // head before the cell's last update
    double** thickness = nullptr;
    double** top = nullptr;
    double** kx = nullptr;
    double** ky = nullptr;
    double** storage = nullptr;
    // The specific yield of a cell whose head stands below the layer's top;
    // none: the layer stores with its own coefficient at every head.
    double** drainedStorage = nullptr;
    double** fixedHead = nullptr;  // no-data: free cell
    double** fixedFlux = nullptr;  // specific inflow m/s, no-data: none
    double** tx = nullptr;         // towards the next column, m2/s
    double** ty = nullptr;         // towards the next row, m2/s
    double** leakBelow = nullptr;  // from the layer below into this one, m/s; none for the last layer
    double** leakAbove = nullptr;  // from this layer into the one above; none for layer 1
    double** fluxX = nullptr;
    double** fluxY = nullptr;
    double** balance = nullptr;
    // Frozen depth (m) that thins the layer (layer 1 only), scaled.
    double** frozen = nullptr;
    double frozenScaling = 1;
};

inline bool HasFixedHead(const GwDomain& d, const GwLayerView& v, int r, int c) {
    return v.fixedHead != nullptr && v.fixedHead[r][c] != d.nodata;
}

// The thickness through which a cell conducts: below the top (+ 1 cm) the
// saturated part, measured from the (frost-reduced) bottom; above, the
// whole layer.
inline double EffectiveThickness(double head, double top, double thickness, double reducedThickness) {
    return head <= top + 0.01 ? (head - top) + reducedThickness : thickness;
}

// The water a cell of a layer holds per unit area, relative to the layer's
// top u: below it the layer drains and fills its pores with the specific
// yield (layer 1's coefficient), above it only its own elastic coefficient
// acts. The water is a function of the head alone, so a head that crosses the
// top books each part with its own coefficient.
inline double LayerWater(double head, double top, double elastic, double drained) {
    return (head < top ? drained : elastic) * (head - top);
}
// The water (m3 per m2) that holds a layer cell's solute at a head: the
// layer's pores below its top filled as the layer drains them, and above the
// top what the elastic coefficient stores (LayerWater from the top). Its
// change between two heads is the water the cell stored, so mixing the solute
// into it keeps the mass; none once the head falls below the layer's bottom.
inline double SoluteWater(double head, double top, double thickness, double elastic, double drained) {
    const double water = drained * thickness + LayerWater(head, top, elastic, drained);
    return water > 0 ? water : 0.0;
}

// Harmonic mean of two cell transmissivities; 0 when both are 0.
inline double HarmonicTransmissivity(double t1, double t2) { return t1 + t2 > 0 ? 2 * t1 * t2 / (t1 + t2) : 0; }

// Leakage from the lower layer into the upper one (m/s) for the upper head
// hu, the lower head hd, the top of the lower layer and the leakage
// coefficient; the head difference counts at most 1 m either way.
inline double LeakageRate(double hu, double hd, double topBelow, double kolmation) {
    double d;
    if (hu < hd || topBelow <= hd) {
        d = hd - hu;
    } else {
        d = topBelow - hu;
        if (d > 0) return 0;
    }
    if (d > 1) d = 1;
    if (d < -1) d = -1;
    return d * kolmation;
}

// One cell of the time-weighted (alpha) finite-volume step: the new head from
// the neighbour heads (already weighted), the four face conductances, the
// start head, the storage coefficient, the net vertical and fixed inflow
// (m/s), the cell area and dt.
struct GwCellInput {
    double hN, hE, hS, hW;
    double cN, cE, cS, cW;
    double h0;
    double storage;
    double inflow;
    double area;
    double dt;
    double alpha;
};
inline double CellHead(const GwCellInput& in) {
    const double C = in.cN + in.cE + in.cS + in.cW;
    const double numerator = in.cN * in.hN + in.cE * in.hE + in.cS * in.hS + in.cW * in.hW -
                             in.h0 * (1 - in.alpha) * C + (in.storage / in.dt * in.h0 + in.inflow) * in.area;
    return numerator / (in.storage * in.area / in.dt + C * in.alpha);
}

// The same cell for a layer whose storage changes its coefficient at the
// top u: the equation holds the water below u with drained and above it with
// in.storage (the elastic coefficient); the new head lies on the side whose
// linear equation puts it there.
inline double CellHeadAcrossTop(const GwCellInput& in, double top, double drained) {
    const double C = in.cN + in.cE + in.cS + in.cW;
    const double startSide = in.h0 < top ? drained : in.storage;
    GwCellInput same = in;
    same.storage = startSide;
    const double h = CellHead(same);
    if ((in.h0 < top) == (h < top) || drained == in.storage) return h;
    // Crossed: the water of the start up (down) to the top, the rest with the
    // other side's coefficient.
    const double other = in.h0 < top ? in.storage : drained;
    const double rest = in.cN * in.hN + in.cE * in.hE + in.cS * in.hS + in.cW * in.hW - in.h0 * (1 - in.alpha) * C +
                        in.inflow * in.area;
    const double denominator = other * in.area / in.dt + C * in.alpha;
    // Without pores below the top and without neighbours the head cannot
    // leave the top: what the cell still lacks stays in its balance.
    if (!(denominator > 0)) return top;
    const double crossed = (rest + (other * top + startSide * (in.h0 - top)) * in.area / in.dt) / denominator;
    return (crossed < top) == (in.h0 < top) ? top : crossed;
}

// The adaptive over-relaxation of a change d of a cell whose head is h and
// was hp before its last update: the factor d / (h - hp) + 1, capped at 2, 1
// when not positive or when the head did not move. Returns the relaxed change
// and sets factor.
inline double AdaptiveRelaxation(double d, double h, double hp, double& factor) {
    factor = 1;
    if (h != hp) factor = d / (h - hp) + 1;
    if (factor > 0) {
        if (factor <= 2) return d * factor;
        factor = 2;
        return 2 * d;
    }
    factor = 1;
    return d;
}

// Solves the tridiagonal system sub[i] x[i-1] + diag[i] x[i] + sup[i] x[i+1]
// = rhs[i], i = 0..n-1, by forward elimination and back substitution; the
// solution replaces rhs, sup is overwritten.
void SolveTridiagonal(const double* sub, const double* diag, double* sup, double* rhs, int n);

void ComputeLayerTransmissivities(const GwDomain& d, const GwLayerView& v);
// Leakage between an upper and a lower layer into leak (own rows).
void ComputeLayerLeakage(const GwDomain& d, const GwLayerView& upper, const GwLayerView& lower, double** kolmation,
                         double** leak);

struct GwSweepSettings {
    double alpha = 1;
    double omega = 1;
    bool adaptive = false;
    double dt = 0;
};
struct GwSweepResult {
    double maxChange = 0;
    double factorSum = 0;
    long factorCount = 0;
};
// The cells are swept in two colours, first those whose row and column add
// up to an even number, then the others. A cell's four neighbours are all of
// the other colour, so within a colour no update reads another: the heads
// are the same for every number of threads and for every split of the rows
// among processes, as long as each process sees its neighbours' new heads of
// the first colour before it sweeps the second. betweenColours (when given)
// brings them; every process calls it once per sweep.
GwSweepResult SorSweepLayer(const GwDomain& d, const GwLayerView& v, const GwSweepSettings& s,
                            const std::function<void()>& betweenColours = {});

// Values a cell of a row carries into the line pass's solve of the row.
constexpr int kGwLineRecordWidth = 7;

// Scratch rows of the line pass per thread: the four rows of the tridiagonal
// solve and the records of a row's cells, kept between passes.
struct GwLineWork {
    std::vector<double> cells;
    int rowLength = 0;
    void Reserve(int threads, int ncols);
    double* Row(int thread, int k) {
        return cells.data() + (static_cast<long>(thread) * (4 + kGwLineRecordWidth) + k) * rowLength;
    }
};
// One line-implicit pass over the layer. A row whose cells several processes
// own (shared, when given) is solved whole by one of them; every process of
// the run then calls the pass together.
double LinePassLayer(const GwDomain& d, const GwLayerView& v, double dt, GwLineWork& work,
                     MPISharedRows* shared = nullptr);

struct GwOscillations {
    std::int64_t count = 0;
    double sum = 0;
    double max = 0;
};
GwOscillations CountLayerOscillations(const GwDomain& d, double** h, double** h0, double** h00, double limit);

void ComputeLayerDarcyFluxes(const GwDomain& d, const GwLayerView& v);

// The solute water of a cell of the layer at a head (m3 per m2): the layer
// drains with its specific yield where it has one, else with its own
// coefficient.
inline double CellSoluteWater(const GwLayerView& v, int r, int c, double head) {
    const double S = v.storage[r][c];
    return SoluteWater(head, v.top[r][c], v.thickness[r][c], S,
                       v.drainedStorage != nullptr ? v.drainedStorage[r][c] : S);
}

// The faces of a cell: 0 north (row - 1), 1 east, 2 south, 3 west.
constexpr int kFaceRow[4] = {-1, 0, 1, 0};
constexpr int kFaceColumn[4] = {0, 1, 0, -1};
// The water (m3) the solved heads move into cell (r, c) over its face in a
// sub-step of dt (negative: out of the cell); 0 where no water passes.
double FaceInflow(const GwDomain& d, const GwLayerView& v, int r, int c, int face, double dt);
// The water (m3) the cell lets out over its faces in the sub-step.
double FaceOutflow(const GwDomain& d, const GwLayerView& v, int r, int c, double dt);
// When each solved cell sends on over its faces only the share kept[r][c]
// of what the heads let out (1: all of it), the water (m3) cell (r, c)
// releases less in the sub-step: what it keeps of its own outflow, less
// what its neighbours no longer send it. Every cell counts what passes a
// face from its own side, so on a grid of equal cells what one keeps its
// neighbours miss to the last bit.
double WithheldRelease(const GwDomain& d, const GwLayerView& v, double dt, double** kept, int r, int c);

// Tracer concentrations of one tracer around a layer: this layer's, the
// layers' above and below (none at the stack's ends), and the grid that
// receives the mixed concentration. A layer whose solute others hold (the
// first, held by the soil columns) has an exchange grid: it receives the
// solute the step's flow brought into each cell (concentration x m3 per m2
// of the cell), and the result is the layer's own concentration unchanged.
//
// The water leaving a cell carries the concentration of its outflow grid
// (ComputeLayerOutflowConcentrations; none: the cell's own), and the water
// leaving the layers above and below that of theirs (aboveOutflow,
// belowOutflow; none: above, below).
struct GwTracerView {
    double** own = nullptr;
    double** above = nullptr;
    double** below = nullptr;
    double** result = nullptr;
    double** exchange = nullptr;
    double** outflow = nullptr;
    double** aboveOutflow = nullptr;
    double** belowOutflow = nullptr;
    // Below the first layer: the exchange grid of the soil columns above,
    // which settles the solute a cell's water cannot hold (none: kept out
    // of the balance).
    double** column = nullptr;
};
// The concentration the water leaving each solved cell of the layer carries
// in the sub-step, into the tracers' outflow grids (own rows). A cell lets
// out its own concentration while it holds at least the water its flows take
// out. Where they take more (the cell nearly empties, or the heads' flows
// move many times its water), the water coming in passes through it: what
// leaves carries the mixture of the cell's solute and the inflows' (at their
// concentrations at the sub-step's start), and where more water leaves than
// the cell held and received, that mixture spread over all of it. An
// explicit mixing with the cell's own concentration would take out more
// solute than the cell holds and swing without bound.
void ComputeLayerOutflowConcentrations(const GwDomain& d, const GwLayerView& v, double dt,
                                       const GwTracerView* tracers, int tracerCount);
// The balance residual (mm) of every solved cell and the new tracer
// concentrations of the mixed water: in a cell that keeps what its flows do
// not take out, the solute it kept and the solute the inflows brought in the
// water at its new head; in a cell the water passes through, the
// concentration of its outflow.
void ComputeLayerBalance(const GwDomain& d, const GwLayerView& v, double dt, const GwTracerView* tracers,
                         int tracerCount);

}  // namespace fluvor
