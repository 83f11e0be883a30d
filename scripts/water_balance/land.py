"""The terms of the land's balance."""

import os

from .channels import reservoir_tables
from .common import BalanceError
from .control import control_sections, dynamic_glacier_files
from .files import read_grid
from .requirements import RICHARDS, TOPMODEL, lakes_on, model_on, pond_statistic, row_value


def external_table_water(control, run, start_state):
    """mm over each sub-basin and the basin (0) that a coupled partner's
    groundwater table put into the soil columns, or None without one."""
    lines = control_sections(control).get("ExternalCoupling", [])
    words = [line.split() for line in lines]
    if not words or words[0][0] != "1":
        return None
    reads = int(words[5][0])
    if not any(w[1] == "GWTableExtern" for w in words[6:6 + reads]):
        return None
    writes = int(words[6 + reads][0])
    totals = [w[0] for w in words[7 + reads:7 + reads + writes]
              if w[1] == "Balance" and w[2].startswith("SumTotal")]
    if words[3][0] != "I" or not totals:
        raise BalanceError("[ExternalCoupling]: the partner's groundwater table needs the grid Balance written "
                           "for it with period I and a write code beginning with SumTotal")
    values = read_grid(os.path.join(run.output, totals[0]))[2]
    if start_state:
        first = read_grid(os.path.join(start_state, totals[0]))[2]
        values = [v - f for v, f in zip(values, first)]
    return run.zone_means(values)


def lakes_give(run):
    """mm over each sub-basin that the lakes give the land (their files): the
    land's statistics book the evaporation of the lakes' ponds, the water the
    columns take from them and the rain on them, which the ponds hold."""
    lakes = {}
    for (path, code), rows in zip(run.reservoirs, reservoir_tables(run.reservoirs)):
        given = sum(row["ETR"] - row["QGW"] - row["PREC"] for row in rows[1:])
        if code in run.areas and any(row["ETR"] or row["QGW"] or row["PREC"] for row in rows):
            lakes[code] = lakes.get(code, 0.0) + given / (run.areas[code] * 1000.0)
    return run.with_basin({c: lakes.get(c, 0.0) for c in run.areas}) if lakes else None


def land_terms(control, sections, run, states, start, program):
    """The land's balance: its in, out and change-of-storage terms, each a
    list of (label, {code: mm}) (a value None where no file holds it), the
    runoff to the channels (mm) and its statistic, and whether the
    precipitation came from the grids' run sums."""
    fallen = run.flux("rain.sta", "snow.sta")
    sums = states.precipitation_sums(run.output, start) if states else None
    if sums is not None:
        fallen = sums
    # The irrigation model adds its water to the precipitation the snow
    # model divides into rain and snowfall: what the rivers give comes into
    # the land, what is pumped from below moves within it.
    from_rivers, pumped = run.flux("irr_sw.sta"), run.flux("irr_gw.sta")
    precipitation = None if fallen is None else {
        c: fallen[c] - (from_rivers or {}).get(c, 0.0) - (pumped or {}).get(c, 0.0) for c in fallen}
    # Dynamic glaciers are a store of the balance (their mass balance),
    # whose melt moves water within it; a static glacier's melt comes in.
    dynamic = dynamic_glacier_files(sections)
    glacier_in = (("soil water the glaciers give back (sb2_immo.sta)", run.flux("sb2_immo.sta")) if dynamic
                  else ("glacier ice and firn melt", run.flux("qice.sta", "qfirn.sta")))
    terms_in = [("precipitation after correction", precipitation),
                glacier_in,
                ("irrigation from the rivers", from_rivers),
                ("river water taken into the soil", run.flux("gwin.sta"))]
    table = external_table_water(control, run, start)
    if table is not None:
        terms_in.append(("groundwater table of the partner (Balance)", table))
    surface = program == RICHARDS and model_on(sections, "SurfaceRoutingModel")
    runoff_file = "qgsr.sta" if surface else "qg.sta"
    runoff = run.flux(runoff_file)
    if program == TOPMODEL and runoff is not None:
        # The TOPMODEL soil model's statistics of a sub-basin's runoff weigh
        # every sub-basin alike in their basin column.
        runoff = run.with_basin(runoff)
    terms_out = [("real evapotranspiration", run.flux("etr.sta")),
                 ("runoff to the channels (" + runoff_file + ")", runoff)]
    # The drains give their water to the interflow, so it is part of the
    # runoff: shown apart, it is taken out of the rest.
    drained = run.flux("qdrain.sta") if os.path.exists(os.path.join(run.output, "qdrain.sta")) else None
    if drained is not None and runoff is not None:
        terms_out[1:] = [("drainage to the channels (qdrain.sta)", drained),
                         ("other runoff to the channels (" + runoff_file + " less qdrain.sta)",
                          {c: runoff[c] - drained[c] for c in runoff})]
    given = lakes_give(run)
    if given is not None:
        terms_in.append(("water the lakes give the land (their files)", given))
    snow_terms = ([("snow cover beside the glaciers (%s)" % dynamic["beside"], run.change(dynamic["beside"])),
                   ("glaciers: snow, firn and ice (%s)" % dynamic["glaciers"], run.change(dynamic["glaciers"]))]
                  if dynamic else [("snow cover", snow_cover(run, states, start))])
    terms_store = [("canopy", run.change("si.sta"))] + snow_terms
    if program == RICHARDS:
        terms_store += [("soil columns", run.change("sb2.sta")), ("water on the land", run.change("srstor.sta"))]
        if row_value(sections, "unsatzon_model", 3) == "1":
            terms_store.append(ponds(sections, run, states, start))
    if states:
        before, end = [], []
        states.held(start, before)
        states.held(run.output, end)
        before = dict(before)
        for label, values in end:
            old = before.get(label, {})
            terms_store.append((label, run.with_basin({c: values[c] - old.get(c, 0.0) for c in values})))
    return terms_in, terms_out, terms_store, runoff, runoff_file, sums is not None


def ponds(sections, run, states, start):
    """The change of the water in the soil columns' ponds: their statistic,
    or, where lakes stand on some of their cells, the ponds outside the
    lakes from the grids of the run's end and of its first step's."""
    if not lakes_on(sections):
        return "ponds", run.change(pond_statistic(sections))
    if not states:
        raise BalanceError("the ponds outside the lakes are read from the POND grid of [unsatzon_model] written "
                           "at the end of the run and of its first step: give --start-state DIR")
    end, before = states.ponds_outside_lakes(run.output), states.ponds_outside_lakes(start)
    return "ponds outside the lakes", run.with_basin({c: end[c] - before[c] for c in end})


def snow_cover(run, states, start):
    """The change of the snow cover: from the total snow storage grids of the
    run's end and of its first step's where both runs wrote them, else from
    snowstor.sta."""
    exact = states.snow_cover_change(run.output, start) if states else None
    return exact if exact is not None else run.change("snowstor.sta")
