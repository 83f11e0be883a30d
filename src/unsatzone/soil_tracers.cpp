// Tracers in the soil model: their column stacks and grids, the surface load
// of every column, the column kernel after each inner step, the solute of the
// cells' runoff in the flow-time queues of their sub-basins and the tracer rows
// of the sub-basin runoff the routing reads.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "framework/flow_time_queue.h"
#include "framework/grid_table.h"
#include "framework/thread_share.h"
#include "framework/tracer_settings.h"
#include "framework/zone_sum_blocks.h"
#include "gridio/row_exchange.h"
#include "tables/soil_table_entry.h"
#include "unsatzone/column_inner_step.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

double AddSurfaceInput(const SoluteTracer& tracer, double load, double water, double concentration, bool ponding,
                       double pondBefore) {
    if (!tracer.evaporating) return load + water * concentration;
    if (!ponding) return concentration;
    const double volume = pondBefore + water;
    return volume == 0 ? 0 : (pondBefore * load + water * concentration) / volume;
}

double TakeDirectRunoffSolute(const SoluteTracer& tracer, double& load, double runoff, double surfaceWater) {
    if (!(runoff > 0)) return 0;
    if (tracer.evaporating) return load * runoff;
    const double share = surfaceWater > 0 ? load * std::min(1.0, runoff / surfaceWater) : 0;
    const double taken = std::max(0.0, std::min(share, tracer.maxConc * runoff));
    load -= taken;
    return taken;
}

namespace {

// Below this water content the top layer's concentration is not defined.
constexpr double kDryTopLayer = 0.0001;
constexpr double kEmptyTopLayerConcentration = 99999;
// A layer this dry has no concentration in the control-point rows.
constexpr double kDryPointLayer = 1e-5;
constexpr double kEmptyPointLayerConcentration = 1e9;
constexpr long kPointBufferBytes = 2097152;
constexpr int kTracerPointFileError = 65;

std::string TracerFileName(const TracerSpec& spec, const std::string& model, const std::string& extension) {
    char text[2401];
    std::snprintf(text, sizeof text, "%s%.3s%.5s.%s", spec.path.c_str(), spec.name.c_str(), model.c_str(),
                  extension.c_str());
    return text;
}

std::string Numbered(const char* format, int k, const std::string& text = "") {
    char name[256];
    std::snprintf(name, sizeof name, format, k, text.c_str());
    return name;
}

// The work of one thread's cell: the tracer columns of the cell, the kernel's
// work arrays and the solute of the sub-step's runoff. Sized on first use
// and reused for every cell the thread computes.
struct CellTracers {
    int tracers = -1, layers = -1;
    std::vector<double*> state, start;
    std::vector<double> startValues;
    std::vector<SoluteTracer> kernel;
    std::vector<double> interflow, toGroundwater, exfiltrated, groundwater, exchange;
    std::vector<double> V, frac, qiS, qdS, exfS, qS, passing, mix;
    std::vector<double> direct, inter, base;
    std::vector<double> river;
    // The column's water and pond at the start of the inner step: what the
    // solute of a layer was mixed with before roots, evaporation and
    // drainage took theirs.
    std::vector<double> thetaStart;
    double pondBefore = 0;
    // Water (mm per inner step) the solute of the water input comes with
    // beyond the input the column itself takes: under layered snow, the
    // water input as the models above gave it out less what the layers took.
    double emittedBeyondInput = 0;
    // Water (mm per inner step) the column takes back from the land in this
    // sub-step, and per tracer the solute it brings (the solute on the land
    // and, with the silting-up model, what its water input brings beyond
    // the input's concentration).
    double landWater = 0;
    std::vector<double> landSolute;

    void Prepare(int T, int N) {
        if (T == tracers && N == layers) return;
        tracers = T, layers = N;
        const auto t = static_cast<std::size_t>(T), n = static_cast<std::size_t>(N) + 2;
        state.assign(t, nullptr);
        start.assign(t, nullptr);
        startValues.assign(t * n, 0.0);
        for (std::size_t i = 0; i < t; ++i) start[i] = startValues.data() + i * n;
        kernel.assign(t, SoluteTracer{});
        for (auto* v : {&interflow, &toGroundwater, &exfiltrated, &groundwater, &exchange, &direct, &inter, &base,
                        &landSolute})
            v->assign(t, 0.0);
        for (auto* v : {&V, &frac, &qiS, &qdS, &exfS, &qS, &passing, &mix}) v->assign(n, 0.0);
        river.assign(n * t + t, 0.0);
        thetaStart.assign(n, 0.0);
    }
};

thread_local CellTracers cellTracers;

// The cell whose tracers the kernel moves, for the floating-point-error
// report of its flux terms.
struct FpeReportCell {
    teilmodellklasse* model;
    int row, column;
};

void ReportSoluteFluxes(void* context, double inTop, double outBottom, double inRiver, int layer, int tracer) {
    const auto* cell = static_cast<const FpeReportCell*>(context);
    // Only a flagged or a reported error has anything to write or clear:
    // the report's lock is not taken for every layer.
    if (cell->model->fpeState == 0) return;
    cell->model->ReportFpe(cell->row, cell->column, layer, tracer + 1, inTop, outBottom, inRiver, 0, 0);
}

}  // namespace

void unsatzonmodellklasse::MakeSoilTracers(StatisticsRegistryEntry* registry, int capacity) {
    const int n = tracerCount;
    const std::size_t m = static_cast<std::size_t>(subbasinCount);
    soilTracers.clear();
    soilTracers.resize(static_cast<std::size_t>(n) + 1);
    // Sized once: the registry keeps pointers into these records.
    tracerGridSets.clear();
    tracerGridSets.resize(static_cast<std::size_t>(n) + 1);
    previousQDd.assign(m + 1, 0.0);
    previousQIi.assign(m + 1, 0.0);
    const double subStepDays = timeInterval / std::max(1, subSteps) / 60.0 / 24.0;
    if (groundwaterModelOn) aquiferThickness = (*gridTable)[GetGridIndex("aquifer_thickness_1")].grid;

    for (int k = 1; k <= n; ++k) {
        const TracerSpec& spec = tracerSettings[k];
        SoilTracer& t = soilTracers[static_cast<std::size_t>(k)];
        TracerGrids& g = tracerGridSets[static_cast<std::size_t>(k)];
        t.kernel.evaporating = spec.evaporating != 0;
        // A tracer without a largest concentration is not limited.
        t.kernel.maxConc = spec.maxConc > 0 ? spec.maxConc : std::numeric_limits<double>::infinity();
        t.kernel.radioactive = spec.radioactive != 0 && spec.halfTime > 0;
        // Half of it left after one half time, exactly: a mean life rounded
        // to ten digits would leave 0.50000000005.
        t.kernel.decayFactor = t.kernel.radioactive ? std::pow(0.5, subStepDays / spec.halfTime) : 1.0;
        t.soilIni = spec.soilIni;
        t.groundwaterIni = spec.gwIni;

        char caption[300];
        std::snprintf(caption, sizeof caption, "tracer concentration for tracer %d (%s) ", k, spec.name.c_str());
        t.statistic.Open(*this, timeInterval, TracerFileName(spec, name, spec.statExt), spec.statCode, caption, name,
                         99, registry, capacity);

        const std::string prefix = Numbered("concflux_tracer_%1d_", k);
        t.input = (*gridTable)[GetOneOfFourGrids(prefix + "interception_model", prefix + "snow_model",
                                                 prefix + "irrigation", prefix + "input")]
                      .grid;
        if (groundwaterModelOn) {
            t.groundwater = (*gridTable)[GetGridIndex(Numbered("concstor_tracer_%d_layer_1_%s", k, "groundwater_flow"))]
                                .grid;
            t.groundwaterExchange =
                (*gridTable)[GetGridIndex(Numbered("soluteexchange_tracer_%d_layer_1_%s", k, "groundwater_flow"))].grid;
        }
        // The solute of the silting-up model's runoff. A scan of all names:
        // the table's first scan stops at the first entry without a file
        // name, before the silting-up model's grids, and that runoff would
        // run off without its solute.
        if (const int silt = FindNamedGrid(Numbered("concflux_tracer_%d_SiltingUpModel", k)); silt > 0)
            t.siltingUp = (*gridTable)[silt].grid;
        // The silting-up model hands its water input over with the solute of
        // the water that stood on the land.
        if (siltingUpGrid && !siltingUpIsSurfaceStorage && !t.kernel.evaporating &&
            FindNamedGrid(Numbered("concstor_tracer_%d_SiltingUpModel", k)) > 0)
            MakeWorkGrid(g.landSoluteBeyondInput, 0.0, nodata);

        // The top layer's concentration shares the stack's registry entry.
        MakeWorkGrid(g.top, 0.0, nodata);
        const std::string stackFile = TracerFileName(spec, name, spec.gridExt);
        const std::string stackName = Numbered("concstor_tracer_%d_%s", k, name);
        g.stack.grid = g.top.grid;
        // Until the stack is registered its entry holds the top grid, which
        // the top entry releases: a failed read must not release it twice.
        struct Unshare {
            OwnedGrid& stack;
            ~Unshare() { stack.grid = nullptr; }
        } unshare{g.stack};
        if (readgrid == 1) {
            ReadStack(g.stack, stackFile, stackName, spec.gridCode);
        } else {
            MakeStack(g.stack, nullptr, stackFile, stackName, spec.gridCode);
            for (int r = firstOwnRow; r <= lastOwnRow; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    double* s = g.stack.stack[r][c];
                    if (!OwnCell(r, c)) {
                        std::fill(s, s + layerCount + 1, nodata);
                        continue;
                    }
                    const SoilTableEntry& soil = SoilOf(r, c);
                    const int table = static_cast<int>(groundwaterLevel.grid[r][c]);
                    s[0] = 0;
                    for (int l = 1; l <= layerCount; ++l) {
                        const double conc = l < table ? t.soilIni : t.groundwaterIni;
                        s[l] = t.kernel.evaporating
                                   ? conc
                                   : conc * theta.stack[r][c][l] * 1000 * soil.thickness[static_cast<std::size_t>(l)];
                    }
                }
        }
        MakeGrid(g.direct, 0.0, nodata, "", Numbered("_CONC_QD_%i_", k), 0);
        MakeGrid(g.interflowConc, 0.0, nodata, "", Numbered("_CONC_QI_%i_", k), 0);
        MakeWorkGrid(g.baseflowSolute, 0.0, nodata);

        if (OwnsControlCell()) {
            t.pointFile = TracerFileName(spec, "point", spec.statExt);
            std::string header = "YY\tMM\tDD\tHH\t" + spec.name + "[" + std::to_string(controlRow) + "][" +
                                 std::to_string(controlColumn) + "]";
            for (int l = 1; l <= layerCount; ++l) header += "[" + std::to_string(l) + "]\t";
            std::FILE* file = std::fopen(t.pointFile.c_str(), "w");
            const bool written = file != nullptr && std::fputs((header + "\n").c_str(), file) >= 0;
            if (file == nullptr || std::fclose(file) != 0 || !written) {
                WriteEntry("FATAL: error opening tracer concentration file ", t.pointFile, "[end-entry]");
                throw kTracerPointFileError;
            }
            t.pointCapacity = std::max(1L, kPointBufferBytes / (8L * layerCount + 40));
        }
        t.baseflowSums.assign(m + 1, ExactZoneSum{});
        t.baseflowNetSums.assign(m + 1, ExactZoneSum{});
        t.directSums.assign(m + 1, {});
        t.interflowSums.assign(m + 1, {});
        for (std::size_t s = 1; s <= m; ++s) {
            t.directSums[s].assign(static_cast<std::size_t>(maxzeit[s]) + 1, ExactZoneSum{});
            t.interflowSums[s].assign(static_cast<std::size_t>(maxzeit[s]) + 1, ExactZoneSum{});
        }

        // The concentration of every cell's groundwater layer starts the
        // groundwater model's grid (unless that model continues its own from
        // a state: derived from the column's solute and water again it could
        // differ in the last digit) and the baseflow's sub-basin mix; the top
        // grid starts from the top layer.
        std::vector<ExactZoneSum> sums(m + 1);
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) {
                if (!OwnCell(r, c)) continue;
                const int l = std::clamp(static_cast<int>(groundwaterLevel.grid[r][c]), 1, layerCount);
                double conc = g.stack.stack[r][c][l];
                if (!t.kernel.evaporating) {
                    const double water =
                        theta.stack[r][c][l] * 1000 * SoilOf(r, c).thickness[static_cast<std::size_t>(l)];
                    conc = water > 0 ? conc / water : 0;
                }
                if (spec.maxConc > 0 && conc > spec.maxConc) conc = spec.maxConc;
                // The top grid as every step leaves it, so that a run
                // continued from a state starts from what the run in one
                // piece had there (the wells' water carries it).
                g.top.grid[r][c] = TopLayerConcentration(k, r, c);
                if (t.groundwater && !groundwaterConcentrationRead) t.groundwater[r][c] = conc;
                const double bf = baseflow.grid ? baseflow.grid[r][c] : 0;
                if (bf <= 0) continue;
                const double a = relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
                ExactZoneSum& z = sums[static_cast<std::size_t>(zoneIndex[static_cast<int>(subbasinGrid[r][c])])];
                z.value.Add(bf * a * conc), z.area.Add(bf * a);
            }
        for (std::size_t s = 1; s <= m; ++s)
            QBb[static_cast<std::size_t>(k)][s] =
                sums[s].area.Value() > 0 ? sums[s].value.Value() / sums[s].area.Value() : 0;
    }
}

void unsatzonmodellklasse::BindLandSolute() {
    for (int k = 1; k <= tracerCount && static_cast<std::size_t>(k) < soilTracers.size(); ++k)
        // The silting-up model's store when it runs, else the surface
        // routing's own grid of that name (registered after the store of a
        // silting-up model that is off).
        if (const int land = FindNamedGrid(Numbered("concstor_tracer_%d_SiltingUpModel", k), true); land > 0)
            soilTracers[static_cast<std::size_t>(k)].land = (*gridTable)[land].grid;
}

void unsatzonmodellklasse::KeepLandSoluteOfStep() {
    for (int k = 1; k <= tracerCount && static_cast<std::size_t>(k) < soilTracers.size(); ++k) {
        const SoilTracer& t = soilTracers[static_cast<std::size_t>(k)];
        double** beyond = tracerGridSets[static_cast<std::size_t>(k)].landSoluteBeyondInput.grid;
        if (!beyond || !t.land || !waterInput) continue;
        // The silting-up model's store holds the solute of the water input it
        // left for the soil; the column adds that water's share at the
        // input's concentration every inner step, and the rest here.
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) {
                if (!OwnCell(r, c)) continue;
                const double conc = t.input && t.input[r][c] > 0 ? t.input[r][c] : 0.0;
                beyond[r][c] = t.land[r][c] - std::max(0.0, waterInput[r][c]) * conc;
            }
    }
}

double* unsatzonmodellklasse::TracerRiverConcentrations() {
    cellTracers.Prepare(tracerCount, layerCount);
    return cellTracers.river.data();
}

void unsatzonmodellklasse::StartCellTracers(int r, int c, int innerSteps, double landWater) {
    CellTracers& w = cellTracers;
    w.Prepare(tracerCount, layerCount);
    const int inner = std::max(1, innerSteps);
    w.landWater = landWater / inner;
    w.emittedBeyondInput = 0;
    if (snowEmittedInput.grid && waterInput && snowRainFraction)
        w.emittedBeyondInput = (snowEmittedInput.grid[r][c] - std::max(0.0, waterInput[r][c])) / std::max(1, subSteps) /
                               std::max(1, innerSteps);
    for (int t = 0; t < tracerCount; ++t) {
        const auto k = static_cast<std::size_t>(t) + 1;
        const SoilTracer& st = soilTracers[k];
        w.state[static_cast<std::size_t>(t)] = tracerGridSets[k].stack.stack[r][c];
        SoluteTracer& kernel = w.kernel[static_cast<std::size_t>(t)];
        kernel = st.kernel;
        // The decay of a sub-step spread evenly over its inner steps.
        if (kernel.radioactive && innerSteps > 1) kernel.decayFactor = std::pow(kernel.decayFactor, 1.0 / innerSteps);
        w.groundwater[static_cast<std::size_t>(t)] = st.groundwater ? st.groundwater[r][c] : 0;
        // What the aquifer's flow brought into its first layer under the
        // cell in its last sub-step, spread evenly over the inner steps, as
        // its water is.
        w.exchange[static_cast<std::size_t>(t)] =
            st.groundwaterExchange ? st.groundwaterExchange[r][c] / std::max(1, innerSteps) : 0;
        w.direct[static_cast<std::size_t>(t)] = w.inter[static_cast<std::size_t>(t)] =
            w.base[static_cast<std::size_t>(t)] = 0;
        // The solute on the land goes with its water when the column takes
        // that water back; the silting-up model's share comes with its water
        // input, spread as that water is.
        double land = 0;
        if (!kernel.evaporating) {
            if (double** beyond = tracerGridSets[k].landSoluteBeyondInput.grid)
                land += beyond[r][c] / std::max(1, subSteps);
            if (takeRoutedSurfaceWater && st.land) land += std::max(0.0, st.land[r][c]);
        }
        w.landSolute[static_cast<std::size_t>(t)] = land / inner;
    }
}

void unsatzonmodellklasse::AddCellDirectSolute(const std::vector<double>& solute) {
    for (std::size_t t = 0; t < solute.size() && t < cellTracers.direct.size(); ++t) cellTracers.direct[t] += solute[t];
}

void unsatzonmodellklasse::BeginInnerStepTracers(const InnerStepArrays& a, const InnerStepState& state) {
    CellTracers& w = cellTracers;
    std::copy(a.theta, a.theta + layerCount + 1, w.thetaStart.begin());
    w.pondBefore = state.pond;
}

void unsatzonmodellklasse::TransportCellTracers(int r, int c, const InnerStepArrays& a, const InnerStepInput& in,
                                                const InnerStepState& state, const InnerStepResult& res) {
    CellTracers& w = cellTracers;
    const double pondBefore = w.pondBefore;
    const int N = layerCount;
    const double dt = in.step, f = dt * 1000;
    const bool ponding = Ponds(in);
    const int table = std::clamp(state.groundwaterLevel, 1, N);
    double interflowRate = 0, drainRate = 0, exfiltrationRate = 0;
    for (int k = 1; k <= N; ++k) interflowRate += a.qi[k], drainRate += a.qd[k], exfiltrationRate += a.exf[k];

    const double tracerWater = in.waterInput + w.emittedBeyondInput;
    for (int t = 0; t < tracerCount; ++t) {
        const std::size_t i = static_cast<std::size_t>(t);
        const SoilTracer& st = soilTracers[i + 1];
        double* s = w.state[i];
        const double conc = st.input && st.input[r][c] > 0 ? st.input[r][c] : 0.0;
        // The water taken back from the land brings its own solute, not the
        // input's concentration.
        if (w.kernel[i].evaporating) {
            s[0] = AddSurfaceInput(w.kernel[i], s[0], tracerWater, conc, ponding, pondBefore);
        } else {
            s[0] = AddSurfaceInput(w.kernel[i], s[0], tracerWater - w.landWater, conc, ponding, pondBefore);
            if (w.landSolute[i] != 0) s[0] += w.landSolute[i];
        }
    }

    SoluteColumn col;
    col.N = N;
    col.groundwaterLayer = table;
    col.step = dt;
    col.q = a.q, col.theta = a.theta, col.thetaOld = w.thetaStart.data(), col.thetaSat = a.thetaSat, col.dz = a.dz,
    col.z = a.z, col.qi = a.qi, col.qd = a.qd, col.qb = a.qb, col.inf = a.inf, col.exf = a.exf;
    col.riverConc = a.riverConc;
    col.w = a.w;
    // The surface water that does not infiltrate: what runs off and what the
    // pond keeps; the load enters the soil in the share of the water that
    // does, through the matrix or the macropores. Silting-up water that runs
    // off never joined the load: it brings its own solute.
    const double soilRunoff = std::max(0.0, res.directRunoff - in.siltingUpRunoff);
    const double surfaceWater = soilRunoff + (ponding ? state.pond : 0.0);
    col.surfaceInflow = (surfaceWater + res.macroporeInfiltration) / f;
    col.exfiltrationTotal = exfiltrationRate * f;
    col.interflowVolume = interflowRate;
    col.baseflow = drainRate * f;
    col.groundwaterModelOn = groundwaterModelOn != 0;
    col.aquiferThickness = aquiferThickness ? aquiferThickness[r][c] : 0;
    const SoluteWork work{w.V.data(),  w.frac.data(), w.qiS.data(),     w.qdS.data(),
                         w.exfS.data(), w.qS.data(), w.passing.data(), w.mix.data()};
    const SoluteOutputs out{w.interflow.data(), w.toGroundwater.data(), w.exfiltrated.data(),
                            groundwaterModelOn ? w.groundwater.data() : nullptr,
                            groundwaterModelOn ? w.exchange.data() : nullptr};
    FpeReportCell fpeCell{this, r, c};
    TransportSolutes(col, w.kernel.data(), tracerCount, w.state.data(), w.start.data(), work, out, ReportSoluteFluxes,
                     &fpeCell);

    for (int t = 0; t < tracerCount; ++t) {
        const std::size_t i = static_cast<std::size_t>(t);
        const bool evaporating = w.kernel[i].evaporating;
        // Evaporating tracers come back as concentrations of their water.
        w.inter[i] += evaporating ? w.interflow[i] * interflowRate * f : w.interflow[i];
        if (groundwaterModelOn)
            w.base[i] += evaporating ? w.exfiltrated[i] * exfiltrationRate * f : w.exfiltrated[i];
        else
            w.base[i] += evaporating ? w.toGroundwater[i] * drainRate * f : w.toGroundwater[i];
        w.direct[i] += TakeDirectRunoffSolute(w.kernel[i], w.state[i][0], soilRunoff, surfaceWater);
        // The silting-up water joins the direct runoff with its own
        // concentration; the runoff's concentration is the mix of the two.
        if (double** silt = soilTracers[i + 1].siltingUp; silt && in.siltingUpRunoff > 0)
            w.direct[i] += in.siltingUpRunoff * std::max(0.0, silt[r][c]);
        if (soilTracers[i + 1].groundwater) soilTracers[i + 1].groundwater[r][c] = w.groundwater[i];
    }
}

void unsatzonmodellklasse::FinishCellTracers(int r, int c, double direct, double inter, double) {
    const CellTracers& w = cellTracers;
    for (int t = 0; t < tracerCount; ++t) {
        const std::size_t i = static_cast<std::size_t>(t);
        TracerGrids& g = tracerGridSets[i + 1];
        g.direct.grid[r][c] = direct > 0 ? w.direct[i] / direct : 0;
        g.interflowConc.grid[r][c] = inter > 0 ? w.inter[i] / inter : 0;
        g.baseflowSolute.grid[r][c] = w.base[i];
    }
}

void unsatzonmodellklasse::AddTracerZoneSums() {
    const std::size_t m = static_cast<std::size_t>(subbasinCount);
    const auto at = [](const OwnedGrid& g, int r, int c) { return g.grid ? g.grid[r][c] : 0.0; };
    // Each row block adds to sums of its own, which join the tracers' after
    // the loop.
    ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, {});
    const bool pumping = PumpsFromBaseflow();
    const double N = std::max(1, subSteps);
    for (int k = 1; k <= tracerCount; ++k) {
        SoilTracer& t = soilTracers[static_cast<std::size_t>(k)];
        if (t.blockSums.size() < static_cast<std::size_t>(blocks.Count()))
            t.blockSums.resize(static_cast<std::size_t>(blocks.Count()));
        for (BlockQueueSums& own : t.blockSums) {
            ShapeLike(own.direct, t.directSums);
            ShapeLike(own.interflow, t.interflowSums);
            ShapeLike(own.baseflow, t.baseflowSums);
            if (pumping) ShapeLike(own.baseflowNet, t.baseflowNetSums);
        }
    }
    blocks.ForEachBlockRow([&](long block, int r) {
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            const std::size_t s = static_cast<std::size_t>(zoneIndex[static_cast<int>(subbasinGrid[r][c])]);
            if (s < 1 || s > m || maxzeit[s] < 1) continue;
            const double f = glacierGrid && glacierGrid[r][c] > 0 ? std::min(glacierGrid[r][c], 1.0) : 0.0;
            const double u = 1 - f;
            const double a = relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
            if (pumping) {
                // As the baseflow's water: the pumped water leaves the
                // baseflow with the solute the irrigation water carries (the
                // concentration the irrigation model read), every sub-step
                // its share; the glacierized part weighs in without water.
                const double pumped = f < 1 ? PumpedIrrigation(r, c) / N : 0.0;
                for (int k = 1; k <= tracerCount; ++k) {
                    const TracerGrids& g = tracerGridSets[static_cast<std::size_t>(k)];
                    ExactZoneSum& p =
                        soilTracers[static_cast<std::size_t>(k)].blockSums[static_cast<std::size_t>(block)].baseflowNet[s];
                    p.area.Add(a);
                    if (f < 1) p.value.Add((g.baseflowSolute.grid[r][c] - pumped * g.top.grid[r][c]) * N * a * u);
                }
            }
            if (f >= 1) continue;
            const int z = surfaceRoutingActive || !flowTimes
                              ? 1
                              : std::clamp(static_cast<int>(flowTimes[r][c]), 1, maxzeit[s]);
            // The baseflow's solute goes with the water the runoff takes as the
            // cell's baseflow: with the groundwater model what drains into the
            // river, whose solute the column sent with it.
            const double qd = at(directflow, r, c), qi = at(interflow, r, c),
                         bf = groundwaterModelOn ? RunoffBaseflow(r, c) : at(baseflow, r, c);
            for (int k = 1; k <= tracerCount; ++k) {
                BlockQueueSums& own = soilTracers[static_cast<std::size_t>(k)].blockSums[static_cast<std::size_t>(block)];
                const TracerGrids& g = tracerGridSets[static_cast<std::size_t>(k)];
                // Each runoff weighs with its water: the queues carry solute
                // and water, their quotient is the concentration.
                ExactZoneSum& d = own.direct[s][static_cast<std::size_t>(z)];
                d.weight.Add(u * qd), d.value.Add(g.direct.grid[r][c] * qd * u * a), d.area.Add(qd * u * a);
                ExactZoneSum& i = own.interflow[s][static_cast<std::size_t>(z)];
                i.weight.Add(u * qi), i.value.Add(g.interflowConc.grid[r][c] * qi * u * a), i.area.Add(qi * u * a);
                if (bf > 0) {
                    ExactZoneSum& b = own.baseflow[s];
                    b.weight.Add(u * bf), b.value.Add(g.baseflowSolute.grid[r][c] * u * a), b.area.Add(bf * u * a);
                }
            }
        }
    });
    for (int k = 1; k <= tracerCount; ++k) {
        SoilTracer& t = soilTracers[static_cast<std::size_t>(k)];
        for (BlockQueueSums& own : t.blockSums) {
            MoveInto(own.direct, t.directSums);
            MoveInto(own.interflow, t.interflowSums);
            MoveInto(own.baseflow, t.baseflowSums);
            if (pumping) MoveInto(own.baseflowNet, t.baseflowNetSums);
        }
        // As the water's: summed exactly over every process, into the queues
        // of process 0 alone.
        MPISumExactSetsOverProcesses(*this, t.directSums, t.interflowSums);
        for (std::size_t s = 1; s <= m; ++s)
            for (auto [sums, queue] : {std::pair{&t.directSums[s], &zoneFZT_QD[static_cast<std::size_t>(k)][s]},
                                       std::pair{&t.interflowSums[s], &zoneFZT_QI[static_cast<std::size_t>(k)][s]}})
                for (std::size_t z = 1; z < sums->size(); ++z) {
                    ExactZoneSum& add = (*sums)[z];
                    if (processNumber == 0 && static_cast<int>(z) <= queue->ZoneCount())
                        queue->Add(static_cast<int>(z), add.weight.Value(), add.value.Value(), add.area.Value());
                    add.Clear();
                }
    }
}

void unsatzonmodellklasse::KeepWaterStorages() {
    for (int s = 1; s <= subbasinCount && static_cast<std::size_t>(s) < previousQDd.size(); ++s) {
        previousQDd[static_cast<std::size_t>(s)] = QDd[0][s];
        previousQIi[static_cast<std::size_t>(s)] = QIi[0][s];
    }
}

void unsatzonmodellklasse::FinishTracerStep(long minute, long hour, long day, long month, long year) {
    const int m = subbasinCount;
    std::vector<ZoneSum> baseflowRecords(static_cast<std::size_t>(m) + 1);
    for (int k = 1; k <= tracerCount; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        SoilTracer& t = soilTracers[kk];
        // Summed exactly over every process before the rounding.
        MPISumExactSetsOverProcesses(*this, t.baseflowSums);
        const bool pumping = PumpsFromBaseflow();
        if (pumping) MPISumExactSetsOverProcesses(*this, t.baseflowNetSums);
        for (int s = 0; s <= m; ++s) {
            ExactZoneSum& b = t.baseflowSums[static_cast<std::size_t>(s)];
            baseflowRecords[static_cast<std::size_t>(s)] = {b.weight.Value(), b.value.Value(), 0, 0, b.area.Value()};
            b.Clear();
        }
        if (processNumber == 0)
            for (int s = 1; s <= m; ++s) {
                const auto i = static_cast<std::size_t>(s);
                // What reached the outlet, mixed into the two linear storages
                // in proportion to the water each brings.
                const FlowTimeZone& d = zoneFZT_QD[kk][i][1];
                QD[k][s] = d.RelCellSum > 0 ? d.sx / d.RelCellSum : 0;
                const double hD = surfaceRoutingActive ? 0.0 : LinearStorageFactor(timeInterval, kelsqd[i]);
                QDd[k][s] = LinearStorageConcentration(previousQDd[i], QDd[k][s], QD[0][s], QD[k][s], hD, QDd[0][s]);
                const FlowTimeZone& n = zoneFZT_QI[kk][i][1];
                QI[k][s] = n.RelCellSum > 0 ? n.sx / n.RelCellSum : 0;
                const double hI = surfaceRoutingActive ? 0.0 : LinearStorageFactor(timeInterval, kelsqi[i]);
                QIi[k][s] = LinearStorageConcentration(previousQIi[i], QIi[k][s], QI[0][s], QI[k][s], hI, QIi[0][s]);
                const ZoneSum& b = baseflowRecords[i];
                QBb[k][s] = b.areaSum > 0 ? b.valueSum / b.areaSum : 0;
                if (pumping) QBb[k][s] = SettleBaseflowSolute(k, s, t.baseflowNetSums[i]);
                // The glacier runoff in Qg's water carries no solute: the
                // channels take the soil's solute in all of that water.
                const double glacier = i < glacierRunoffOfStep.size() ? glacierRunoffOfStep[i] : 0.0;
                const double water = QBb[0][s] + QIi[0][s] + QDd[0][s] + glacier;
                Qg[k][s] = water > 0 ? (QIi[0][s] * QIi[k][s] + QBb[0][s] * QBb[k][s] + QDd[0][s] * QDd[k][s]) / water
                                     : 0;
            }
        for (ExactZoneSum& p : t.baseflowNetSums) p.Clear();
        if (t.statistic.writer) {
            t.statistic.writer->ResetZones();
            if (processNumber == 0)
                for (int s = 1; s <= m; ++s) {
                    ZoneSum& z = t.statistic.zones[static_cast<std::size_t>(s)];
                    z.weightSum = z.areaSum = 1;
                    z.valueSum = Qg[k][s];
                }
            t.statistic.writer->CompleteStep(year, month, day, hour, minute, 0);
        }

        // The top layer's concentration, for the models that read it.
        TracerGrids& g = tracerGridSets[kk];
        ForEachSharedRow(RowShares(rowColumnRange, firstOwnRow, lastOwnRow, ncols), [&](int r) {
            for (int c = 1; c <= ncols; ++c)
                if (OwnCell(r, c)) g.top.grid[r][c] = TopLayerConcentration(k, r, c);
        });
        if (g.stack.index) WriteRegisteredStack(g.stack.index);
    }
}

double unsatzonmodellklasse::TopLayerConcentration(int tracer, int r, int c) const {
    const double s1 = tracerGridSets[static_cast<std::size_t>(tracer)].stack.stack[r][c][1];
    if (soilTracers[static_cast<std::size_t>(tracer)].kernel.evaporating) return s1;
    const double th = theta.stack[r][c][1];
    return th <= kDryTopLayer ? kEmptyTopLayerConcentration : s1 / (th * 1000 * SoilOf(r, c).thickness[1]);
}

void unsatzonmodellklasse::AppendTracerPointRows(long year, long month, long day, long hour) {
    if (!OwnsControlCell()) return;
    const int r = controlRow, c = controlColumn;
    for (int k = 1; k <= tracerCount; ++k) {
        SoilTracer& t = soilTracers[static_cast<std::size_t>(k)];
        const double* s = tracerGridSets[static_cast<std::size_t>(k)].stack.stack[r][c];
        char text[64];
        std::snprintf(text, sizeof text, "%ld\t%ld\t%ld\t%ld", year, month, day, hour);
        t.pointRows += text;
        for (int l = 1; l <= layerCount; ++l) {
            double conc = s[l];
            if (!t.kernel.evaporating) {
                const double th = theta.stack[r][c][l];
                conc = th <= kDryPointLayer ? kEmptyPointLayerConcentration
                                            : s[l] / (th * 1000 * SoilOf(r, c).thickness[static_cast<std::size_t>(l)]);
            }
            std::snprintf(text, sizeof text, "\t%g", conc);
            t.pointRows += text;
        }
        t.pointRows += "\n";
        if (++t.pointRowCount >= t.pointCapacity) WriteTracerPointRows(t);
    }
}

void unsatzonmodellklasse::WriteTracerPointRows(SoilTracer& t) {
    if (t.pointRowCount == 0 || t.pointFile.empty()) return;
    WriteEntry("write ", t.pointFile, "[end-entry]");
    AppendPointRows(t.pointFile, t.pointRows);
    WriteEntry("(", (layerCount + 4) * t.pointRowCount * 8, " of ", kPointBufferBytes, " buffer-bytes)", "[end-entry]");
    t.pointRows.clear();
    t.pointRowCount = 0;
}

void unsatzonmodellklasse::ReleaseSoilTracers(bool freeEntries) noexcept {
    for (TracerGrids& g : tracerGridSets)
        for (OwnedGrid* o : {&g.stack, &g.top, &g.direct, &g.interflowConc, &g.baseflowSolute})
            ReleaseGrid(*o, freeEntries);
    soilTracers.clear();
}

}  // namespace fluvor
