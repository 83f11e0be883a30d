// The per-cell routines of overland flow: slope and main direction, and the
// flow weights of the eight neighbours. They gather the cell's numbers from
// the grids and leave the arithmetic to the kernels; no allocation per cell.
#include <algorithm>
#include <cmath>

#include "framework/process_model_support.h"
#include "framework/thread_share.h"
#include "surface/surface_routing_kernels.h"
#include "surface/surfaceroutingclass.h"
#include "tables/landuse_entry_lookup.h"
#include "tables/landuse_table_entry.h"

namespace fluvor {

namespace {

// Neighbour offsets of directions 1..8, clockwise from the row above.
constexpr int kRowOffset[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
// Read together with the row offsets: direction 2 is one row up and one column right, and its
// opposite, 6, is one row down and one column left. Opposite directions differ by 4, which the
// code below relies on; index 0 is the cell itself.
constexpr int kColumnOffset[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};

bool Diagonal(int d) { return d % 2 == 0; }

}  // namespace

bool surfaceroutingclass::UsesWaterSurface() const {
    return FlowPathMethod == 3 || FlowPathMethod == 4 || FlowPathMethod == 5;
}

// The ground plus, for the methods on the water surface, the depth of a
// neighbour of positive zone value (of the cell itself when d is 0); 0 when
// the neighbour lies outside the grid.
double surfaceroutingclass::NeighbourSurface(int r, int c, int d, bool& exists) const {
    // Callers must look at exists before using the result, since 0 could also be a real height.
    // The bounds are tested before a grid is touched.
    const int rr = r + kRowOffset[d], cc = c + kColumnOffset[d];
    exists = rr >= 1 && rr <= nrows && cc >= 1 && cc <= ncols;
    if (!exists) return 0.0;
    double depth = 0.0;
    if (UsesWaterSurface() && (d == 0 || zoneGrid[rr][cc] > 0)) depth = grids[kHead][rr][cc];
    return elevation[rr][cc] + depth;
}

// Takes the steepest of the eight gradients. When several share the maximum, that choice would
// depend on the order of directions, so the angle comes from central differences instead. The kind
// is 1 for a river cell, 2 when all eight neighbours are valid and 3 otherwise; the flow weights
// and fluxes depend on it.
void surfaceroutingclass::ComputeSlopeAndDirection(int r, int c, double& slope, double& angle, int& kind) {
    slope = 0.0;
    angle = 0.0;
    kind = 0;
    if (RiverCell(r, c)) {
        kind = 1;
        return;
    }
    bool exists = false;
    const double zc = NeighbourSurface(r, c, 0, exists);
    double surface[9] = {}, g[9] = {};
    bool valid[9] = {};
    bool interior = r > 1 && r < nrows && c > 1 && c < ncols;
    for (int d = 1; d <= 8; ++d) {
        surface[d] = NeighbourSurface(r, c, d, exists);
        valid[d] = exists && zoneGrid[r + kRowOffset[d]][c + kColumnOffset[d]] > 0;
        interior = interior && valid[d];
    }
    kind = interior ? 2 : 3;
    for (int d = 1; d <= 8; ++d)
        g[d] = valid[d] ? (zc - surface[d]) / (Diagonal(d) ? 1.414 * cellsize : cellsize) : -9999.0;
    int best = 1;
    for (int d = 2; d <= 8; ++d)
        if (g[d] > g[best]) best = d;
    // Counts the best direction itself, so 1 means a unique maximum. A level cell has eight ties.
    int ties = 0;
    for (int d = 1; d <= 8; ++d) ties += g[d] == g[best];
    slope = g[best];
    // Direction 1 is 0 degrees and each step clockwise adds 45, so direction 3 gives 90.
    angle = (best - 1) * 45.0;
    if (ties < 2) return;
    if (interior) {
        angle = AspectFromCentralDifferences(surface[1], surface[3], surface[5], surface[7], cellsize);
        return;
    }
    // A missing orthogonal neighbour is mirrored through the cell from the
    // opposite one (its ground only), else it stands at the cell's surface.
    double side[9] = {};
    for (int d = 1; d <= 7; d += 2) {
        // Pairs 1 with 5 and 3 with 7. With the cell at 10 and the only neighbour of a pair at 12,
        // the missing side becomes 8. The difference over two cells then equals the one-sided
        // gradient: (8 - 12) / 20 = -0.2 for a cell size of 10.
        const int o = d > 4 ? d - 4 : d + 4;
        if (valid[d])
            side[d] = surface[d];
        else if (valid[o])
            side[d] = 2 * zc - elevation[r + kRowOffset[o]][c + kColumnOffset[o]];
        else
            side[d] = zc;
    }
    const double e = (side[3] - side[7]) / (2 * cellsize), n = (side[1] - side[5]) / (2 * cellsize);
    // Without any valid neighbour all four sides equal the cell's surface, so this branch also
    // replaces the -9999 placeholder slope by 0.
    if (e == 0.0 && n == 0.0) {
        slope = 0.0;
        angle = 0.0;
        return;
    }
    slope = std::atan(std::sqrt(n * n + e * e)) * kSlopeRadToDeg;
    angle = AspectFromCentralDifferences(side[1], side[3], side[5], side[7], cellsize);
}

// Fills weights 1 to 8 with shares that add up to 1, or leaves them all 0 when no neighbour lies
// lower. Slot 0 of the weights counts the directions that hardly changed, slot 0 of the velocities
// holds the main direction, and ComputeCellFluxes reads both. River cells are left untouched.
void surfaceroutingclass::ComputeFlowWeights(int r, int c, int& kind, int innerStep, double slope, double angle) {
    if (kind == 1) return;
    double* weights = stacks[kWeights][r][c];
    double* velocity = stacks[kVelocity][r][c];
    double old[9];
    for (int d = 1; d <= 8; ++d) {
        // The previous weights are kept for the comparison at the end, because the array is
        // overwritten in place.
        old[d] = weights[d];
        weights[d] = 0.0;
    }
    bool exists = false;
    const double zc = NeighbourSurface(r, c, 0, exists);
    double fall[9] = {};
    bool present[9] = {};
    for (int d = 1; d <= 8; ++d) {
        const double surface = NeighbourSurface(r, c, d, exists);
        // Wider than the test for the slope: a neighbour with a zone value of 0 or below can still
        // receive water as long as it is not nodata.
        present[d] = exists && zoneGrid[r + kRowOffset[d]][c + kColumnOffset[d]] != nodata;
        fall[d] = zc - surface;
    }
    const bool spread = FlowPathMethod == 1 || FlowPathMethod == 3;
    bool done = false;
    if (slope != 0.0 && kind == 2) {
        double w[9];
        const int main = AspectWeights(angle, spread, grids[kPlanCurvature][r][c] <= 0, w);
        velocity[0] = main;
        double sum = 0.0;
        for (int d = 1; d <= 8; ++d) {
            // The angle may point partly uphill. Those shares are dropped and the rest scaled up:
            // weights 0.6 and 0.4 with the second uphill become 1 and 0.
            if (w[d] > 0 && fall[d] < 0) w[d] = 0.0;
            sum += w[d];
        }
        if (sum != 0.0) {
            for (int d = 1; d <= 8; ++d) weights[d] = w[d] / sum;
            done = true;
        } else {
            // Every direction of the angle leads uphill, so the weights come from the single falls
            // below. The changed kind goes back to the caller; passed on to ComputeCellFluxes, it
            // turns off the slope taken across two cells.
            kind = 3;
        }
    }
    if (!done) {
        int main = 0;
        double sum = 0.0;
        for (int d = 1; d <= 8; ++d) {
            // Falls of up to 1e-5 count as level, so rounding noise in the heights starts no flow.
            if (!present[d] || !(fall[d] > 1e-5)) continue;
            weights[d] = Diagonal(d) ? fall[d] / kDiagonal : fall[d];
            sum += weights[d];
            // The test for 0 is needed because weights[0] is not a direction: it still holds the
            // stable count of the previous call. On equal weights the first direction stays.
            if (main == 0 || weights[d] > weights[main]) main = d;
        }
        if (!spread) {
            for (int d = 1; d <= 8; ++d) weights[d] = 0.0;
            // In a hollow main is still 0 and the cell keeps no outflow direction.
            if (main > 0) weights[main] = 1.0;
        } else if (sum > 0) {
            for (int d = 1; d <= 8; ++d) weights[d] /= sum;
        }
        velocity[0] = main;
    }
    // The silting-up store is divided by 1000 to add it to the ground height.
    velocity[9] = siltingUpStore[r][c] / 1000 + elevation[r][c];
    // Stays 0 in inner step 0, so the shortcut in ComputeCellFluxes needs a later step in which
    // all eight weights moved by at most 0.01.
    int stable = 0;
    if (innerStep > 0)
        for (int d = 1; d <= 8; ++d) stable += std::fabs(old[d] - weights[d]) <= 0.01;
    weights[0] = stable;
}

double surfaceroutingclass::GetStricklerCoefficient(const LanduseTableEntry& entry, int cultivation, double v,
                                                    double h, double residueCover, double s, double stemDiameter) {
    CropRoughness crop{entry.GetSR_K_ST(), entry.GetSR_CropDistX(), entry.GetSR_CropDistY(), entry.GetSR_C_WR(),
                       stemDiameter, MinFlowDepthCrops, MaxErrorANL, MaxStepsANL};
    double low[3], high[3];
    entry.GetSR_rough_coeff1(low[0], low[1], low[2]);
    entry.GetSR_rough_coeff2(high[0], high[1], high[2]);
    return StricklerCoefficient(cultivation, crop, low, high, residueCover, v, h, s);
}

// Finds velocity and discharge for each direction with a weight by iterating between flow depth,
// roughness and velocity, then limits the total. It needs the weights and main direction from
// ComputeFlowWeights.
void surfaceroutingclass::ComputeCellFluxes(int r, int c, int innerStep, int fullUpdateStep, int kind) {
    double* weights = stacks[kWeights][r][c];
    double* velocity = stacks[kVelocity][r][c];
    double* q = stacks[kFluxes][r][c];
    // With eight stable weights the velocities and fluxes of the previous inner step are kept,
    // which saves the iteration. Inner step 0, the full update step and method 5 compute them
    // anew.
    const bool shortcut = weights[0] >= 8 && innerStep != 0 && innerStep != fullUpdateStep && FlowPathMethod != 5;
    if (!shortcut) {
        // The land use of the uppermost layer with a code (construction made
        // sure there is one); its date values once per cell and call.
        int layer = layers;
        while (layer > 1 && landuse[static_cast<std::size_t>(layer)][r][c] == -9999) --layer;
        const LanduseTableEntry* entry = LanduseEntryAt(landuseTable, landuse[static_cast<std::size_t>(layer)][r][c]);
        const int cultivation = entry->GetSR_cultivation();
        const double z = elevation[r][c];
        const StepDate date = StepIntervalDate();
        const double residue =
            cultivation == 1 || cultivation == 2
                ? entry->GetSR_ResidCovrgForDate(writer, date.day, date.month, date.year, layer, r, c, z)
                : 0.5;
        const double stemDiameter =
            cultivation == 2 ? entry->GetSR_StemDiameterForDate(writer, date.day, date.month, date.year, layer, r, c, z)
                             : 0.0;
        const double kSt = entry->GetSR_K_ST();
        const double h = grids[kHead][r][c];
        const double area = cellsize * cellsize;
        bool exists = false;
        const double zc = NeighbourSurface(r, c, 0, exists);
        double qLast = 0.0;
        q[0] = 0.0;
        for (int d = 1; d <= 8; ++d) {
            if (!(weights[d] > 0) || !(h > 0)) {
                velocity[d] = 0.0;
                q[d] = 0.0;
                continue;
            }
            // The iteration divides by the velocity, so a direction that had no flow needs a
            // positive start value.
            if (!(velocity[d] > 0)) {
                velocity[d] = 0.1;
                q[d] = 0.1;
            }
            const double L = Diagonal(d) ? cellsize * kDiagonal : cellsize;
            const double zt = NeighbourSurface(r, c, d, exists);
            const double D = zc - zt;
            double S = D / L;
            // When the target's surface reaches the cell's own ground, the slope is taken from the
            // opposite neighbour across this cell. With 10.4 there, 10.0 at the target and L = 10
            // it is 0.4 / 20 = 0.02.
            if (kind == 2 && zt >= z) S = (NeighbourSurface(r, c, d > 4 ? d - 4 : d + 4, exists) - zt) / (2 * L);
            const double s = S > 0 ? std::sqrt(S) : 0.0;
            const double first = 2 * area * weights[d] * D / MaxSubTimeStep;
            const double qMax = std::min(first, area * weights[d] * h / MaxSubTimeStep);
            qLast = first;
            if (FlowPathMethod == 5) {
                // Method 5 uses a fixed coefficient of 10 and no iteration. The cap keeps the
                // water from crossing more than a twentieth of L in the shortest step.
                const double v = std::min(L / (20 * MinSubTimeStep), 10 * std::pow(h, 0.66667) * s);
                velocity[d] = v;
                q[d] = v * L * h;
                q[0] += q[d];
                continue;
            }
            double cur = velocity[d], prev = cur, k = kSt, y = 0.0, vm = cur;
            auto iterate = [&](double factor) {
                // prev and cur start equal, so j == 0 forces the first pass. Each pass takes the
                // mean of the last two velocities, which damps swings, derives the depth that
                // carries qMax, and from it a new roughness and velocity. MaxStepsVelocity ends a
                // search that does not settle.
                for (int j = 0; (j == 0 || std::fabs(prev - cur) > MaxErrorVelocity) && j < MaxStepsVelocity; ++j) {
                    vm = (cur + prev) / 2;
                    y = qMax / vm / L * factor;
                    k = GetStricklerCoefficient(*entry, cultivation, vm, y, residue, s, stemDiameter);
                    prev = cur;
                    cur = std::pow(y, 0.66667) * k * s;
                }
            };
            iterate(1.0);
            double F = 1.0, flowDepth = y;
            // In rills the same discharge runs in 1/F of the width, so the depth there is F times
            // larger. flowDepth keeps the depth in the rill and y becomes the mean over the full
            // width again: with F = 2, a rill depth of 0.02 is a mean of 0.01.
            if (ConcentrationFactor > 1 && RillsForm(k, kSt, y, s, grids[kCriticalShear][r][c])) {
                F = ConcentrationFactor;
                prev = cur;
                iterate(F);
                flowDepth = y;
                y = flowDepth / F;
            }
            // The cell holds less water than the iterated depth asks for. The depth is then fixed
            // by the water present, and only velocity and roughness are iterated.
            if (h < y) {
                flowDepth = h * F;
                k = GetStricklerCoefficient(*entry, cultivation, cur, flowDepth, residue, s, stemDiameter);
                for (int j = 0; j < MaxStepsVelocity; ++j) {
                    prev = cur;
                    cur = std::pow(flowDepth, 0.66667) * k * s;
                    k = GetStricklerCoefficient(*entry, cultivation, cur, flowDepth, residue, s, stemDiameter);
                    if (std::fabs(prev - cur) <= MaxErrorVelocity) break;
                }
            }
            if (flowDepth < 1e-4) {
                velocity[d] = 0.0;
                q[d] = 0.0;
            } else {
                velocity[d] = cur;
                // Dividing by F turns the rill depth back into the mean depth over the width L.
                q[d] = cur * L * flowDepth / F;
            }
            q[0] += q[d];
        }
        // The cell cannot send more than it holds within the longest step.
        if (FlowPathMethod != 5 && q[0] > 0) {
            const double f = std::min(qLast, area * h / MaxSubTimeStep) / q[0];
            if (f < 1) {
                q[0] = 0.0;
                for (int d = 1; d <= 8; ++d) {
                    if (q[d] > 0) q[d] *= f;
                    q[0] += q[d];
                }
            }
        }
    }
    const int main = static_cast<int>(velocity[0]);
    // From here on slot 0 is the discharge in the main direction, no longer the sum; the sum
    // remains only where there is no main direction.
    if (main > 0) q[0] = q[main];
}

double surfaceroutingclass::GetStableTimeStep() {
    // Returned unchanged when no cell limits the step, so the caller must apply its own upper
    // limit.
    double step = 1e36;
    // The smallest step is the same whichever thread finds it.
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
#pragma omp parallel for schedule(static, 1) num_threads(share.Count()) reduction(min : step)
    for (int part = 0; part < share.Count(); ++part)
        for (int r = share.First(part); r <= share.Last(part); ++r)
            for (int c = 1; c <= ncols; ++c) {
                if (!OwnCell(r, c)) continue;
                const double* velocity = stacks[kVelocity][r][c];
                // Velocities can be negative here, hence the absolute values. A cell size of 10
                // and a velocity of -0.5 allow a step of 20; values up to 1e-6 are left out, as
                // they would divide by nearly 0.
                if (FlowPathMethod == 6) {
                    for (int d = 1; d <= 8; ++d)
                        if (std::fabs(velocity[d]) > 1e-6) step = std::min(step, std::fabs(cellsize / velocity[d]));
                } else {
                    step = CellStableStep(stacks[kWeights][r][c], velocity, cellsize, step);
                }
            }
    return step;
}

// Each cell collects its inflow from its neighbours' fluxes and writes only to its own place in
// the tracer grids, so cells do not add into one another. The neighbours' fluxes must be complete
// before the call.
void surfaceroutingclass::ComputeCellInOutflow(int r, int c, double dt, double& qIn, double& qOut) {
    qIn = 0.0;
    qOut = 0.0;
    for (int t = 1; t <= tracerCount; ++t) tracerGrids[static_cast<std::size_t>(t)].fluxGrid[r][c] = 0.0;
    for (int d = 1; d <= 8; ++d) {
        const int rr = r + kRowOffset[d], cc = c + kColumnOffset[d];
        if (rr < 1 || rr > nrows || cc < 1 || cc > ncols || zoneGrid[rr][cc] == nodata) continue;
        // The neighbour's discharge in the direction back to this cell, as
        // far as the neighbour can send it in this inner step.
        double q = stacks[kFluxes][rr][cc][d > 4 ? d - 4 : d + 4];
        if (!(q > 0)) continue;
        if (outflowShare != nullptr) q *= outflowShare[rr][cc];
        qIn += q;
        for (int t = 1; t <= tracerCount; ++t)
            tracerGrids[static_cast<std::size_t>(t)].fluxGrid[r][c] +=
                tracerGrids[static_cast<std::size_t>(t)].concentrationGrid[rr][cc] * q;
    }
    qIn *= dt;
    const double* fluxes = stacks[kFluxes][r][c];
    // Summed from direction 1, because slot 0 of the fluxes is not the total.
    for (int d = 1; d <= 8; ++d)
        if (fluxes[d] > 0) qOut += fluxes[d];
    qOut *= dt;
    // Tracer inflow was summed as concentration times discharge. A neighbour sending 0.2 at
    // concentration 5 over dt = 10 gives qIn = 2 and a tracer flux of 10000.
    for (int t = 1; t <= tracerCount; ++t) tracerGrids[static_cast<std::size_t>(t)].fluxGrid[r][c] *= dt * 1000;
}

}  // namespace fluvor
