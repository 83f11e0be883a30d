// The reservoirs of a routing element: their set-up from the description,
// their rules and registration, the first outflows, and the step in which the
// element's outflow passes them in series.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "framework/control_file.h"
#include "framework/grid_table.h"
#include "framework/tracer_settings.h"
#include "routing/abflussmodellklasse.h"
#include "routing/abstractions.h"
#include "routing/description_values.h"
#include "routing/routingclass.h"

namespace fluvor {

void routingclass::CreateReservoirs(const RoutingElementContext& context) {
    reservoirGrids = context.reservoirGrids;
    if (nSP < 1) return;
    reservoirNumber.assign(static_cast<std::size_t>(nSP + 1), 0);
    reservoirs.clear();
    reservoirs.resize(static_cast<std::size_t>(nSP + 1));
    reservoirInflow.assign(static_cast<std::size_t>(nt + 1), 0.0);
    ReservoirContext rc;
    rc.writer = context.writer;
    rc.tracers = context.tracerSettings;
    rc.tracerCount = nt;
    rc.subbasinCode = ownCode;
    rc.zoneIndex = context.zoneIndex;
    rc.maxZoneCode = context.maxZoneCode;
    rc.lakeFlag = context.lakeFlag;
    rc.timeStepMinutes = static_cast<int>(context.timeStep);
    rc.outputDirectory = context.outputDirectory;
    rc.grids = context.reservoirGrids;
    rc.descriptionPlace = context.descriptionPlace;
    for (int n = 1; n <= nSP; ++n) {
        auto reservoir = std::make_unique<SP_class>();
        reservoir->SetLinks(rc);
        reservoirs[static_cast<std::size_t>(n)] = std::move(reservoir);
    }
}

void routingclass::SetSpeicherParams(int k, const std::string& text, std::size_t& pos) {
    const std::size_t at = FindEntryKey(text, "SP", pos);
    int code = 0;
    if (at != std::string::npos) {
        const char* start = text.c_str() + at + 2;
        char* end = nullptr;
        code = static_cast<int>(std::strtol(start, &end, 10));
        pos = static_cast<std::size_t>(end - text.c_str());
    }
    const int o = k - nOL - nSUM - nZL - nAL;
    if (o < 1 || o > nSP) return;
    reservoirNumber[static_cast<std::size_t>(o)] = code;
    SP_class& r = *reservoirs[static_cast<std::size_t>(o)];
    r.ReadDescription(code, text, pos);
    r.InitLake();
    r.WriteOutputHeader();
    if (deferLakeLevelling) return;
    TakeLakeStartState(r);
}

void routingclass::TakeLakeStartState(SP_class& r) {
    if (lakeStateFlag != 0) {
        r.InitStateFromLake();
    } else if (pondStateRead && r.lakeFlag != 0) {
        // A storage file read later gives the lake the volume it ended
        // with; without one, the water its cells held is left for V0.
        std::vector<double> held(r.storage.size(), 0.0);
        if (r.GetLakeState(held.data()) > 0 && held[0] != r.storage[0] && writer != nullptr)
            *writer << "WARNING: lake " << r.reservoirCode << " starts afresh from V0 = " << ShortNumber(r.storage[0])
                    << " m3 ([lake_model] read switch 0): the water standing on its cells in the state read, "
                    << ShortNumber(held[0]) << " m3, is replaced" << "[end-entry]";
    }
    r.CheckStartVolume();
    r.SetLakeVolume(r.storage[0]);
}

void routingclass::LevelLakes() {
    for (int n = 1; n <= nSP; ++n) TakeLakeStartState(*reservoirs[static_cast<std::size_t>(n)]);
    // The first outflow follows the state just taken.
    InitReservoirOutflows();
}

void routingclass::ReadReservoirRules(ControlFile& controlFile) {
    for (int n = 1; n <= nSP; ++n) reservoirs[static_cast<std::size_t>(n)]->ReadOperatingRules(controlFile);
}

void routingclass::RegisterReservoirs(ReservoirMap& map) {
    for (int n = 1; n <= nSP; ++n) reservoirs[static_cast<std::size_t>(n)]->RegisterReservoir(map);
}

void routingclass::RegisterHydraulicConnection(ConnectionMap& map) {
    // Only the reservoir at the element's outlet decides how its channels pass.
    if (nSP >= 1) reservoirs[static_cast<std::size_t>(nSP)]->RegisterConnection(map);
}

void routingclass::InitReservoirOutflows() {
    for (int n = 1; n <= nSP; ++n) {
        SP_class& r = *reservoirs[static_cast<std::size_t>(n)];
        double q = r.ComputeInitialOutflow(startMonth, startDay, startHour, startMinute, static_cast<int>(timeStepMinutes),
                                           reservoirGrids != nullptr ? reservoirGrids->timeShiftHours : 0.0);
        // The first step cannot let out more than the reservoir holds.
        if (r.storage[0] < timeStepMinutes * q * 60) q = r.storage[0] / 60 / timeStepMinutes;
        r.outflow = q;
    }
}

void routingclass::CollectReservoirs(ReservoirList& list) {
    for (int n = 1; n <= nSP; ++n) list.push_back(reservoirs[static_cast<std::size_t>(n)].get());
}

void routingclass::FlushReservoirOutputs() {
    for (int n = 1; n <= nSP; ++n)
        if (reservoirs[static_cast<std::size_t>(n)]) reservoirs[static_cast<std::size_t>(n)]->FlushOutput(1);
}

void routingclass::RouteReservoirs(long year, long month, long day, long hour, long minute) {
    if (nSP < 1) return;
    const int o = ownIndex;
    const double drained = area / areaDivisor;
    const int dt = static_cast<int>(timeStepMinutes);
    // The initial passes (year 0) take nothing out of the reservoirs: their
    // volumes are the starting volumes of the run.
    const bool withdraw = month > 0 && year > 0;
    const double irrigated = IrrigationArea();
    for (int n = 1; n <= nSP; ++n) {
        SP_class& r = *reservoirs[static_cast<std::size_t>(n)];
        const bool last = n == nSP;
        double irrigation = 0, abstraction = 0;
        if (last && withdraw) {
            if (irrigationRecords != nullptr && maxirrigFromReservoirs != nullptr && irrigated > 0)
                irrigation =
                    60 * timeStepMinutes * MmToDischarge(maxirrigFromReservoirs[0][o], irrigated, timeStepMinutes);
            abstraction = 60 * timeStepMinutes * MmToDischarge(abstractionSum, drained, timeStepMinutes);
        }
        // The next reservoir in series takes the release as it is: the round
        // trip through mm (0.06 x 16.6666667) would add 2e-9 of it each time.
        reservoirInflow[0] = n == 1 ? MmToDischarge(S[0][o], drained, timeStepMinutes)
                                    : reservoirs[static_cast<std::size_t>(n - 1)]->outflow;
        // The abstractions take from the reservoir at the outlet only, as the
        // withdrawals above: handed to every reservoir in series, each would
        // take its own share while the inflow receives only one of them, and
        // the files of the abstractions would move on a row per reservoir.
        AL_class** taking = last && nAL > 0 ? ReservoirAbstractions() : nullptr;
        // The land took the irrigation water at the concentrations the last
        // reservoir offered with it the step before: that solute leaves.
        std::vector<double> offered;
        if (irrigation > 0) {
            offered.assign(static_cast<std::size_t>(nt + 1), 0.0);
            for (int t = 1; t <= nt; ++t) offered[static_cast<std::size_t>(t)] = maxirrigFromReservoirs[t][o];
        }
        r.WaterBalance(dt, irrigation, abstraction, F, S, reservoirInflow.data(), taking, taking ? nAL : 0,
                       static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                       static_cast<int>(hour), static_cast<int>(minute), offered.empty() ? nullptr : offered.data());
        if (taking != nullptr) DeliverReservoirAbstractions(r, year, month, day, hour, minute);
        S[0][o] = DischargeToMm(r.outflow, drained, timeStepMinutes);
        for (int t = 1; t <= nt; ++t) S[t][o] = r.storage[static_cast<std::size_t>(t)];
        for (int t = 0; t <= nt; ++t)
            for (int s = 1; s <= a; ++s) I[t][s][o] = S[t][o];
    }
    if (month < 1) return;
    SP_class& lastReservoir = *reservoirs[static_cast<std::size_t>(nSP)];
    if (maxirrigFromReservoirs != nullptr) {
        maxirrigFromReservoirs[0][o] =
            irrigated > 0 ? DischargeToMm(lastReservoir.storage[0] / 60 / timeStepMinutes, irrigated, timeStepMinutes)
                          : 0.0;
        for (int t = 1; t <= nt; ++t) maxirrigFromReservoirs[t][o] = lastReservoir.storage[static_cast<std::size_t>(t)];
    }
    // The initial routing (year 0) writes no rows: its passes repeat the start
    // date, leave the volume as it is and would show balances that did not
    // happen. The file holds the steps of the run, as the abstractions' files.
    if (year < 1) return;
    for (int n = 1; n <= nSP; ++n)
        reservoirs[static_cast<std::size_t>(n)]->RecordOutput(static_cast<int>(year), static_cast<int>(month),
                                                              static_cast<int>(day), static_cast<int>(hour),
                                                              static_cast<int>(minute));
}

AL_class** routingclass::ReservoirAbstractions() {
    // Filled once: the abstraction objects never move after set-up.
    if (abstractionPointers.size() != abstractions.size()) {
        abstractionPointers.clear();
        for (const auto& al : abstractions) abstractionPointers.push_back(al.get());
    }
    return abstractionPointers.data();
}

void routingclass::DeliverReservoirAbstractions(const SP_class& r, long year, long month, long day, long hour,
                                                long minute) {
    double* X = abstractionExchange.data();
    for (int n = 1; n <= nAL; ++n) {
        AL_class& al = *abstractions[static_cast<std::size_t>(n)];
        if (al.mode != kAbstractionInternWithRuleFromReservoir) continue;
        X[0] = al.result.empty() ? 0.0 : al.result[0];
        for (int t = 1; t <= nt; ++t) X[t] = r.storage[static_cast<std::size_t>(t)];
        // The water leaves the reservoir and carries its concentrations.
        const int i = nSub + abstractionNumber[static_cast<std::size_t>(n)];
        for (int s = 1; s <= a; ++s)
            for (int t = 0; t <= nt; ++t) I[t][s][i] = X[t];
        S[0][i] = X[0];
        if (year > 0) al.RecordOutput(year, month, day, hour, minute, X);
    }
}

double routingclass::IrrigationArea() const {
    // The own runoff's share of what the element drains, over the area its
    // outflow in mm refers to.
    return areaShare.empty() ? 0.0 : area / areaDivisor * areaShare[0];
}

double routingclass::ReservoirAvailable(bool withdraw) {
    const SP_class& last = *reservoirs[static_cast<std::size_t>(nSP)];
    const double drained = area / areaDivisor;
    const double irrigated = IrrigationArea();
    const double irrigation = irrigationRecords != nullptr && maxirrigFromReservoirs != nullptr && withdraw &&
                                      irrigated > 0
                                  ? 60 * timeStepMinutes *
                                        MmToDischarge(maxirrigFromReservoirs[0][ownIndex], irrigated, timeStepMinutes)
                                  : 0.0;
    return DischargeToMm((last.storage[0] - irrigation) / timeStepMinutes / 60, drained, timeStepMinutes);
}

void abflussmodellklasse::SetBaseflowUnit(bool rate, int soilSubSteps, bool pondExchange) {
    reservoirGrids.baseflowIsRate = rate;
    reservoirGrids.baseflowSubSteps = std::max(1, soilSubSteps);
    reservoirGrids.pondExchangeFromSoil = pondExchange;
}

void abflussmodellklasse::BindReservoirGrids() {
    reservoirGrids = ReservoirGridSet{};
    reservoirGrids.nrows = nrows;
    reservoirGrids.ncols = ncols;
    reservoirGrids.cellsize = cellsize;
    reservoirGrids.nodata = nodata;
    reservoirGrids.rowRanges = rowColumnRange;
    reservoirGrids.timeShiftHours = GetTimeShiftHours();
    if (lakeSwitch == 0 || totalSP == 0) return;
    const auto grid = [&](int index) { return index > 0 ? (*gridTable)[index].grid : nullptr; };
    reservoirGrids.lakeCodes = grid(GetGridIndex("lake_codes"));
    const int ponding = FindGrid("ponding_storage", true);
    reservoirGrids.ponding = grid(ponding != 0 ? ponding : GetGridIndex("ponding_storage_top"));
    reservoirGrids.maxPonding = grid(GetGridIndex("max_ponding_storage"));
    reservoirGrids.zones = grid(GetGridIndex("zonegrid_soilmodel"));
    reservoirGrids.elevation = grid(GetGridIndex("[elevation_model]"));
    reservoirGrids.transpiration = grid(GetGridIndex("real_transpiration0"));
    reservoirGrids.qDownExt = grid(FindGrid("q_downext", true));
    reservoirGrids.baseflow = grid(FindGrid("baseflow", true));
    reservoirGrids.precOnLakes = precOnLakes;
    reservoirGrids.interceptionEvaporation = grid(FindGrid("interception_evaporation0", true));
    reservoirGrids.snowEvaporation = grid(FindGrid("snow_evaporation", true));
    // A lake's solute is that of the ponds on its cells, which the soil
    // model keeps with its columns: the lakes work on whole grids of it.
    FindLakeSoluteStacks();
    reservoirGrids.pondSolute = lakeSolute;
    // With one process the lakes take their start state while the
    // descriptions are read; with several, once every process's cells
    // reached process 0 (BindLakeGrids).
    if (processCount == 1) GatherLakeSolute();
}

void abflussmodellklasse::SetUpReservoirs() {
    if (totalSP == 0) return;
    for (int e = 1; e <= nD; ++e) {
        routingclass& element = *elements[static_cast<std::size_t>(e)];
        element.ReadReservoirRules(controlFile);
        element.RegisterReservoirs(reservoirMap);
        element.RegisterHydraulicConnection(ConnectionMap);
    }
    for (int e = 1; e <= nD; ++e) elements[static_cast<std::size_t>(e)]->InitReservoirOutflows();
}

}  // namespace fluvor
