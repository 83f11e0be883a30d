"""The control file as the model reads it: its symbols, sections, steps and the
grids it names."""

import os
import re

from .common import BalanceError, at
from .files import read_grid


def substitute_symbols(text, symbols):
    """A line with each "$" word a symbol names replaced by its value (the
    first definition of a name wins), then "//" taken out, joining what
    stands around it. A word no symbol names stays: the model refuses it."""
    start, replaced = 0, 0
    while True:
        at = text.find("$", start)
        # A symbol whose value holds its own name would never end.
        if at < 0 or replaced > 1000:
            break
        word = re.match(r"\S*", text[at:]).group(0).split("//")[0].split(";")[0]
        value = symbols.get(word)
        if value is None:
            start = at + 1
            continue
        text = text[:at] + value + text[at + len(word):]
        replaced += 1
    return text.replace("//", "")


def control_lines(path):
    """The lines of a control file without comments, as the model reads
    them: its symbols ("$set $name = value", a value may use the symbols
    defined before) in place, the definitions left out."""
    symbols, lines = {}, []
    for line in open(path, encoding="latin-1").read().splitlines():
        text = line.split("#")[0]
        if "$set" in text:
            words = text.split()
            if len(words) >= 4:
                symbols.setdefault(words[1], substitute_symbols(words[3], symbols))
            lines.append("")
            continue
        lines.append(substitute_symbols(text, symbols))
    return lines


def control_sections(path):
    """Per section name: its lines without comments and blank lines."""
    sections, name = {}, ""
    for line in control_lines(path):
        text = line.strip()
        if not text:
            continue
        if text.startswith("[") and text.endswith("]"):
            name = text[1:-1]
            sections.setdefault(name, [])
            continue
        sections.setdefault(name, []).append(text)
    return sections


def step_minutes(sections, name):
    """The time step (minutes) of a model, the value after the switch of its
    section; None when the model is off or has no section."""
    lines = sections.get(name, [])
    if not lines or lines[0].split()[0] == "0":
        return None
    if len(lines) < 2:
        raise BalanceError(f"[{name}]: no time step after the switch")
    try:
        return float(lines[1].split()[0])
    except ValueError:
        raise BalanceError(f"[{name}]: the time step \"{lines[1].split()[0]}\" is no number")


def dynamic_glacier_files(sections):
    """The statistics of the dynamic glaciers (Glacier-Method 11 to 13 of
    [ice_firn] with the grid GlacierizedCells) that the balance reads: the
    snow beside the glaciers and the glaciers' mass balance (its first
    file), by their place in [ice_firn]; None without dynamic glaciers."""
    lines = sections.get("ice_firn")
    if not lines or not has_standard_grid(sections, "GlacierizedCells"):
        return None
    method = int(float(lines[0].split()[0]))
    if not 11 <= method % 100 <= 13:
        return None
    # The names follow the parameters: 14 lines, or a line of codes and 16
    # lines of the table.
    names = 18 if method > 100 else 15
    if len(lines) <= names + 22:
        raise BalanceError("[ice_firn]: too few lines for the dynamic glaciers' statistics")
    return {"beside": lines[names + 22].split()[0], "glaciers": lines[names + 19].split()[0]}


def input_files(control):
    """Where the run reads its input grids: a function from a file name of the
    control file to its path. As in the model, InitialStateDirectory is put in
    front of every name that does not begin with "/" or "~" (as written: no
    separator is added), and a relative path lies in the folder the run works
    in, the control file's."""
    base, directory = os.path.dirname(os.path.abspath(control)), ""
    for line in control_lines(control):
        if "InitialStateDirectory" in line and "=" in line:
            words = line.split("=", 1)[1].split()
            directory = words[0] if words else ""

    def path(name):
        return os.path.join(base, name if name.startswith(("/", "~")) else directory + name)
    return path


def standard_grid(sections, inputs, identifier):
    """The cell values of a standard grid read from a file (inputs: where the
    run reads a file, input_files), or its default value, or None when the
    control file has no such grid."""
    for line in sections.get("standard_grids", [])[1:]:
        parts = line.split()
        if len(parts) < 2 or parts[1] != identifier:
            continue
        keys = dict(re.findall(r"(\w+)\s*=\s*(\S+)", line))
        if keys.get("readcode", "0") != "0":
            return read_grid(inputs(parts[0]))[2]
        return float(keys.get("defaultValue", 0))
    return None


def has_standard_grid(sections, identifier):
    """Whether [standard_grids] names a grid identifier."""
    return any(len(line.split()) > 1 and line.split()[1] == identifier
               for line in sections.get("standard_grids", [])[1:])


def relative_cell_areas(sections, inputs, cellsize, cells):
    """Each cell's area relative to cellsize squared (cell index -> share),
    for the cells (index, code) of the zone grid, as the statistics weigh a
    cell: the grid RelCellArea, else the share the model derives from the cell
    sizes (CellSizeX times CellSizeY over cellsize squared, a size not given
    being cellsize), else 1. A cell whose share is no-data counts with 1, as
    in the statistics."""
    shares = standard_grid(sections, inputs, "RelCellArea")
    if shares is None:
        x, y = (standard_grid(sections, inputs, n) for n in ("CellSizeX", "CellSizeY"))
        if x is None and y is None:
            return {i: 1.0 for i, _ in cells}
        x, y = cellsize if x is None else x, cellsize if y is None else y
        return {i: at(x, i) * at(y, i) / cellsize ** 2 for i, _ in cells}
    return {i: at(shares, i) if at(shares, i) > -9999.0 else 1.0 for i, _ in cells}


def read_control(path):
    """The output directory, the zone grid, the external inflows (file,
    column) and the files of the reservoirs and lakes (as the SP entries name
    them) of the routing descriptions named in the control file."""
    output, zone_grid, section, inflows, reservoirs, subbasin = "", "", "", [], [], 0
    lines = control_lines(path)
    base = os.path.dirname(os.path.abspath(path))
    for k, line in enumerate(lines):
        text = line.strip()
        found = re.match(r"ZL\s+\d+\s*\(\s*mode\s*=\s*extern\s+file\s*=\s*(\S+)\s+row\s*=\s*\d+\s+column\s*=\s*(\d+)",
                         text)
        if section == "routing_model" and found:
            inflows.append((os.path.join(base, found.group(1)), int(found.group(2))))
        description = re.match(r"TG\s+(\d+)", text)
        if section == "routing_model" and description:
            subbasin = int(description.group(1))
        entry = re.match(r"SP\s+\d+\s*\(.*?\bfile\s*=\s*([^\s)]+)", text)
        if section == "routing_model" and entry:
            reservoirs.append((entry.group(1), subbasin))
        if text.startswith("[") and text.endswith("]"):
            section = text[1:-1]
            if section == "zone_grid" and k + 1 < len(lines):
                zone_grid = lines[k + 1].strip()
            continue
        if text.startswith("DefaultOutputDirectory"):
            output = text.split("=", 1)[1].strip()
    output = os.path.join(base, output)
    # A reservoir's file stands in the output directory unless its name
    # begins with "/" or "~".
    reservoirs = [(name if name.startswith(("/", "~")) else output + name, code) for name, code in reservoirs]
    return output, input_files(path)(zone_grid) if zone_grid else "", inflows, reservoirs
