"""Printing a balance."""

from .channels import volume
from .spin_up import period_text
from .tracers import RECEIVED, basin_tracer_terms, channel_tracer_terms


def ratio_text(residual, total, noise=0.0, none="nothing in"):
    """A residual's ratio to its total, or none when the total is within
    noise of 0, as wide as a column and apart from the column before."""
    text = none if abs(total) <= noise else "%.2e" % (residual / total)
    return "%14s" % text if len(text) < 14 else " " + text


def print_column(title, terms, width, ratio, noise=0.0):
    """Prints a table of one column: in, out and change of storage (a value
    None in no file), the residual and its ratio to the first in term (all
    in terms for "in"), or "nothing in" when that is within noise of 0."""
    print(title)
    residual = 0.0
    for group, sign, group_terms in (("in", 1, terms[0]), ("out", -1, terms[1]), ("change of storage", -1, terms[2])):
        if ratio == "in":
            print(group + ":")
        for label, value in group_terms:
            if value is None:
                print(("%-" + str(width) + "s%14s") % ("  " + label, "in no file"))
                continue
            print(("%-" + str(width) + "s%14.6f") % ("  " + label, value))
            residual += sign * value
    total = terms[0][0][1] if ratio != "in" else sum(v for _, v in terms[0] if v is not None)
    print(("%-" + str(width) + "s%14.6f") % ("residual", residual))
    print(("%-" + str(width) + "s") % ("residual / " + ratio) + ratio_text(residual, total, noise))


def columns_of(run):
    """The sub-basin codes and 0 (the basin), and their names."""
    codes = sorted(run.areas)
    return codes + [0], ["sub-basin %d" % c for c in codes] + ["basin"]


def print_rows(run, terms, width, groups=("in", "out", "change of storage"), absent=None):
    """Prints the groups of a table of a column per sub-basin and the basin
    (each term (label, {code: value}), None where no file holds it: left out,
    or with absent in place of its values) and returns each group's
    totals."""
    columns, _ = columns_of(run)
    totals = []
    for group, group_terms in zip(groups, terms):
        print(group + ":")
        total = {c: 0.0 for c in columns}
        for label, values in group_terms:
            if values is None:
                if absent:
                    print(("%-" + str(width) + "s%14s") % ("  " + label, absent))
                continue
            print_row(run, "  " + label, values, width)
            for c in columns:
                total[c] += values.get(c, 0.0)
        totals.append(total)
    return totals


def print_row(run, label, values, width):
    print(("%-" + str(width) + "s") % label + "".join("%14.4f" % values.get(c, 0.0) for c in columns_of(run)[0]))


def print_land(run, terms, width, noise, residual_label, bound):
    """Prints the land's balance, the ratio of each residual to the
    precipitation (the first in term), or "no precipitation" where that is
    within noise of 0, and the most the statistics' rounding moves a residual
    (bound, mm)."""
    columns, names = columns_of(run)
    print("Water balance %s, mm" % period_text(run.steps))
    print(" " * width + "".join("%14s" % n for n in names))
    total_in, total_out, stored = print_rows(run, terms, width)
    residual = {c: total_in[c] - total_out[c] - stored[c] for c in columns}
    print_row(run, residual_label, residual, width)
    precipitation = terms[0][0][1] or {}
    print(("%-" + str(width) + "s") % "residual / precipitation" +
          "".join(ratio_text(residual[c], precipitation.get(c, 0.0), noise, "no precipitation") for c in columns))
    print(("%-" + str(width) + "s") % "rounding of the statistics, at most" + "%14.4f" % bound * len(columns))


def print_channels(run, rows, width, exact):
    """Prints the channels' balance (rows of channel_balance): without the
    states the residual is the change of the water in the channels."""
    print("Channels of the basin (%.2f km2), million m3:" % sum(run.areas.values()))
    for label, value, _ in rows:
        print(("%-" + str(width) + "s%14.6f") % ("  " + label, value))
    residual = sum(sign * value for _, value, sign in rows)
    print(("%-" + str(width) + "s%14.6f") % ("residual (see --help)" if exact else "residual (water in the channels)",
                                             residual))
    print(("%-" + str(width) + "s") % "residual / runoff received" +
          ratio_text(residual, rows[0][1], none="nothing received"))


def print_routing_alone(run, rows, runoff, exact, observed):
    """Prints what a run that routed alone has: no land balance, the
    channels' (rows of channel_balance), and where the routing took observed
    discharges in place of the simulated ones (observed: their file and the
    flow control, or None) that its residual holds their water."""
    print("Routing alone (-mode:routing) %s: no land balance: the land's models were not set up and the channels "
          "routed the runoff an earlier run wrote (%s)" % (period_text(run.steps), runoff))
    print_channels(run, rows, 38, exact)
    if observed:
        print("  (the routing took the observed discharges of %s as the input of the channels below their gauges, "
              "flow control %d of [routing_model]: the residual holds the water they gave in place of the "
              "simulated discharges, which no file books; with flow control 1 it does not)" % observed)


def print_tracers(run, tables, width, noise, runoff_file, seconds, channels):
    """Prints each tracer's balance on the land, and with the channels' states
    in the channels and in the basin as a whole."""
    columns, names = columns_of(run)
    land = run.statistic("srstor.sta") if tables else None
    standing = sum(1 for k in range(1, len(run.steps)) if any(v[k] > 0 for v in land.values())) if land else 0
    for spec, terms, why, concentration in tables:
        name = spec[1]
        if terms is None:
            print(f"Tracer {name}: no balance: {why}")
            continue
        print(f"Tracer {name} on the land, concentration unit x mm:")
        print(" " * width + "".join("%14s" % n for n in names))
        totals = print_rows(run, terms, width, absent="in no file")
        residual = {c: totals[0][c] - totals[1][c] - totals[2][c] for c in columns}
        print_row(run, "residual", residual, width)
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
        if channels is None or channels[1] is None:
            continue
        channel = channel_tracer_terms(run, spec, terms, channels[1].get(spec[0], {}), channels[2].get(spec[0], 0.0),
                                       lambda mm: volume(run, mm), seconds)
        print_column(f"Tracer {name} in the channels of the basin, concentration unit x million m3:",
                     channel, width, RECEIVED)
        area = sum(run.areas.values())
        print_column(f"Tracer {name} in the basin, land and channels, concentration unit x mm:",
                     basin_tracer_terms(terms, channel, lambda hm3: hm3 * 1000.0 / area), width, "in",
                     noise * abs(concentration[0]))
