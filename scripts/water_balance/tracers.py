"""The tracers' balances on the land, in the channels and in the basin as a
whole."""

import os
import re

from .channels import inflow_volume
from .common import BalanceError, STATISTIC_ROUNDING
from .files import date_columns, read_stack, table_files


def tracer_specs(sections):
    """Per tracer of [substance_transport], in its order: (number, name as the
    file names carry it, evaporating, path, statistics and grid extension)."""
    lines = sections.get("substance_transport", [])
    count = int(lines[0].split()[0]) if lines else 0
    specs = []
    for k, line in enumerate(lines[1:1 + count], start=1):
        def key(name):
            found = re.search(name + r"\s*=\s*(\S+)", line)
            if not found:
                raise BalanceError(f"[substance_transport] tracer {k}: no {name}")
            return found.group(1)
        name = line.split()[0][:3].lower().ljust(3, "_")
        evaporating = "non_evaporating" not in line and "evaporating" in line
        specs.append((k, name, evaporating, key("path"), key("statext")[:3], key("gridext")[:3]))
    return specs


def tracer_tables(run, states, output, start, runoff_file):
    """Per tracer: its settings (tracer_specs), the terms of its balance on the land
    (concentration unit x mm over each sub-basin and the basin): in, out and
    change of storage, as the water's, or None and why there are none, and
    its input concentration over each sub-basin and the basin."""
    tables = []
    surface = "SurfaceRoutingModel" in states.sections and \
        os.path.exists(os.path.join(run.output, runoff_file)) and runoff_file == "qgsr.sta"
    for spec in tracer_specs(states.sections):
        try:
            tables.append((spec,) + tracer_table(run, states, output, start, runoff_file, surface, spec)[1:])
        except (OSError, BalanceError) as e:
            tables.append((spec, None, str(e), None))
    return tables


def tracer_table(run, states, output, start, runoff_file, surface, spec):
    """One tracer's name, its terms (tracer_tables) or None and why there are
    none, and its input concentration."""
    number, name, evaporating, path, statext, gridext = spec
    if evaporating:
        return name, None, "it evaporates: its stores hold concentrations, not amounts", None

    def relative(module, ext):
        # The tracer's files of a model, in the output directory unless the
        # path is absolute.
        return path + name + module[:5] + "." + ext

    def located(directory, file):
        return file if file.startswith(("/", "~")) else os.path.join(directory, file)

    # The precipitation as the model applies it: the rain and snowfall grids
    # with the input concentration, less the irrigation water in them, which
    # carries the mix of the irrigation model.
    fallen = states.precipitation_cells(run.output, start)
    if fallen is None:
        raise BalanceError("the rain and snowfall grids' run sums (write code 10) of both runs are needed")
    given = states.standard_grid("concflux_tracer_%d_input" % number)
    given = 0.0 if given is None else given
    concentration = given if isinstance(given, list) else [given] * len(fallen)
    solute = states.with_basin(states.per_cell([p * c for p, c in zip(fallen, concentration)]))
    mean_input = states.with_basin(states.per_cell(concentration))
    terms_in = [("tracer in the precipitation", solute)]
    water = [run.statistic(n) for n in ("rain.sta", "snow.sta", "irr_sw.sta", "irr_gw.sta")]
    if water[2] is not None or water[3] is not None:
        # The irrigation model's concentration of the water it applies
        # (precipitation and irrigation), weighted by that water, step by
        # step: its solute less the input concentration's share is the
        # irrigation water's.
        mixed = run.statistic(relative("irrigation", statext))
        if mixed is None:
            raise BalanceError(located(run.output, relative("irrigation", statext)) +
                               ": not written (the irrigation water's tracer, statcode 2001)")
        irrigation = {}
        for code in states.codes:
            total = 0.0
            for k in range(1, len(run.steps)):
                irrigated = sum(w[code][k] for w in water[2:] if w is not None)
                if irrigated <= 0:
                    continue
                # rain.sta and snow.sta keep three decimals, the irrigation
                # statistics five: the rain of the step is what the first
                # hold beyond the irrigation, none within their rounding.
                rained = water[0][code][k] + water[1][code][k] - irrigated
                rained = rained if rained > STATISTIC_ROUNDING else 0.0
                total += mixed[code][k] * (irrigated + rained) - mean_input[code] * rained
                solute[code] -= mean_input[code] * irrigated
            irrigation[code] = total
        states.with_basin(solute)
        # Only what the rivers give comes into the land: the water pumped from
        # below takes its solute out of the soil columns or the baseflow, so
        # it moves within the land. With both in the run no file tells the
        # rivers' share.
        pumped = water[3] is not None and any(v > 0 for rows in water[3].values() for v in rows[1:])
        given = water[2] is not None and any(v > 0 for rows in water[2].values() for v in rows[1:])
        if pumped:
            irrigation = None if given else {c: 0.0 for c in irrigation}
        terms_in.append(("tracer in the irrigation water",
                         None if irrigation is None else states.with_basin(irrigation)))
    # What the channels receive: the runoff with its concentration, step by
    # step.
    runoff = run.statistic(runoff_file)
    conc = run.statistic(relative("SurfaceRoutingModel" if surface else "unsatzon_model", statext))
    out = None
    if runoff is not None and conc is not None:
        out = states.with_basin({c: sum(runoff[c][k] * conc[c][k] for k in range(1, len(run.steps)))
                                 for c in states.codes})
    terms_out = [("tracer in the runoff to the channels", out)]
    # A cell with a glacier carries no tracer: the snow model's glacier step
    # moves none, so the solute of the precipitation on it goes nowhere.
    fraction = states.glacier_fraction()
    if fraction is not None:
        shares = fraction if isinstance(fraction, list) else [fraction] * len(fallen)
        dropped = [p * c if f > 0 else 0.0 for p, c, f in zip(fallen, concentration, shares)]
        terms_out.append(("tracer on glacier cells (not carried)",
                          states.with_basin(states.per_cell(dropped))))
    # The stores at the end of the run and of its first step: amounts per
    # cell (the soil's stack level 0, the surface load, to its last layer).
    # On a lake's cells the surface load is the solute of the lake's water,
    # which the channels hold with the lake's volume: the soil keeps its
    # layers there. The lakes take the solute of the rain on their cells and
    # of their ponds' exchange with the soil from the land, step by step
    # (the routing's statistic of it; a run that did not write it has it in
    # no file).
    lakes = states.lake_cells()
    if lakes:
        taken = run.statistic(relative("lakes", statext))
        terms_out.append((LAKE_SOLUTE, None if taken is None else states.with_basin(
            {c: sum(taken[c][1:]) for c in states.codes})))
    terms_store = []
    for label, module in (("canopy", "interception_model"), ("snow cover", "snow_model"),
                          ("soil columns and their surface load", "unsatzon_model")):
        change = {c: 0.0 for c in states.codes}
        for directory, sign in ((output, 1.0), (start, -1.0)):
            file = located(directory, relative(module, gridext))
            if not os.path.exists(file):
                raise BalanceError(f"{file}: not written (the tracer's grids at the end of the run, gridcode 3)")
            values, levels = read_stack(file)
            lake_surface = module == "unsatzon_model"
            cells = [sum(v for v in values[i * levels + (1 if lake_surface and i in lakes else 0):(i + 1) * levels]
                         if v != -9999.0)
                     for i in range(len(values) // levels)]
            for c, amount in states.per_cell(cells).items():
                change[c] += sign * amount
        terms_store.append((label, states.with_basin(change)))
    # The solute of the water standing on the land: the amount per cell the
    # surface routing leaves at the end of a step (the silting-up model's
    # tracer grid, or the routing's own without that model).
    files = [located(d, relative("SiltingUpModel", gridext)) for d in (output, start)]
    if all(os.path.exists(f) for f in files):
        change = {c: 0.0 for c in states.codes}
        for file, sign in zip(files, (1.0, -1.0)):
            values, _ = read_stack(file)
            for c, amount in states.per_cell([v if v != -9999.0 else 0.0 for v in values]).items():
                change[c] += sign * amount
        terms_store.append(("water standing on the land", states.with_basin(change)))
    elif surface:
        missing = next(f for f in files if not os.path.exists(f))
        raise BalanceError(f"{missing}: not written (the tracer's grids at the end of the run, gridcode 3)")
    under = [states.solutes_under_way_at[d].get(number, {}) for d in (output, start)]
    terms_store.append(("under way to the channels",
                        states.with_basin({c: under[0].get(c, 0.0) - under[1].get(c, 0.0) for c in states.codes})))
    deep = [states.deep_solute(d, lambda layer, d=d: located(d, "%s%s%d%s.%s" % (path, name, layer, "grou", gridext)))
            for d in (output, start)]
    if deep[0] is not None:
        terms_store.append(("aquifer layers below the first",
                            states.with_basin({c: deep[0][c] - deep[1][c] for c in states.codes})))
    owed = [states.solute_owed(d, number) for d in (output, start)]
    if owed[0] is not None:
        terms_store.append(("aquifer's flow, owed to the columns",
                            states.with_basin({c: owed[0][c] - owed[1][c] for c in states.codes})))
    return name, (terms_in, terms_out, terms_store), None, mean_input


# The flows between the land and the channels: a balance of the basin as a
# whole leaves them out, as each is the one part's out and the other's in.
RUNOFF_SOLUTE = "tracer in the runoff to the channels"
IRRIGATION_SOLUTE = "tracer in the irrigation water"
LAKE_SOLUTE = "tracer the lakes' ponds take from the land"
RECEIVED = "runoff received"
RIVER_IRRIGATION = "irrigation from the rivers"
# The rows of the solute the channels hold (channel_water's keys).
CHANNEL_STORES = {"channels": "change of the solute in the channels", "reservoirs": "change of the reservoirs' solute",
                  "retention": "change of the retention's solute"}


def channel_tracer_terms(run, spec, terms, held, owed, volume, seconds):
    """A tracer's balance of the channels, in concentration unit x million m3,
    from the land's terms, the routing's outputs and the solute held (the
    change of each store channel_water fills) and the change of the solute
    the outlets owe the land for its irrigation: in, out and change of
    storage, each a list of (label, value), a value None where no file holds
    it."""
    number, name = spec[0], spec[1]
    land = dict(terms[0] + terms[1])
    received = volume(land[RUNOFF_SOLUTE])
    inflows = inflow_volume(run.inflows, run.steps[1:], seconds, number)
    with open(os.path.join(run.output, "Qstat.tab"), encoding="latin-1") as f:
        head = f.readline().split("\t")
    outlet_code = int(head[date_columns(head)].strip().strip('"'))
    _, discharge = table_files(run.output, "Qstat.tab", 0)
    concentration = run.statistic(spec[3] + name + "routi." + spec[4])
    left = None
    if concentration is not None and discharge:
        left = sum(q * c for q, c in zip(discharge[0][1:], concentration[outlet_code][1:])) * seconds / 1e6
    _, flows = table_files(run.output, "intake_*.txt", 0)
    _, concentrations = table_files(run.output, "intake_*.txt", number)
    taken = sum(q * c for f, cs in zip(flows, concentrations) for q, c in zip(f[1:], cs[1:])) * seconds / 1e6
    # The irrigation water's solute the land receives is what the rivers
    # give; the river water the soil takes in carries the routed
    # concentration the river record showed the cells, which no file holds.
    given = land.get(IRRIGATION_SOLUTE)
    given = volume(given) if given is not None else None
    terms_out = [("at the outlet", left), ("intakes", taken), (RIVER_IRRIGATION, given)]
    if volume(run.flux("gwin.sta")):
        terms_out.append(("re-infiltration into the soil", None))
    # The main channels' and flood plains' storages: their solute is in no
    # file written before they kept it.
    stores = {"channels": 0.0, "reservoirs": 0.0, "retention": None}
    stores.update(held)
    terms_store = [(CHANNEL_STORES.get(key, "change of the solute in the " + key), value)
                   for key, value in stores.items()]
    terms_in = [(RECEIVED, received), ("external inflows", inflows)]
    if LAKE_SOLUTE in land:
        terms_in.append((LAKE_SOLUTE, None if land[LAKE_SOLUTE] is None else volume(land[LAKE_SOLUTE])))
    if owed:
        terms_in.append(("solute owed by the outlets for irrigation (change)", owed))
    return terms_in, terms_out, terms_store


def basin_tracer_terms(land, channels, to_mm):
    """A tracer's balance of the basin as a whole, in concentration unit x mm
    over the basin: the land's and the channels' terms (to_mm the channels'
    million m3 as mm over the basin) without the flows between them, the
    runoff the channels receive and the irrigation water the rivers give
    (the soil's river water is in neither part's terms)."""
    internal = {RUNOFF_SOLUTE, RECEIVED, RIVER_IRRIGATION, IRRIGATION_SOLUTE, LAKE_SOLUTE}
    tables = []
    for land_terms, channel_terms in zip(land, channels):
        tables.append([(label, values[0] if values is not None else None) for label, values in land_terms
                       if label not in internal] +
                      [(label, value if value is None else to_mm(value)) for label, value in channel_terms
                       if label not in internal and value is not None])
    return tables
