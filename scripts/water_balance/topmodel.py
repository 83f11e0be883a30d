"""The stores of the TOPMODEL program (fluvorvco64): in every cell the root
zone and its inactive part, the drainage and the interflow storage; below
them the saturated zone, whose water falls as the sub-basin's mean
saturation deficit rises; and the direct runoff under way in the flow-time
zones, with the linear storages of the direct and the slow base flow."""

import math
import os

from .common import BalanceError, linear_storage
from .files import numbers, read_grid
from .requirements import row_value

# Rows of [soil_model] after the switch and the time step: the method, the
# names and write codes of its grids (these four the ones the balance reads),
# its nine statistics, then the table of sub-basin parameters from its 28th.
GRID_ROWS = {"drainage storage": 4, "interflow storage": 6, "inactive root zone, moisture": 8,
             "inactive root zone, capacity": 10}
TABLE_ROW = 28
# The parameter rows after the codes, in the order of the control file.
PARAMETERS = ("m", "Tkorr", "Kkorr", "k_ELS_QD", "SHmax", "k_ELS_QI", "k_ELS_QBB", "alpha", "QBBini", "SUZini",
              "SDini", "Pgrenz", "Rrueck", "QDsnow")


def parameter_table(sections, codes):
    """Per parameter of [soil_model] its value for each sub-basin code, and
    the lines after the table (the read switch, the storage content file).
    The codes line lists the sub-basins in ascending order up to the
    largest; a sub-basin it leaves out takes the values of the listed one
    below it (the smallest takes the first)."""
    lines = sections.get("soil_model", [])
    k, listed = TABLE_ROW + 1, []  # row r is line r + 1 of the section
    while k < len(lines) and (not listed or listed[-1] != max(codes)):
        listed += [int(float(w)) for w in lines[k].split()]
        k += 1
    if not listed or listed[-1] != max(codes) or len(lines) < k + len(PARAMETERS) + 2:
        raise BalanceError("[soil_model]: no table of sub-basin parameters ending with the largest sub-basin "
                           "code %d" % max(codes))

    def column(code):
        below = [j for j, c in enumerate(listed) if c <= code]
        return below[-1] if below else 0

    table = {}
    for name, line in zip(PARAMETERS, lines[k:k + len(PARAMETERS)]):
        values = numbers(line)
        if len(values) < len(listed):
            raise BalanceError(f"[soil_model]: the row {name} holds {len(values)} values for {len(listed)} codes")
        table[name] = {code: values[column(code)] for code in codes}
    return table, lines[k + len(PARAMETERS):]


def end_grid(states, output, row, what):
    """A grid of [soil_model] written at the end of the run (write code
    ending in 3) in output, its values per cell."""
    name = row_value(states.sections, "soil_model", row, "")
    code = row_value(states.sections, "soil_model", row + 1, "0")
    path = name if name.startswith(("/", "~")) else os.path.join(output, name)
    if not code.endswith("3") or not os.path.exists(path):
        raise BalanceError(f"{path}: not written ({what}: the grid {name} of [soil_model] needs a write code "
                           f"ending in 3, now {code})")
    return read_grid(path)[2]


def standard_end_grid(states, output, identifier, what):
    """A standard grid written at the end of the run (writecode ending in
    3), its values per cell."""
    for line in states.sections.get("standard_grids", [])[1:]:
        words = line.split()
        if len(words) < 2 or words[1] != identifier:
            continue
        code = dict(kv.split("=") for kv in line.replace(" = ", "=").split() if "=" in kv).get("writecode", "0")
        path = words[0] if words[0].startswith(("/", "~")) else os.path.join(output, words[0])
        if code.endswith("3") and os.path.exists(path):
            return read_grid(path)[2]
        raise BalanceError(f"{path}: not written ({what}: the standard grid {identifier} needs a writecode "
                           f"ending in 3, now {code})")
    raise BalanceError(f"[standard_grids]: no grid {identifier} ({what}, written at the end of the run with a "
                       "writecode ending in 3)")


def field_capacity(states, sections, output):
    """The usable field capacity of every cell's root zone (mm) that the
    moisture at the end of the run in output is a share of: the storage
    content file's section of it, or, in a file without it, the standard
    grid available_soil_moisture, or else the grid the model derives from the
    soil table and writes beside the soil types (output folder, name of the
    soil types' file with .intern.fk for its extension)."""
    if "available_soil_moisture" in sections:
        return states.state_grid(output, "available_soil_moisture", "the root zone's usable field capacity")
    given = states.standard_grid("available_soil_moisture")
    if given is not None:
        return given
    soil = next((line.split()[0] for line in states.sections.get("standard_grids", [])[1:]
                 if len(line.split()) > 1 and line.split()[1] == "soil_types"), None)
    if soil is None:
        raise BalanceError("[standard_grids]: no soil_types, from which the model derives the usable field "
                           "capacity")
    stem = soil[:soil.rfind(".")] if "." in os.path.basename(soil) else soil
    path = stem + ".intern.fk"
    path = path if path.startswith(("/", "~")) else os.path.join(states.run.output, path)
    if not os.path.exists(path):
        raise BalanceError(f"{path}: not written (the usable field capacity the model derives at its start)")
    return read_grid(path)[2]


def cell_stores(states, sections, output):
    """mm over each sub-basin in the root zone, its inactive part and the
    drainage and interflow storages at the end of the run in output
    (sections: its storage content file's)."""
    def value(values, i):
        # A state's rows end with the last row of the basin.
        v = (values[i] if i < len(values) else -9999.0) if isinstance(values, list) else values
        return 0.0 if v == -9999.0 else v

    moisture = standard_end_grid(states, output, "soil_storage", "the root zone's relative moisture")
    capacity = field_capacity(states, sections, output)
    grids = {label: end_grid(states, output, row, label) for label, row in GRID_ROWS.items()}
    inactive = [value(grids["inactive root zone, moisture"], i) * value(grids["inactive root zone, capacity"], i)
                for i in range(len(moisture))]
    return [("root zone", states.per_cell([value(moisture, i) * value(capacity, i) for i in range(len(moisture))])),
            ("inactive root zone", states.per_cell(inactive)),
            ("drainage storage", states.per_cell([value(grids["drainage storage"], i)
                                                   for i in range(len(moisture))])),
            ("interflow storage", states.per_cell([value(grids["interflow storage"], i)
                                                    for i in range(len(moisture))]))]


def runoff_stores(states, lines):
    """Per sub-basin code the saturated zone's water (minus the mean
    deficit, mm) and the water under way (mm): in the flow-time zones (zone 1
    has left in the step; zone z reaches the outlet once the cells of the
    zones below it have added their weights, and its mean then divides by all
    of them) and in the linear storages of the direct and, in method 2, the
    slow base flow. lines: the section [soil_model] of a storage content
    file."""
    codes = [int(float(v)) for v in numbers(next(l for l in lines if l.endswith("(code)")))]
    dt = next((numbers(l)[0] for l in lines if l.endswith("(timestep in minutes)")),
              float(states.sections["soil_model"][1].split()[0]))
    direct = numbers(next(l for l in lines if "(k_ELS_QD:" in l))
    method = row_value(states.sections, "soil_model", 1, "1")
    table = parameter_table(states.sections, codes)[0] if method == "2" else None
    saturated, under_way = {}, {}

    def labelled(label, start):
        """The index of the first line from start on that ends with label."""
        return next((j for j in range(start, len(lines)) if lines[j].endswith(label)), None)

    k = 0
    for i, code in enumerate(codes):
        k = labelled("(zone %d and maxzeit)" % (i + 1), k)
        zones = int(numbers(lines[k])[1])
        records = [numbers(l) for l in lines[k + 1:k + 1 + zones]]
        qd = numbers(lines[labelled("(QD[%d])" % (i + 1), k)])[0]
        stored = labelled("(meanDeficit[%d] and QBB[%d])" % (i + 1, i + 1), k)
        if stored is None:
            raise BalanceError("the storage content file's section [soil_model] holds no mean deficit of "
                               "sub-basin %d: a file of this version of the program does" % code)
        deficit, qbb = numbers(lines[stored])[:2]
        area, later, water = states.area_sums.get(code, 0.0), 0.0, 0.0
        for z in range(2, zones + 1):
            later += records[z - 2][3] * area
            _, sx, _, _, weights = records[z - 1]
            if sx != 0:
                water += sx / (weights + later)
        water += linear_storage(qd, math.exp(-dt / direct[i]))
        if table is not None:
            constant = table["k_ELS_QBB"][code]
            constant = 60.0 if constant < 0.001 else 60.0 * constant
            water += linear_storage(qbb, math.exp(-dt / constant))
        saturated[code], under_way[code] = -deficit, water
    return saturated, under_way


def topmodel_held(states, sections, output):
    """The TOPMODEL program's stores at the end of the run in output (its
    storage content file's sections and its grids), label -> {code: mm}."""
    saturated, under_way = runoff_stores(states, sections["soil_model"])
    return cell_stores(states, sections, output) + [("saturated zone (minus the mean deficit)", saturated),
                                          ("water under way to the channels", under_way)]
