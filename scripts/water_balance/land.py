"""The terms of the land's balance."""

import os

from .common import BalanceError
from .control import control_sections
from .files import read_grid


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
