"""The channels' water: the routing descriptions, the water held in the flow
arrays and linear storages, the external inflows and the reservoirs' and
lakes' files."""

import math
import os
import re
from collections import Counter

from .common import BalanceError, MISSING
from .control import control_sections
from .files import date_columns, numbers, row_date, run_state, table_files


def routing_channels(control):
    """Per routing description (sub-basin code, in the order of the control
    file): its area divisor and its channels in the order the routing model
    numbers them (OL, then SUMTRIB, then ZL), each as (kind, storage
    constant of the main channel and of the flood plain in hours, catchment
    area in km2 as the description gives it, the sub-basin codes it
    takes)."""
    sections = control_sections(control)
    descriptions, current = [], None
    for line in sections.get("routing_model", []):
        found = re.match(r"(TG|OL|SUMTRIB|ZL)\s+(-?\d+)((?:\s*&\s*\d+)*)", line)
        if not found:
            continue
        kind = found.group(1)
        if kind == "TG":
            divisor = re.search(r"AD\s*=\s*([-+0-9.eE]+)", line)
            current = {"code": int(found.group(2)), "divisor": float(divisor.group(1)) if divisor else 1.0,
                       "OL": [], "SUMTRIB": [], "ZL": [], "tributaries": []}
            descriptions.append(current)
            continue
        if current is None:
            continue
        codes = [int(found.group(2))] + [int(c) for c in re.findall(r"\d+", found.group(3))]
        if kind != "ZL":
            current["tributaries"] += codes
        groups = re.findall(r"\(([^()]*kh\s*=[^()]*)\)", line)
        values = [float(v) for v in re.findall(r"=\s*([-+0-9.eE]+)", groups[-1])] if groups else []
        values += [0.0] * (10 - len(values))
        current[kind].append((kind, values[0] if values[0] > 0 else 0.01, values[1] if values[1] > 0 else 0.01,
                              values[9] if values[9] > 0 else 0.000001, codes))
    return [(d["code"], d["divisor"], d["OL"] + d["SUMTRIB"] + d["ZL"], d["tributaries"]) for d in descriptions]


def catchment_areas(descriptions, cells, cellsize, qstat):
    """km2 of the catchment of each sub-basin (the routing's area of a
    sub-basin: its own cells and those of every sub-basin above it, over its
    area divisor), by its index (the order of the sub-basins in Qstat.tab)
    and by its code."""
    with open(qstat, encoding="latin-1") as f:
        head = f.readline().split("\t")
    codes = [int(c.strip().strip('"')) for c in head[4:] if c.strip().strip('"').isdigit()]
    above = {d[0]: d[3] for d in descriptions}
    divisor = {d[0]: d[1] for d in descriptions}

    def upstream(code, seen):
        if code in seen:
            raise BalanceError("the routing descriptions form a loop at sub-basin %d" % code)
        return cells.get(code, 0) + sum(upstream(c, seen | {code}) for c in above.get(code, []))

    by_code = {c: upstream(c, frozenset()) * cellsize ** 2 / 1e6 / divisor.get(c, 1.0) for c in codes}
    return {i + 1: by_code[c] for i, c in enumerate(codes)}, by_code


def channel_water(lines, descriptions, areas, solutes=None):
    """Million m3 of water in the channels as the routing section of a storage
    content file holds it, and the reservoirs' volume (m3). A channel holds the
    values of its flow array behind the a it released in its last step, in
    each sub-channel's segment of a + maxdelta values (mm per step over the
    channel's catchment, each value a sub-interval), and in its main channel
    and flood plain the linear storage behind the outflow of each sub-interval
    (B / A times it, with the recession factors exp(-1 / k) and the flood-plain
    share of the last step). areas: km2 of each sub-basin's catchment as the
    routing takes it, by index and by code (catchment_areas); an inflow's
    channel takes the area its description gives. solutes, when given,
    receives per tracer t the solute (concentration unit x million m3) of the
    flow arrays (a tracer's array holds the concentration of each value of the
    water's), of the reservoirs (volume times their concentration) and, where
    the file holds it, of the main channels' and flood plains' storages (the
    concentration of the water behind each sub-interval's outflow): under
    "channels", "reservoirs" and "retention"."""
    water, reservoirs = 0.0, 0.0
    element, channel, block = -1, 0, None
    # The water values held in the last channel's flow array, by position.
    held_water = None
    k = 0
    while k < len(lines):
        line = lines[k]
        if "(routing subbasin with tributaries" in line:
            element += 1
            channel = 0
            if element >= len(descriptions) or int(numbers(line)[0]) != descriptions[element][0]:
                raise BalanceError("the storage content file's routing section does not follow the routing "
                                   "descriptions of the control file")
        elif "(tracer/flow index and" in line:
            t, d, a, maxdelta, nsub = (int(v) for v in numbers(line)[:5])
            count = a + (a + maxdelta) * nsub
            values, k = [], k + 1
            separated = lines[k] if k < len(lines) else ""
            while len(values) < count and k < len(lines):
                values.extend(numbers(lines[k]))
                k += 1
            k -= 1
            if t != 0 and solutes is not None and held_water is not None and held_water[0] == d:
                amount = sum(w * values[i] for i, w in held_water[1].items())
                totals = solutes.setdefault(t, {"channels": 0.0, "reservoirs": 0.0})
                totals["channels"] += amount / held_water[2] * held_water[3] * 1000 / 1e6
            if t == 0:
                held_water = None
                inflow = "external inflow" in line
                # The "&" codes of a SUMTRIB channel keep arrays the routing
                # never moves; only the channel's own code carries its water.
                block = None
                if inflow or "\t" in separated:
                    channel += 1
                    kind, kh, kv, area, codes = descriptions[element][2][channel - 1]
                    # A SUMTRIB channel carries the area-weighted mean of its
                    # sub-basins' runoff: its water covers all of them.
                    if kind == "SUMTRIB":
                        area = sum(areas[1][c] for c in codes)
                    elif not inflow:
                        area = areas[0][d]
                    length = a + maxdelta
                    positions = [i for j in range(nsub) for i in range(j * length + a, (j + 1) * length)]
                    positions += list(range(nsub * length, len(values)))
                    held = sum(values[i] for i in positions)
                    water += held / a * area * 1000
                    held_water = (d, {i: values[i] for i in positions}, a, area)
                    block = {"a": a, "area": area, "rm": math.exp(-1 / kh), "rf": math.exp(-1 / kv), "qaus": None}
        elif ".Qaus[subchannel" in line and block is not None:
            block["qaus"] = numbers(line)
        elif ".qvzuq[subchannel" in line and block is not None and block["qaus"] is not None:
            f = numbers(line)[0]
            b = block["rm"] * (1 - f) + block["rf"] * f
            if b < 1:
                water += sum(block["qaus"]) * b / (1 - b) / block["a"] * block["area"] * 1000
            # Million m3 held behind each sub-interval's outflow.
            block["held"] = [q * b / (1 - b) / block["a"] * block["area"] * 1000 / 1e6 if b < 1 else 0.0
                             for q in block["qaus"]]
            block["qaus"] = None
        elif ".Caus[subchannel" in line and block is not None and block.get("held") is not None:
            t = int(re.search(r"\[tracer (\d+)\]", line).group(1))
            if solutes is not None:
                totals = solutes.setdefault(t, {"channels": 0.0, "reservoirs": 0.0})
                totals["retention"] = totals.get("retention", 0.0) + sum(
                    h * c for h, c in zip(block["held"], numbers(line)))
        elif "(reservoir " in line:
            storage = numbers(line)
            reservoirs += storage[0]
            for t in range(1, len(storage)):
                if solutes is not None:
                    totals = solutes.setdefault(t, {"channels": 0.0, "reservoirs": 0.0})
                    totals["reservoirs"] += storage[0] * storage[t] / 1e6
        k += 1
    return water / 1e6, reservoirs / 1e6


def inflow_volume(inflows, dates, seconds, tracer=0):
    """Million m3 the external inflows (m3/s, one record a step) bring in the
    steps of the given dates; with a tracer, its solute (concentration unit x
    million m3: the tracers' concentrations follow the discharge's column).
    A date the steps hold more than once (each pass of a spin-up reads the
    inflows from the start again) brings its record as often."""
    wanted, total = Counter(dates), 0.0
    for path, column in inflows:
        # The description counts the discharge's column with four date
        # columns; a header line "YY MM DD HH mm ..." adds a minute column.
        dated = 4
        with open(path, encoding="latin-1") as f:
            for line in f:
                parts = line.split()
                if parts and not parts[0][0].isdigit():
                    if len(parts) > 5 and [p.strip("YMDH") for p in parts[:4]] == [""] * 4 and parts[4] == "mm":
                        dated = 5
                    continue
                at = column - 5 + dated
                if len(parts) > at + tracer and row_date(parts, dated) in wanted:
                    # A missing value (-9998 or less) brings nothing, as the
                    # routing takes it.
                    q = float(parts[at])
                    q = 0.0 if q <= MISSING else q * seconds * wanted[row_date(parts, dated)]
                    total += q * float(parts[at + tracer]) if tracer else q
    return total / 1e6


# Columns of a reservoir's file (after the date, and the minute when the
# routing steps are shorter than an hour): W, A, V, then m3, mm and m3/s of
# each term.
RESERVOIR_TERMS = ("W", "A", "V", "Qin", "", "", "Qout", "", "", "Irrig", "", "", "QGW", "", "", "ETR", "", "",
                   "PREC", "", "", "dV", "", "", "Abstr", "", "", "Err")


def reservoir_tables(paths):
    """Per reservoir file its rows, each a dict of the columns above."""
    tables = []
    for path, _ in paths:
        rows = []
        if not os.path.exists(path):
            continue
        with open(path, encoding="latin-1") as f:
            first = date_columns(f.readline().split("\t"))
            for line in f:
                parts = line.split("\t")
                if len(parts) >= first + len(RESERVOIR_TERMS) and parts[0].strip().lstrip("-").isdigit():
                    rows.append({name: float(parts[first + k]) for k, name in enumerate(RESERVOIR_TERMS) if name})
        tables.append(rows)
    return tables


def irrigation_debt(sections, descriptions, areas):
    """Million m3 that the outlets owe the land, as the storage content file's
    sections hold it, and per tracer the solute owed (concentration unit x
    million m3). An outlet that gave the land irrigation water it did not hold
    owes it (mm per step over its catchment) and pays it back from its later
    water; its file lists every element in the order of the descriptions."""
    water, solutes = 0.0, {}
    lines = sections.get("routing_irrigation_debt")
    if not lines:
        return water, solutes
    for element, line in enumerate(lines[1:1 + len(descriptions)]):
        values = numbers(line)
        area = areas[1][descriptions[element][0]]
        water += values[0] * area * 1000 / 1e6
        for t, solute in enumerate(values[1:], start=1):
            solutes[t] = solutes.get(t, 0.0) + solute * area * 1000 / 1e6
    return water, solutes


def channel_changes(control, run, start):
    """Million m3: the change of the water in the channels, of the
    reservoirs' volume and of the irrigation water the outlets owe the land,
    from the storage content files of the run and of its first step (they
    hold the reservoirs' volume to the last digit, the reservoir tables only
    to six); and per tracer the change of its solute in the channels, the
    reservoirs and the debt (channel_water, irrigation_debt)."""
    descriptions = routing_channels(control)
    areas = catchment_areas(descriptions, run.cells, run.cellsize, os.path.join(run.output, "Qstat.tab"))
    held, solutes, debts = [], [], []
    for output in (start, run.output):
        sections = run_state(output) or {}
        routing = sections.get("routing_model_v2")
        if routing is None:
            raise BalanceError(f"{output}: no storage content file with a routing section")
        solutes.append({})
        held.append(channel_water(routing, descriptions, areas, solutes[-1]))
        debts.append(irrigation_debt(sections, descriptions, areas))
    def change(t, key):
        end, begin = solutes[1][t], solutes[0].get(t, {})
        # The retention's solute in a file of earlier runs: no change the
        # files show.
        if key == "retention" and (key not in end or key not in begin):
            return None
        return end[key] - begin.get(key, 0.0)

    changes = {t: {key: change(t, key) for key in
                   list(solutes[1][t]) + (["retention"] if "retention" in solutes[0].get(t, {}) and
                                          "retention" not in solutes[1][t] else [])}
               for t in solutes[1]}
    owed = {t: debts[1][1].get(t, 0.0) - debts[0][1].get(t, 0.0) for t in set(debts[1][1]) | set(debts[0][1])}
    return held[1][0] - held[0][0], held[1][1] - held[0][1], debts[1][0] - debts[0][0], changes, owed


def volume(run, mm):
    """Million m3 of mm over each sub-basin: from the sub-basins' columns, as
    the basin's column is their mean rounded again, which over a year leaves
    more than the digits of each (irrigation has five decimals a step)."""
    return sum(mm[c] * run.areas[c] for c in run.areas) / 1000.0 if mm else 0.0


def channel_balance(control, run, start, runoff, seconds):
    """The channels' balance of the basin, million m3: rows (label, value,
    sign: 1 in, -1 out or change of storage), and with start the change of
    the solute each tracer holds in them and owes the land (channel_changes);
    None when the run routed nothing."""
    _, outlet = table_files(run.output, "Qstat.tab", 0)
    if runoff is None or seconds is None or not outlet or not outlet[0]:
        return None
    lakes = reservoir_tables(run.reservoirs)
    # A lake's own terms: the exchange of its cells' ponds with the ground,
    # the rain on them and their evaporation (none for a reservoir, which has
    # no cells).
    has_lakes = any(row["A"] > 0 and (row["QGW"] or row["ETR"] or row["PREC"]) for rows in lakes for row in rows)

    def lake_term(name):
        return sum(row[name] for rows in lakes for row in rows[1:]) / 1e6

    rows = [("runoff received", volume(run, runoff), 1),
            ("external inflows", inflow_volume(run.inflows, run.steps[1:], seconds), 1)]
    if has_lakes:
        rows += [("lakes' exchange with the ground", lake_term("QGW"), 1),
                 ("precipitation on lakes", lake_term("PREC"), 1)]
    rows.append(("discharge at the outlet", sum(outlet[0][1:]) * seconds / 1e6, -1))
    if has_lakes:
        rows.append(("evaporation from lakes", lake_term("ETR"), -1))
    rows += [("intakes", sum(sum(v[1:]) for v in table_files(run.output, "intake_*.txt", 0)[1]) * seconds / 1e6, -1),
             ("irrigation from the rivers", volume(run, run.flux("irr_sw.sta")), -1),
             ("re-infiltration into the soil", volume(run, run.flux("gwin.sta")), -1)]
    reservoirs = sum(rows_[-1]["V"] - rows_[0]["V"] for rows_ in lakes if rows_) / 1e6
    if not start:
        return rows + [("change of the reservoirs", reservoirs, -1)], None, None
    channels, reservoirs, owed, solutes, owed_solutes = channel_changes(control, run, start)
    if owed:
        # Water the land took that an outlet did not hold: the outlet gives it
        # from its later water.
        rows.insert(rows.index(next(r for r in rows if r[0] == "irrigation from the rivers")) + 1,
                    ("irrigation owed by the outlets (change)", owed, 1))
    return rows + [("change of the reservoirs", reservoirs, -1),
                   ("change of the water in the channels", channels, -1)], solutes, owed_solutes
