"""The statistics of a run: its sub-basins, their areas, and the values of
every step."""

import os

from .common import BalanceError, at
from .control import control_sections, input_files, read_control, relative_cell_areas
from .files import read_statistics, value_decimals, zone_cells


class Run:
    def __init__(self, control, output=None):
        out, zones, self.inflows, self.reservoirs = read_control(control)
        self.output = output or out
        self.cellsize, self.zone_cells = zone_cells(zones)
        cellsize = self.cellsize
        self.cells = {}
        for _, code in self.zone_cells:
            self.cells[code] = self.cells.get(code, 0) + 1
        # The routing's area of a sub-basin counts its cells.
        self.areas = {code: n * cellsize ** 2 / 1e6 for code, n in self.cells.items()}
        # The statistics weigh each cell by its relative area.
        self.weights = relative_cell_areas(control_sections(control), input_files(control), cellsize,
                                           self.zone_cells)
        self.area_sums = {}
        for i, code in self.zone_cells:
            self.area_sums[code] = self.area_sums.get(code, 0.0) + self.weights[i]
        self.steps = None
        # The statistics the balance summed (a flux) or took the change of
        # (a store), with their decimals: their rounding bounds its residual.
        self.rounded = []

    def zone_means(self, values):
        """The mean over each sub-basin code and over the basin (0) of a value
        per cell (a list over the grid, or one value), each cell weighed by its
        relative area as the statistics weigh it."""
        sums = {}
        for i, code in self.zone_cells:
            sums[code] = sums.get(code, 0.0) + at(values, i) * self.weights[i]
        means = {code: sums.get(code, 0.0) / a if a else 0.0 for code, a in self.area_sums.items()}
        means[0] = sum(sums.values()) / sum(self.area_sums.values())
        return means

    def with_basin(self, mm):
        """mm per sub-basin with the basin's (0): the sub-basins' mean by
        area, as the statistics' total."""
        codes = sorted(self.area_sums)
        mm[0] = sum(mm[c] * self.area_sums[c] for c in codes) / sum(self.area_sums[c] for c in codes)
        return mm

    def statistic(self, name):
        """Per sub-basin code and 0 (the basin): the values of every step."""
        path = os.path.join(self.output, name)
        if not os.path.exists(path):
            return None
        codes, rows = read_statistics(path)
        if self.steps is None:
            self.steps = [d for d, _ in rows]
        elif [d for d, _ in rows] != self.steps:
            raise BalanceError(f"{name}: not a row every step like the other statistics (code 2001)")
        series = {code: [v[i] for _, v in rows] for i, code in enumerate(codes)}
        series[0] = [v[len(codes)] for _, v in rows]
        return series

    def flux(self, *names):
        total = None
        for name in names:
            s = self.statistic(name)
            if s is None:
                continue
            self.rounded.append((name, len(self.steps) - 1))
            sums = {code: sum(values[1:]) for code, values in s.items()}
            total = sums if total is None else {c: total[c] + sums[c] for c in total}
        return total

    def change(self, name):
        s = self.statistic(name)
        if s is None:
            return None
        self.rounded.append((name, 2))
        return {code: values[-1] - values[0] for code, values in s.items()}

    def rounding_bound(self, exact=()):
        """mm the rounding of the statistics the balance read can move a
        residual at most: half a unit of the last decimal of each value it
        took, those of the statistics exact stands in for left out (the
        grids' run sums of the rain and snowfall)."""
        return sum(count * 0.5 * 10.0 ** -value_decimals(os.path.join(self.output, name))
                   for name, count in self.rounded if name not in exact)
