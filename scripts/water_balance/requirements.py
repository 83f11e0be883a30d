"""What a balance needs a run to have written: the statistics it reads, each
with a row every step. A run that lacks one gets a list of every file and
the code to set, not a balance."""

import os
import re

from .common import BalanceError
from .control import control_lines, dynamic_glacier_files, has_standard_grid

# The statistics code of a row every step with a column per sub-basin.
EVERY_STEP = 2001
# The programs whose runs the script balances.
TOPMODEL, RICHARDS = "fluvorvco64", "fluvorvzo64 or fluvormpi64"


def model_on(sections, name):
    """Whether a model's section is there and its switch is not 0."""
    lines = sections.get(name, [])
    return bool(lines) and lines[0].split()[0] != "0"


def row_value(sections, name, row, default=None):
    """The first word of a row of a positional section (row 1 the value after
    the switch and the time step), or default where the section is shorter."""
    lines = sections.get(name, [])
    return lines[row + 1].split()[0] if len(lines) > row + 1 else default


def statistic_codes(control):
    """Per statistics file name the code its line in the control file gives
    it ("name code", the name as written, without a folder). A name given
    twice keeps its first line."""
    codes = {}
    for line in control_lines(control):
        words = line.split()
        if len(words) >= 2 and re.fullmatch(r"-?\d+", words[1]) and not re.fullmatch(r"[-+.\deE]+", words[0]):
            codes.setdefault(os.path.basename(words[0]), int(words[1]))
    return codes


def code_text(code):
    """What a statistics code writes, as a user reads it."""
    if code <= 1000:
        return "not written"
    kind, steps = divmod(code, 1000)
    if steps == 0:
        return "no rows"
    what = {1: "the basin's mean", 2: "means", 3: "the basin's sums", 4: "sums", 5: "means of the listed codes",
            6: "sums of the listed codes"}.get(kind, "rows of an unknown kind")
    return what + (" every step" if steps == 1 else " every %d steps" % steps)


def every_step(code):
    """Whether a code writes every sub-basin's value at the end of every step
    (2001; 4001 writes the same)."""
    return code in (2001, 4001)


class Needs:
    """The statistics a balance reads, with what each holds, and the
    problems a run's files show."""

    def __init__(self, control, output):
        self.control, self.output = control, output
        self.codes = statistic_codes(control)
        self.problems = []

    def need(self, name, what, row=None):
        """A statistic the balance reads: it must be written every step. row:
        where a positional section names it, for a name the section leaves
        at 0."""
        if name in ("", "0") and row:
            self.problems.append(f"{what}: {row} names no file: name one and give it code {EVERY_STEP}")
            return
        code = self.codes.get(name)
        there = os.path.exists(os.path.join(self.output, name))
        if code is None:
            if not there:
                self.problems.append(f"{name} ({what}): not in {self.output} and no line \"{name} <code>\" in "
                                     f"{self.control}: the script reads it by this name")
            return
        if not every_step(code):
            self.problems.append(f"{name} ({what}): code {code}, {code_text(code)}")
        elif not there:
            self.problems.append(f"{name} ({what}): code {code}, but not in {self.output}")

    def may_read(self, name, what):
        """A statistic the balance reads where the run wrote it: if it did, it
        must be written every step."""
        code = self.codes.get(name)
        there = os.path.exists(os.path.join(self.output, name))
        if code is not None and (there or code > 1000) and not every_step(code):
            self.problems.append(f"{name} ({what}): code {code}, {code_text(code)}")

    def fail_if_missing(self):
        if self.problems:
            raise BalanceError("the balance reads the stores where each step ends and the fluxes step by step: "
                               f"give each of these statistics the code {EVERY_STEP} in {self.control}:\n  " +
                               "\n  ".join(self.problems))


def program_of(sections):
    """Which program a control file runs: the TOPMODEL program reads
    [soil_model], the others [unsatzon_model]."""
    if model_on(sections, "soil_model") and not model_on(sections, "unsatzon_model"):
        return TOPMODEL
    return RICHARDS


def land_needs(sections, needs, program):
    """Enters the statistics the land's balance of a run reads into needs."""
    if model_on(sections, "snow_model"):
        needs.need("rain.sta", "the snow model's rain")
        needs.need("snow.sta", "the snow model's snowfall")
        # Dynamic glaciers are a store of their own, whose melt moves water
        # within it: the balance reads the snow beside them and their mass
        # balance in place of the snow cover and the melt. The soil water
        # their resizing gives back (sb2_immo.sta) is written with sb2.sta's
        # code.
        dynamic = dynamic_glacier_files(sections)
        if dynamic:
            needs.need(dynamic["beside"], "the snow beside the glaciers", "[ice_firn]")
            needs.need(dynamic["glaciers"], "the glaciers' mass balance", "[ice_firn]")
        else:
            needs.need("snowstor.sta", "the snow cover")
            if "ice_firn" in sections:
                needs.need("qice.sta", "the glaciers' ice melt")
                needs.need("qfirn.sta", "the glaciers' firn melt")
    if model_on(sections, "evapotranspiration"):
        needs.need("etr.sta", "the real evapotranspiration")
    if model_on(sections, "interception_model"):
        needs.need("si.sta", "the canopy's water")
    if program == TOPMODEL:
        # The TOPMODEL program has no irrigation, surface routing or
        # groundwater model: it reads no section of theirs.
        needs.need("qg.sta", "the runoff to the channels")
        return
    if model_on(sections, "irrigation"):
        needs.need("irr_sw.sta", "the irrigation from the rivers")
        needs.need("irr_gw.sta", "the irrigation from below")
    surface = model_on(sections, "SurfaceRoutingModel")
    if surface:
        needs.need("qgsr.sta", "the runoff to the channels")
        needs.need("srstor.sta", "the water on the land")
    if model_on(sections, "unsatzon_model"):
        needs.need("sb2.sta", "the soil columns")
        if not surface:
            needs.need("qg.sta", "the runoff to the channels")
        # With lakes the ponds outside them are read from the grid of the
        # ponds (States.ponds_outside_lakes).
        if row_value(sections, "unsatzon_model", 3) == "1" and not lakes_on(sections):
            needs.need(pond_statistic(sections), "the ponds", "row 15 of [unsatzon_model] (the POND statistics)")
        if model_on(sections, "groundwater_flow") and row_value(sections, "unsatzon_model", 2, "0") != "0":
            needs.need("gwin.sta", "the river water taken into the soil")
        needs.may_read("qdrain.sta", "the drains' water")


def lakes_on(sections):
    """Whether the soil's ponds on the cells of lakes are the lakes' water:
    the lake model is on and the grid lake_codes names its cells."""
    return model_on(sections, "lake_model") and has_standard_grid(sections, "lake_codes")


def pond_statistic(sections):
    """The file the soil model's POND statistics go to (row 15 of
    [unsatzon_model])."""
    return row_value(sections, "unsatzon_model", 15, "0")
