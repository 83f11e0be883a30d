"""A spin-up's passes. Its statistics hold the rows of every pass, one pass
after the other, and every pass reads the inputs from the start again (the
external inflows too); the grids written at the end of the run, the run sums
among them, and the state are the last pass's."""

import os

from .common import BalanceError, STATISTIC_ROUNDING
from .files import read_statistics

# The statistics whose first row says whether a run's first step is that of
# another (the stores and fluxes the land's balance reads).
FIRST_STEP_WITNESSES = ("etr.sta", "qg.sta", "qgsr.sta", "sb2.sta", "si.sta", "snowstor.sta")


def spin_up(sections):
    """(passes, whether the temperature pre-spin-up runs) of a run that
    repeats its period ([SpinUp] switch 1), or None."""
    lines = sections.get("SpinUp", [])
    if len(lines) < 3 or lines[0].split()[0] != "1":
        return None
    return int(lines[2].split()[0]), int(lines[1].split()[0]) > 0


def pass_starts(steps):
    """The index of the first row of each pass: a row dated at or before the
    one above it begins a pass."""
    return [0] + [k for k in range(1, len(steps)) if steps[k] <= steps[k - 1]]


def period_text(steps):
    """The balance's period as the header names it: from the end of the
    first step to the end of the last, and in a spin-up the passes between
    them."""
    first, last = "%04d-%02d-%02d %02d:%02d" % steps[0], "%04d-%02d-%02d %02d:%02d" % steps[-1]
    passes = len(pass_starts(steps))
    if passes == 1:
        return f"from the end of {first} to the end of {last}"
    return f"of the {passes} passes of a spin-up, from the end of {first} in pass 1 to the end of {last} in pass {passes}"


def check_first_step(sections, output, start):
    """With a spin-up the run in start must be this run's first step: one
    pass of one step whose statistics' row is this run's first. A run of the
    spin-up's control file ended after its first step makes that step once
    per pass, and its temperature pre-spin-up takes the soil temperatures from
    that step alone."""
    spin = spin_up(sections)
    if spin is None:
        return
    for name in FIRST_STEP_WITNESSES:
        paths = os.path.join(output, name), os.path.join(start, name)
        if not all(os.path.exists(p) for p in paths):
            continue
        first = read_statistics(paths[1])[1]
        if len(first) != 1:
            raise BalanceError(f"{start}: {name} holds {len(first)} rows: the start of a spin-up's balance is its "
                               "first step made once: end the run after its first step with one pass (the passes "
                               "of [SpinUp], its third value, set to 1)")
        if first[0] != read_statistics(paths[0])[1][0]:
            why = (": with the temperature pre-spin-up, a run ended after its first step takes its soil "
                   "temperatures from that step alone, not from the period" if spin[1] else "")
            instead = " or spin up without the temperature pre-spin-up," if spin[1] else ""
            raise BalanceError(f"{start}: its first step is not this run's ({name} differs){why}; leave out "
                               f"--start-state,{instead} and the residual holds the water in transit (see --help)")


def repeated_passes(run, means):
    """How often the run sums of the rain and snowfall grids, which hold the
    last pass (means: their mean over each sub-basin and the basin), stand for
    the run: once, or in a spin-up once per pass where every pass's rain.sta
    and snow.sta add up to them within their rounding (the passes read the
    same inputs); None where they do not."""
    starts = pass_starts(run.steps)
    if len(starts) == 1:
        return 1
    rain, snow = run.statistic("rain.sta"), run.statistic("snow.sta")
    if rain is None or snow is None:
        return None
    for begin, end in zip(starts, starts[1:] + [len(run.steps)]):
        for code, mean in means.items():
            fallen = sum(rain[code][begin:end]) + sum(snow[code][begin:end])
            if abs(fallen - mean) > (end - begin) * STATISTIC_ROUNDING + 1e-6 * abs(mean):
                return None
    return len(starts)
