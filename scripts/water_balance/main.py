"""The command: reads a run's outputs and prints its balances."""

import argparse
import os
import sys

from . import __doc__ as MANUAL
from .channels import channel_changes, inflow_volume, reservoir_tables
from .common import BalanceError, STATISTIC_ROUNDING
from .control import control_sections, step_minutes
from .files import table_files
from .land import external_table_water
from .report import print_column, ratio_text
from .states import States
from .statistics import Run
from .tracers import RECEIVED, basin_tracer_terms, channel_tracer_terms, tracer_specs, tracer_tables


def main():
    parser = argparse.ArgumentParser(prog="water-balance", description=MANUAL, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("control")
    parser.add_argument("--output", help="the run's output directory (default: that of the control file)")
    parser.add_argument("--start-state", metavar="DIR",
                        help="output directory of the same run ended after its first step: its storage content "
                             "file and end-of-run grids are the water in transit at the start of the balance")
    args = parser.parse_args()
    try:
        run = Run(args.control, args.output)
        # The channels' terms in m3/s last the routing's step.
        routing_minutes = step_minutes(control_sections(args.control), "routing_model")
        states = None
        if args.start_state:
            states = States(args.control, run)
        fallen = run.flux("rain.sta", "snow.sta")
        sums = states.precipitation_sums(run.output, args.start_state) if states else None
        if sums is not None:
            fallen = sums
        # The irrigation model adds its water to the precipitation the snow
        # model divides into rain and snowfall: what the rivers give comes
        # into the land, what is pumped from below moves within it.
        from_rivers, pumped = run.flux("irr_sw.sta"), run.flux("irr_gw.sta")
        precipitation = None if fallen is None else {
            c: fallen[c] - (from_rivers or {}).get(c, 0.0) - (pumped or {}).get(c, 0.0) for c in fallen}
        terms_in = [("precipitation after correction", precipitation),
                    ("glacier ice and firn melt", run.flux("qice.sta", "qfirn.sta")),
                    ("irrigation from the rivers", from_rivers),
                    ("river water taken into the soil", run.flux("gwin.sta"))]
        table = external_table_water(args.control, run, args.start_state)
        if table is not None:
            terms_in.append(("groundwater table of the partner (Balance)", table))
        runoff_file = "qgsr.sta" if os.path.exists(os.path.join(run.output, "qgsr.sta")) else "qg.sta"
        runoff = run.flux(runoff_file)
        terms_out = [("real evapotranspiration", run.flux("etr.sta")),
                     ("runoff to the channels (" + runoff_file + ")", runoff)]
        # The drains give their water to the interflow, so it is part of the
        # runoff: shown apart, it is taken out of the rest.
        drained = run.flux("qdrain.sta") if os.path.exists(os.path.join(run.output, "qdrain.sta")) else None
        if drained is not None and runoff is not None:
            terms_out[1:] = [("drainage to the channels (qdrain.sta)", drained),
                             ("other runoff to the channels (" + runoff_file + " less qdrain.sta)",
                              {c: runoff[c] - drained[c] for c in runoff})]
        # A lake's cells: the land's statistics book the evaporation of their
        # ponds and the water the columns take from them, and the rain on
        # them, which the ponds hold: what the lakes give the land.
        lakes = {}
        for (path, code), rows in zip(run.reservoirs, reservoir_tables(run.reservoirs)):
            given = sum(row["ETR"] - row["QGW"] - row["PREC"] for row in rows[1:])
            if code in run.areas and any(row["ETR"] or row["QGW"] or row["PREC"] for row in rows):
                lakes[code] = lakes.get(code, 0.0) + given / (run.areas[code] * 1000.0)
        if lakes:
            terms_in.append(("water the lakes give the land (their files)",
                             run.with_basin({c: lakes.get(c, 0.0) for c in run.areas})))
        terms_store = [("canopy", run.change("si.sta")), ("snow cover", run.change("snowstor.sta")),
                       ("soil columns", run.change("sb2.sta")), ("water on the land", run.change("srstor.sta"))]
        if states:
            start, end = [], []
            states.held(args.start_state, start)
            states.held(run.output, end)
            before = dict(start)
            for label, values in end:
                old = before.get(label, {})
                change = {c: values[c] - old.get(c, 0.0) for c in values}
                terms_store.append((label, run.with_basin(change)))
    except (OSError, BalanceError, ValueError, KeyError) as e:
        print(f"water-balance: {e}", file=sys.stderr)
        return 1
    if run.steps is None:
        print("water-balance: no statistics found in " + run.output, file=sys.stderr)
        return 1

    codes = sorted(run.areas)
    columns = codes + [0]
    names = ["sub-basin %d" % c for c in codes] + ["basin"]
    width = max(38, max(len(n) for n, _ in terms_in + terms_out + terms_store) + 2)
    print("Water balance from the end of %04d-%02d-%02d %02d:%02d to the end of %04d-%02d-%02d %02d:%02d, mm"
          % (run.steps[0] + run.steps[-1]))
    print(" " * width + "".join("%14s" % n for n in names))

    def row(label, values):
        print(("%-" + str(width) + "s") % label + "".join("%14.4f" % values.get(c, 0.0) for c in columns))

    total_in = {c: 0.0 for c in columns}
    total_out = {c: 0.0 for c in columns}
    stored = {c: 0.0 for c in columns}
    for group, terms, acc in (("in", terms_in, total_in), ("out", terms_out, total_out),
                              ("change of storage", terms_store, stored)):
        print(group + ":")
        for label, values in terms:
            if values is None:
                continue
            row("  " + label, values)
            for c in columns:
                acc[c] += values.get(c, 0.0)
    residual = {c: total_in[c] - total_out[c] - stored[c] for c in columns}
    row("residual (in transit, see --help)" if not args.start_state else "residual (see --help)", residual)
    # Precipitation within the rounding of the statistics it comes from is
    # none: a ratio to it would say nothing (rain.sta and snow.sta keep three
    # decimals a step; the grids' run sums every digit, less the irrigation
    # statistics' five).
    noise = (len(run.steps) - 1) * (STATISTIC_ROUNDING if sums is None else 2e-5)

    def ratio(c):
        p = (terms_in[0][1] or {}).get(c)
        return ratio_text(residual[c], 0.0 if p is None else p, noise, "no precipitation")

    print(("%-" + str(width) + "s") % "residual / precipitation" + "".join(ratio(c) for c in columns))

    # The channels, in million m3 over the basin.
    area = sum(run.areas.values())
    mm_to_hm3 = area / 1000.0
    seconds = None if routing_minutes is None else routing_minutes * 60.0
    _, outlet = table_files(run.output, "Qstat.tab", 0)
    intake_files, intakes = table_files(run.output, "intake_*.txt", 0)
    lakes = reservoir_tables(run.reservoirs)
    if runoff is not None and seconds is not None and outlet and outlet[0]:
        irrigation = run.flux("irr_sw.sta")
        gwin = run.flux("gwin.sta")
        # Volumes from the sub-basins' columns: the basin's column is their
        # mean rounded again, which over a year leaves more than the digits of
        # each (irrigation has five decimals a step).
        def volume(mm):
            return sum(mm[c] * run.areas[c] for c in run.areas) / 1000.0 if mm else 0.0

        received = volume(runoff)
        left = sum(outlet[0][1:]) * seconds / 1e6
        taken = sum(sum(v[1:]) for v in intakes) * seconds / 1e6
        given = volume(irrigation)
        reinfiltrated = volume(gwin)
        reservoirs = sum(rows[-1]["V"] - rows[0]["V"] for rows in lakes if rows) / 1e6
        # A lake's own terms: the exchange of its cells' ponds with the
        # ground, the rain on them and their evaporation (zero for a
        # reservoir, which has no cells).
        def lake_term(name):
            return sum(row[name] for rows in lakes for row in rows[1:]) / 1e6

        exchanged, rained, evaporated = lake_term("QGW"), lake_term("PREC"), lake_term("ETR")
        inflows = inflow_volume(run.inflows, run.steps[1:], seconds)
        channels = channel_solutes = None
        if args.start_state:
            try:
                channels, reservoirs, channel_solutes = channel_changes(args.control, run, args.start_state)
            except (OSError, BalanceError, ValueError, KeyError, IndexError) as e:
                print(f"water-balance: {e}", file=sys.stderr)
                return 1
        print("Channels of the basin (%.2f km2), million m3:" % area)
        lake_rows = {"  lakes' exchange with the ground", "  precipitation on lakes", "  evaporation from lakes"}
        has_lakes = any(row["A"] > 0 and (row["QGW"] or row["ETR"] or row["PREC"]) for rows in lakes for row in rows)
        for label, value in (("  runoff received", received), ("  external inflows", inflows),
                             ("  lakes' exchange with the ground", exchanged),
                             ("  precipitation on lakes", rained),
                             ("  discharge at the outlet", left), ("  evaporation from lakes", evaporated),
                             ("  intakes", taken), ("  irrigation from the rivers", given),
                             ("  re-infiltration into the soil", reinfiltrated),
                             ("  change of the reservoirs", reservoirs)) + \
                (() if channels is None else (("  change of the water in the channels", channels),)):
            if label in lake_rows and not has_lakes:
                continue
            print(("%-" + str(width) + "s%14.6f") % (label, value))
        channel = (received + inflows + exchanged + rained - left - evaporated - taken - given - reinfiltrated -
                   reservoirs - (channels or 0.0))
        print(("%-" + str(width) + "s%14.6f") % ("residual (water in the channels)" if channels is None
                                                 else "residual (see --help)", channel))
        print(("%-" + str(width) + "s") % "residual / runoff received" +
              ratio_text(channel, received, none="nothing received"))
    if states and tracer_specs(states.sections):
        try:
            tables = tracer_tables(run, states, run.output, args.start_state, runoff_file)
        except (OSError, BalanceError, ValueError, KeyError, IndexError) as e:
            print(f"water-balance: {e}", file=sys.stderr)
            return 1
        land = run.statistic("srstor.sta")
        standing = sum(1 for k in range(1, len(run.steps)) if any(v[k] > 0 for v in land.values())) if land else 0
        for spec, terms, why, concentration in tables:
            name = spec[1]
            if terms is None:
                print(f"Tracer {name}: no balance: {why}")
                continue
            print(f"Tracer {name} on the land, concentration unit x mm:")
            print(" " * width + "".join("%14s" % n for n in names))
            totals = []
            for group, group_terms in zip(("in", "out", "change of storage"), terms):
                print(group + ":")
                total = {c: 0.0 for c in columns}
                for label, values in group_terms:
                    if values is None:
                        continue
                    row("  " + label, values)
                    for c in columns:
                        total[c] += values.get(c, 0.0)
                totals.append(total)
            residual = {c: totals[0][c] - totals[1][c] - totals[2][c] for c in columns}
            row("residual", residual)
            # The solute put in is the water's times its concentration: within
            # the water's rounding at that concentration it is none.
            print(("%-" + str(width) + "s") % "residual / in" +
                  "".join(ratio_text(residual[c], totals[0][c], noise * abs(concentration[c])) for c in columns))
            if runoff_file == "qgsr.sta" and standing:
                # The surface routing's tracer statistic weighs its runoff's
                # concentration with 1 and each cell's surface water with the
                # water standing on it: with water on the land it is no longer
                # the runoff's concentration.
                print("  (water stood on the land at the end of %d steps: there the surface routing's tracer "
                      "statistic mixes the water's concentration on the land with the runoff's, so the runoff's "
                      "solute is not exact)" % standing)
            if channel_solutes is not None:
                channel = channel_tracer_terms(run, spec, terms, channel_solutes.get(spec[0], {}), volume, seconds)
                print_column(f"Tracer {name} in the channels of the basin, concentration unit x million m3:",
                             channel, width, RECEIVED)
                print_column(f"Tracer {name} in the basin, land and channels, concentration unit x mm:",
                             basin_tracer_terms(terms, channel, lambda hm3: hm3 * 1000.0 / area), width, "in",
                             noise * abs(concentration[0]))
    if run.missing:
        print("not written, left out: " + " ".join(sorted(set(run.missing))))
    return 0

