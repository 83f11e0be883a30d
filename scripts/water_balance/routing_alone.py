"""Routing alone (-mode:routing): the channels route the sub-basin runoff an
earlier run wrote, the land's models are not set up, so the run has no land
balance; the channels' balance takes that runoff as they received it."""

import os

from .channels import channel_balance
from .common import BalanceError
from .control import step_minutes
from .files import read_statistics
from .requirements import RICHARDS, model_on, row_value


def routing_alone(sections, program):
    """The file of the runoff a run routed alone reads (the total-runoff
    statistics [unsatzon_model] names, in the output directory), where the
    routing is on and the soil model off; None otherwise."""
    if program != RICHARDS or not model_on(sections, "routing_model") or model_on(sections, "unsatzon_model"):
        return None
    return row_value(sections, "unsatzon_model", 19, "0")


def observed_inputs(sections):
    """The observed discharges a routing with flow control 2 or 3 takes as
    the input of the channels below its gauges (the file [routing_model]
    names after its statistics), and the flow control; None with flow
    control 1."""
    lines = sections.get("routing_model", [])
    control = int(float(lines[0].split()[0])) if lines else 0
    if control < 2:
        return None
    return (lines[4].split()[0] if len(lines) > 4 else "?"), control


def routed_runoff(run, name):
    """mm per sub-basin and the basin (0) the channels received from the end
    of the first step to the end of the last: routing alone takes the runoff
    file's row of its start date in its first step and the next row in each
    step after, and dates the step (its row of Qstat.tab) by it. The file's
    columns are the sub-basins in the order of their codes, then the total.
    Sets the run's steps to the dates of Qstat.tab."""
    qstat = os.path.join(run.output, "Qstat.tab")
    path = name if name.startswith(("/", "~")) else os.path.join(run.output, name)
    if not os.path.exists(qstat):
        raise BalanceError(f"routing alone ([unsatzon_model] off): {qstat} not written: the channels' balance reads "
                           "the steps and the discharge at the outlet from it (its line in [routing_model])")
    if name in ("", "0") or not os.path.exists(path):
        raise BalanceError(f"routing alone ([unsatzon_model] off): {path} not there: the channels routed the "
                           "runoff of an earlier run from the file on the total-runoff line of [unsatzon_model]")
    run.steps = [date for date, _ in read_statistics(qstat)[1]]
    rows = read_statistics(path)[1]
    dates = [date for date, _ in rows]
    if not run.steps or run.steps[0] not in dates:
        raise BalanceError(f"{path}: no row of the first step of Qstat.tab: not the runoff this run routed")
    first = dates.index(run.steps[0])
    taken = rows[first:first + len(run.steps)]
    if [date for date, _ in taken] != run.steps:
        raise BalanceError(f"{path}: its rows from the start on are not the steps of Qstat.tab: not the runoff this "
                           "run routed")
    codes = sorted(run.areas)
    return run.with_basin({code: sum(values[i] for _, values in taken[1:]) for i, code in enumerate(codes)})


def routing_alone_channels(control, sections, run, start, name):
    """The channels' balance of a run that routed alone (channel_balance)."""
    runoff = routed_runoff(run, name)
    minutes = step_minutes(sections, "routing_model")
    if minutes is None:
        raise BalanceError("[routing_model]: no time step")
    channels = channel_balance(control, run, start, runoff, minutes * 60.0)
    if channels is None:
        raise BalanceError(os.path.join(run.output, "Qstat.tab") + ": no rows of discharge")
    return channels[0]
