"""The water no statistic shows, from the storage content files and the grids
written at the end of a run: the flow-time queues, the glaciers' linear
storages and the aquifer layers below the first."""

import math
import os
import re

from .common import BalanceError, at, linear_storage
from .control import control_sections, input_files, standard_grid, step_minutes
from .files import numbers, read_grid, read_stack, run_state, state_grid_rows
from .requirements import row_value
from .spin_up import repeated_passes
from .topmodel import topmodel_held


def layer_water(head, top, elastic, drained):
    """The water (m per m2) an aquifer layer holds from its top: below it the
    pores it drains and fills, above it what its elastic coefficient stores."""
    return (drained if head < top else elastic) * (head - top)



def layer_lines(flow):
    """The lines of [groundwater_flow] from its first layer's heads file on.
    They follow the file of the control point, or the line of the ponds'
    switch after it where there is one: a 1 at its start takes the whole
    line, a 0 only itself (the heads file may follow on that line)."""
    flag = flow[11] if len(flow) > 11 else ""
    if flag.startswith("1"):
        return flow[12:]
    if flag.startswith("0"):
        return ([flag[1:].strip()] if flag[1:].strip() else []) + flow[12:]
    return flow[11:]


def queue_transit(lines, start, subbasins, cells, substeps, factors, solutes=None):
    """Water (mm over each sub-basin) under way in the flow-time queues of
    direct runoff and interflow, and in the linear storages behind them, from
    the section's lines beginning with the number of tracers. Zone 1 has left
    in the step; zone z reaches the outlet once the cells of the zones below
    it have added their weights in every sub-step to come, and its mean then
    divides by all of them. solutes, when given, receives per tracer t the
    solute (concentration unit x mm over each sub-basin) under way with that
    water: a tracer's zone holds solute and water summed over its cells, their
    quotient the concentration the zone's water leaves with; its linear
    storages hold the concentration of their outflow."""
    held = {}
    k = start
    tracers = int(numbers(lines[k])[0])
    k += 1
    # The surface routing's section records its step next (earlier files do
    # not).
    if lines[k].endswith("(timestep in minutes)"):
        k += 1
    # Per sub-basin, component and zone (0: the linear storage) the water.
    parts = {}
    # The runoff's queues (0), then each tracer's.
    for _ in range(tracers + 1):
        tracer = int(numbers(lines[k])[0])
        k += 1
        for s in range(subbasins):
            zones = int(numbers(lines[k])[1])
            k += 1
            records = [numbers(lines[k + z]) for z in range(2 * zones)]
            k += 2 * zones
            outflows = numbers(lines[k])[0], numbers(lines[k + 1])[0]
            k += 2
            if tracer != 0:
                if solutes is not None:
                    amount = 0.0
                    for component in (0, 1):
                        for z in range(2, zones + 1):
                            _, sx, _, _, water = records[2 * (z - 1) + component]
                            if water != 0:
                                amount += parts.get((s, component, z), 0.0) * sx / water
                        amount += parts.get((s, component, 0), 0.0) * outflows[component]
                    solutes.setdefault(tracer, {})[s] = solutes.get(tracer, {}).get(s, 0.0) + amount
                continue
            a = cells[s]
            water = 0.0
            for component in (0, 1):
                later = 0.0
                for z in range(2, zones + 1):
                    below = records[2 * (z - 2) + component]
                    later += below[3] * a
                    n, sx, _, _, weights = records[2 * (z - 1) + component]
                    if sx != 0:
                        parts[(s, component, z)] = sx / (weights + substeps * later)
                        water += parts[(s, component, z)]
                parts[(s, component, 0)] = linear_storage(outflows[component], factors[component][s])
                water += parts[(s, component, 0)]
            held[s] = water
    for line in lines[k:]:
        if line.endswith("(baseflow owed to the columns)"):
            for s, owed in enumerate(numbers(line)):
                held[s] = held.get(s, 0.0) + owed
        # The solute a baseflow owes or holds back when irrigation pumps out
        # of it goes with the water it owes.
        owed_solute = re.search(r"\(baseflow solute of tracer (\d+) owed to the columns\)$", line)
        if owed_solute and solutes is not None:
            tracer = int(owed_solute.group(1))
            for s, owed in enumerate(numbers(line)[:subbasins]):
                solutes.setdefault(tracer, {})[s] = solutes.get(tracer, {}).get(s, 0.0) + owed
    return held


class States:
    """The water no statistic shows, as the storage content files and the
    end-of-run grids of a run hold it at its end: the flow-time queues and
    linear storages of the soil model and the surface routing, the baseflow
    the sub-basins owe the columns, the glaciers' linear storages and the
    aquifer layers below the first."""

    def __init__(self, control, run):
        self.sections = control_sections(control)
        self.run = run
        self.codes, self.zone_cells, self.area_sums = sorted(run.cells), run.zone_cells, run.area_sums
        self.inputs = input_files(control)
        self.solutes_under_way_at = {}
        substeps = self.sections.get("soil_surface_groundwater_substeps")
        self.substeps = int(substeps[0].split()[0]) if substeps else 1

    def standard_grid(self, identifier):
        """The cell values of a standard grid read from a file, or its
        default value, or None when the control file has no such grid."""
        return standard_grid(self.sections, self.inputs, identifier)

    def per_cell(self, values):
        """mm over each sub-basin code of a value per cell (mm): the cells
        weighed by their area, as in the statistics."""
        means = self.run.zone_means(values)
        return {code: means[code] for code in self.codes}

    def held(self, output, terms):
        """Adds to terms (label -> {code: mm}) the water of the run in output."""
        # Under MPI each process writes the part of the queues its cells
        # filled, and only the whole queue says how much water a zone holds:
        # run_state sums them.
        sections = run_state(output)
        if sections is None:
            raise BalanceError(f"{output}: no storage content file")
        transit = {c: 0.0 for c in self.codes}
        glaciers = {c: 0.0 for c in self.codes}
        # Per tracer the solute under way with that water.
        self.solutes_under_way = {}
        soil = sections.get("unsatzon_model_v2")
        if soil:
            order = [int(float(v)) for v in soil[2].split("(")[0].split()]
            dt = numbers(soil[1])[0]
            surface = "SurfaceRoutingModel" in sections
            factors = []
            for line in soil[3:5]:
                k = numbers(line)
                factors.append([math.exp(-dt / v) if v > 0 and not surface else 0.0 for v in k])
            # The zones' weights are the cells' relative areas.
            cells = [self.area_sums.get(c, 0.0) for c in order]
            start = next(i for i, l in enumerate(soil) if l.endswith("(number of tracers)"))
            solutes = {}
            for s, mm in queue_transit(soil, start, len(order), cells, self.substeps, factors, solutes).items():
                transit[order[s]] += mm
            routing = sections.get("SurfaceRoutingModel")
            if routing:
                factors = [[math.exp(-dt / v) if v > 0 else 0.0 for v in numbers(line)] for line in soil[3:5]]
                for s, mm in queue_transit(routing, 1, len(order), cells, self.substeps, factors,
                                           solutes).items():
                    transit[order[s]] += mm
            for t, amounts in solutes.items():
                self.solutes_under_way[t] = {order[s]: x for s, x in amounts.items()}
        if "soil_model" in sections:
            # The TOPMODEL program's stores, of which no statistic shows
            # the water of the root zone.
            for label, values in topmodel_held(self, sections, output):
                if label == "water under way to the channels":
                    transit = {c: transit[c] + values.get(c, 0.0) for c in transit}
                else:
                    terms.append((label, values))
        snow = sections.get("snow_model_v2")
        if snow:
            self.add_glaciers(snow, numbers(snow[1])[0], glaciers, output)
        self.solutes_under_way_at[output] = self.solutes_under_way
        terms.append(("water under way to the channels", transit))
        if any(glaciers.values()):
            terms.append(("glacier runoff storages", glaciers))
        deep = self.deep_groundwater(output)
        if deep is not None:
            terms.append(("aquifer layers below the first", deep))

    def ponds_outside_lakes(self, output):
        """mm over each sub-basin in the soil columns' ponds at the end of the
        run in output, as the POND grid of [unsatzon_model] holds them (its
        write code ending in 3), without the cells of the lakes (the grid
        lake_codes): their ponds are the lakes' water."""
        name = row_value(self.sections, "unsatzon_model", 62, "")
        code = row_value(self.sections, "unsatzon_model", 63, "0")
        path = name if name.startswith(("/", "~")) else os.path.join(output, name)
        if not code.endswith("3") or not os.path.exists(path):
            raise BalanceError(f"{path}: not written (the ponds outside the lakes: the POND grid {name} of "
                               f"[unsatzon_model] needs a write code ending in 3, now {code})")
        ponds, lakes = read_grid(path)[2], self.standard_grid("lake_codes")
        return self.per_cell([0.0 if v == -9999.0 or at(lakes, i) >= 0 else v for i, v in enumerate(ponds)])

    def lake_cells(self):
        """The cells (their index in the grids) of the lakes the routing
        computes: their code in the grid lake_codes is that of an SP entry,
        with [lake_model] on. The water standing on them is the lakes'."""
        lake = self.sections.get("lake_model")
        if not lake or lake[0].split()[0] == "0":
            return set()
        codes = self.standard_grid("lake_codes")
        if not isinstance(codes, list):
            return set()
        entries = {int(c) for c in re.findall(r"\bSP\s+(\d+)", "\n".join(self.sections.get("routing_model", [])))}
        return {i for i, v in enumerate(codes) if int(v) in entries}

    def glacier_fraction(self, output=None):
        """The glacierized share of each cell as the snow model reads it (the
        ice_firn grid, or GlacierizedCells of the dynamic glaciers), or
        None without glaciers. With output: as the run in output wrote it
        at its end, where it did (the annual update of the dynamic glaciers
        changes it)."""
        ice_firn = self.sections.get("ice_firn")
        if not ice_firn:
            return None
        method = int(float(ice_firn[0].split()[0]))
        identifier = "GlacierizedCells" if 11 <= method % 100 <= 13 else "ice_firn"
        if output is not None:
            for line in self.sections.get("standard_grids", [])[1:]:
                parts = line.split()
                if len(parts) >= 2 and parts[1] == identifier:
                    written = os.path.join(output, parts[0])
                    if os.path.isfile(written):
                        return read_grid(written)[2]
        return self.standard_grid(identifier)

    def add_glaciers(self, snow, dt, held, output):
        ice_firn = self.sections.get("ice_firn")
        if not ice_firn:
            return
        method = int(float(ice_firn[0].split()[0]))
        rows = ice_firn[2:] if method > 100 else ice_firn[1:]
        table = [r.split() for r in rows]
        def constant(row, code):
            values = table[row]
            if method > 100:
                column = [int(float(v)) for v in ice_firn[1].split()].index(code)
                return float(values[column])
            return float(values[0])
        fraction = self.glacier_fraction(output)
        if fraction is None:
            return
        if isinstance(fraction, list):
            fraction = [min(max(v, 0.0), 1.0) for v in fraction]
        share = self.per_cell(fraction)
        for line in snow[2:]:
            parts = line.split("(")[0].split()
            if len(parts) != 2 or "Q" not in line:
                continue
            code, q = int(float(parts[0])), float(parts[1])
            row = 8 if "Qice" in line else 9 if "Qfirn" in line else 10
            k = constant(row, code)
            h = math.exp(-dt / 60.0 / k) if k > 0 else 0.0
            if code in held:
                held[code] += share[code] * linear_storage(q, h)

    def grid_values(self, identifier):
        """A standard grid's value per cell (a list), or an error."""
        values = self.standard_grid(identifier)
        if values is None:
            raise BalanceError(f"standard grid {identifier}: not in the control file")
        return values

    def soil_depths(self):
        """Per soil type code the depth of its column, m (block entries)."""
        text = " ".join(self.sections.get("soil_table", [])[1:])
        depths = {}
        for code, body in re.findall(r"(\d+)\s+\S+\s*\{([^}]*)\}", text):
            keys = {k: v.split() for k, v in re.findall(r"(\w+)\s*=\s*([^;]*)", body)}
            counts = [int(float(v)) for v in keys.get("layers", [])]
            thickness = [float(v) for v in keys.get("thickness", [])]
            if not counts or len(thickness) < len(counts):
                raise BalanceError(f"[soil_table] {code}: no layers and thicknesses to take its depth from")
            scaling = float(keys.get("ThicknessScaling", ["1"])[0])
            depths[int(code)] = sum(n * d for n, d in zip(counts, thickness)) * scaling
        if not depths:
            raise BalanceError("[soil_table]: the script takes soil depths from block entries only")
        return depths

    def precipitation_cells(self, output, start):
        """The rain and snowfall of the snow model over the run but its first
        step, mm per cell, from the run sums of their grids (write code 10) in
        output and start; None when either run did not write them."""
        snow = self.sections.get("snow_model", [])
        if len(snow) < 20:
            return None
        total, last = None, None
        for line in (snow[16], snow[19]):
            name = os.path.basename(line.split()[0])
            name = (name.split(".")[0] if "." in name else name) + ".sum"
            paths = [os.path.join(output, name), os.path.join(start, name)]
            if not all(os.path.exists(p) for p in paths):
                return None
            (_, nodata, run), (_, _, first) = read_grid(paths[0]), read_grid(paths[1])
            values = [0.0 if a == nodata else a - b for a, b in zip(run, first)]
            total = values if total is None else [t + v for t, v in zip(total, values)]
            run = [0.0 if a == nodata else a for a in run]
            last = run if last is None else [t + v for t, v in zip(last, run)]
        # A spin-up's run sums hold its last pass: the earlier ones brought
        # the same.
        passes = repeated_passes(self.run, self.with_basin(self.per_cell(last)))
        return None if passes is None else [t + (passes - 1) * v for t, v in zip(total, last)]

    def snow_cover_change(self, output, start):
        """The change of the snow cover, mm over each sub-basin and the basin
        (0), from the total snow storage grid of [snow_model] (its 39th value)
        written at the end of the run in output and of its first step in start
        (a write code ending in 3): every digit where snowstor.sta keeps
        three. None where either run did not write it."""
        snow = self.sections.get("snow_model", [])
        if len(snow) < 42 or not snow[41].split()[0].endswith("3"):
            return None
        held = []
        for directory in (output, start):
            path = os.path.join(directory, os.path.basename(snow[40].split()[0]))
            if not os.path.isfile(path):
                return None
            _, nodata, values = read_grid(path)
            held.append(self.per_cell([0.0 if v == nodata else v for v in values]))
        return self.with_basin({c: held[0][c] - held[1][c] for c in self.codes})

    def with_basin(self, mm):
        """mm per sub-basin with the basin's (0), the sub-basins' mean by
        area, as the statistics' total."""
        return self.run.with_basin(mm)

    def precipitation_sums(self, output, start):
        """The rain and snowfall over the run but its first step, mm over each
        sub-basin and the basin (0) (precipitation_cells). The grids' sums
        keep the digits the statistics (three decimals a step) round away."""
        total = self.precipitation_cells(output, start)
        return None if total is None else self.with_basin(self.per_cell(total))

    def deep_layers(self, output):
        """Per aquifer layer below the first, from the heads the run wrote at
        its end: (layer, heads, nodata, its top, its thickness, its storage
        coefficient, the coefficient it drains and fills its pores with below
        its top) per cell; none without the groundwater model. Layer 2's top
        lies the soil's depth below the elevation model, each next one a
        layer's thickness lower. The sweeps (method 1) drain with the specific
        yield, layer 1's coefficient as the run starts; the line pass stores
        with the layer's own coefficient at every head."""
        flow = self.sections.get("groundwater_flow")
        if not flow or flow[0].split()[0] == "0":
            return
        layers = int(flow[8].split()[0])
        sweeps = int(flow[2].split()[0]) == 1
        per_layer = layer_lines(flow)
        dem = self.sections.get("elevation_model")
        if not dem:
            raise BalanceError("[elevation_model]: not in the control file")
        _, nodata, top = read_grid(self.inputs(dem[0].split()[0]))
        types, depths = self.grid_values("soil_types"), self.soil_depths()
        top = [t - depths.get(int(at(types, i)), 0.0) if t != nodata else t for i, t in enumerate(top)]
        for layer in range(2, layers + 1):
            name = per_layer[8 * (layer - 1)].split()[0]
            path = os.path.join(output, os.path.basename(name))
            if not os.path.exists(path):
                raise BalanceError(f"{path}: not written (the heads of layer {layer} at the end of the run, "
                                   "write code ending in 3)")
            _, nodata, heads = read_grid(path)
            thickness = self.grid_values("aquifer_thickness_%d" % layer)
            storage = [at(self.grid_values("gw_storage_coeff_%d" % layer), i) for i in range(len(heads))]
            drained = [at(self.grid_values("gw_storage_coeff_1"), i) for i in range(len(heads))] if sweeps \
                else storage
            yield layer, heads, nodata, top, [at(thickness, i) for i in range(len(heads))], storage, drained
            top = [t - at(thickness, i) for i, t in enumerate(top)]

    def deep_solute(self, output, file):
        """Solute (concentration unit x mm) in the aquifer layers below the
        first at the end of the run in output, per sub-basin: each layer's
        concentration grid (file(layer)) in the water the groundwater model's
        transport mixes it with: the layer's pores below its top (its
        thickness times the coefficient it drains with) and the water its
        storage law holds from the top (layer_water; none below the layer's
        bottom). None without the groundwater model. The first layer's
        solute is the soil columns'."""
        held = None
        for layer, heads, nodata, top, thickness, storage, drained in self.deep_layers(output):
            path = file(layer)
            if not os.path.exists(path):
                raise BalanceError(f"{path}: not written (the tracer of layer {layer} at the end of the run, "
                                   "gridcode 3)")
            conc, _ = read_stack(path)
            values = []
            for i, h in enumerate(heads):
                if h == nodata or conc[i] == -9999.0:
                    values.append(0.0)
                    continue
                water = max(0.0, drained[i] * thickness[i] + layer_water(h, top[i], storage[i], drained[i]))
                values.append(conc[i] * water * 1000)
            held = held or {c: 0.0 for c in self.codes}
            for code, amount in self.per_cell(values).items():
                held[code] += amount
        return held

    def state_grid(self, output, section, what):
        """A grid's values per cell, row by row, from a section of the storage
        content files the run in output wrote (every process's rows), or an
        error."""
        values = state_grid_rows(output, section)
        if values is None:
            raise BalanceError(f"{output}: no section [{section}] in the storage content file ({what})")
        return values

    def solute_owed(self, output, number):
        """Solute (concentration unit x mm) per sub-basin that the aquifer's
        flow moved in its last sub-step and the columns take (or give) only in
        their next one, at the end of the run in output: the flow has it in
        its other cells or layers already, the columns still hold (or lack)
        it. None without the groundwater model."""
        if step_minutes(self.sections, "groundwater_flow") is None:
            return None
        moved = self.state_grid(output, "groundwater_solute_exchange_tracer_%d" % number,
                                "the solute the groundwater model's flow hands the columns next")
        return self.per_cell([0.0 if v == -9999.0 else v * 1000 for v in moved])

    def deep_groundwater(self, output):
        """mm held in the aquifer layers below the first (deep_layers): a
        layer holds its water from its top (layer_water); less the baseflow on
        its way to the columns."""
        minutes = step_minutes(self.sections, "groundwater_flow")
        if minutes is None:
            return None
        held = {c: 0.0 for c in self.codes}
        for layer, heads, nodata, top, _, storage, drained in self.deep_layers(output):
            values = []
            for i, h in enumerate(heads):
                if h == nodata:
                    values.append(0.0)
                    continue
                values.append(layer_water(h, top[i], storage[i], drained[i]) * 1000)
            for code, mm in self.per_cell(values).items():
                held[code] += mm
        # The baseflow the aquifer released in its last sub-step (m/s, kept
        # in the storage content file) reaches the columns in their next one:
        # the soil does not hold it yet.
        baseflow = self.state_grid(output, "groundwater_baseflow_rate",
                                   "the groundwater model's baseflow rate at the end of the run")
        seconds = minutes * 60 / self.substeps
        # The rate of a partly glacierized cell is per area of its land, which
        # its column stands for.
        fraction = self.glacier_fraction(output)
        if not isinstance(fraction, list):
            fraction = [fraction or 0.0] * len(baseflow)
        passed = [0.0 if q == -9999 else -q * seconds * 1000 * (1 - min(max(g, 0.0), 1.0))
                  for q, g in zip(baseflow, fraction)]
        for code, mm in self.per_cell(passed).items():
            held[code] += mm
        return held
