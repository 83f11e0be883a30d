"""The files a run writes: grids and stacks, statistics, tables and the storage
content file."""

import glob
import os
import re
import struct

from .common import BalanceError


def read_grid(path):
    """Cell size, no-data value and the values row by row of an ASCII or
    binary (float32 or float64) grid."""
    data = open(path, "rb").read()
    if data[:1].isalpha():
        header, values = {}, []
        for line in data.decode("latin-1").splitlines():
            parts = line.split()
            if not parts:
                continue
            if parts[0][0].isalpha():
                header[parts[0].lower()] = float(parts[1])
            else:
                values.extend(float(v) for v in parts)
        return header["cellsize"], header.get("nodata_value", -9999.0), values
    for size, code in ((8, "d"), (4, "f")):
        head = struct.unpack("<12" + code, data[:12 * size])
        if head[5] == -9999.0:
            ncols, nrows = int(head[0]), int(head[1])
            values = struct.unpack("<%d%s" % (ncols * nrows, code), data[12 * size:12 * size + ncols * nrows * size])
            return head[4], head[5], list(values)
    raise BalanceError(f"{path}: no grid this script can read")


def storage_content_files(output):
    """The storage content files the run wrote at its end: one per process
    (the name ends in its number), or the TOPMODEL program's one (its soil
    model's section, after the routing's when the routing is on)."""
    found = []
    for name in sorted(os.listdir(output)):
        path = os.path.join(output, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            head = f.read(40).lstrip()
        if re.search(r"_\d+$", name) and head.startswith((b"[routing_model_v2]", b"[unsatzon_model_v2]")):
            found.append(path)
        elif head.startswith(b"[soil_model]") or (head.startswith(b"[routing_model_v2]") and
                                                  b"\n[soil_model]\n" in open(path, "rb").read()):
            found.append(path)
    # Where no soil model names the file (routing alone) the routing writes
    # its own under its default name.
    alone = os.path.join(output, "storage.ftz")
    if not found and os.path.isfile(alone):
        with open(alone, "rb") as f:
            if f.read(40).lstrip().startswith(b"[routing_model_v2]"):
                found.append(alone)
    return found


def process_number(path):
    """The MPI process that wrote a storage content file (the number its name
    ends in), or None."""
    found = re.search(r"_(\d+)$", os.path.basename(path))
    return int(found.group(1)) if found else None


# A record of a flow-time queue in the soil model's section.
ZONE_RECORD = re.compile(r"\(zoneFZT_Q[DI]\.n/\.sx/\.zonenwert/\.rel/\.RelCellSum\)$")


def run_state(output):
    """The storage content files of the run in output as one: per section its
    lines (state_sections), from process 0's file, where the other processes'
    files of a run on several add to the soil model's queues (each process
    keeps the contributions of its cells, n, sx and RelCellSum of a record, in
    its own file; the shares are the same in all). Process 0 alone keeps the
    rest: the linear storages and the baseflow owed, the surface routing's
    queues (summed over the processes), the glaciers' storages and the
    routing. The rows of grids of the processes are read with
    state_grid_rows. None without a storage content file."""
    files = storage_content_files(output)
    if not files:
        return None
    if len(files) == 1:
        return state_sections(files[0])
    processes = {process_number(p): p for p in files}
    sections = state_sections(processes[0]) if 0 in processes else {}
    # Process 0's file names the processes of its run.
    decomposition = sections.get("mpi_decomposition")
    ran = int(numbers(decomposition[0])[0]) if decomposition else 1
    if sorted(processes, key=lambda k: -1 if k is None else k) != list(range(ran)):
        raise BalanceError(f"{output}: storage content files of {len(files)} processes (" +
                           ", ".join(os.path.basename(p) for p in files) + f"), but process 0's run ran on {ran} "
                           "(its [mpi_decomposition]): the files of one run only")
    soil = sections.get("unsatzon_model_v2")
    for k in range(1, len(files)):
        other = state_sections(processes[k]).get("unsatzon_model_v2")
        if soil is None or other is None:
            continue
        if len(other) != len(soil):
            raise BalanceError(f"{processes[k]}: its section [unsatzon_model_v2] does not follow process 0's")
        for i, line in enumerate(soil):
            if not ZONE_RECORD.search(line):
                continue
            mine, theirs = numbers(line), numbers(other[i])
            for f in (0, 1, 4):
                mine[f] += theirs[f]
            soil[i] = " ".join(repr(v) for v in mine) + " " + line[line.index("("):]
    return sections


def state_grid_rows(output, section):
    """A grid's values per cell, row by row, from a section of the storage
    content files of the run in output, or None where no file holds it. Each
    process writes the rows of its cells (first and last row, columns); a row
    two processes share is each cell's owner's, as the run's grid
    MPIRegions_0 tells them."""
    files = storage_content_files(output)
    parts = []
    for path in files:
        rows = state_sections(path).get(section)
        if not rows:
            return None
        first, last, ncols = (int(v) for v in numbers(rows[0]))
        parts.append((process_number(path), first, last, ncols, [float(v) for line in rows[1:] for v in line.split()]))
    if not parts:
        return None
    ncols = parts[0][3]
    nrows = max(p[2] for p in parts)
    values = [-9999.0] * (nrows * ncols)
    owners = None
    if len(parts) > 1:
        regions = os.path.join(output, "MPIRegions_0")
        if not os.path.exists(regions):
            raise BalanceError(f"{regions}: not written (the cells of each process, which the rows of the "
                               f"section [{section}] of the storage content files need)")
        owners = read_grid(regions)[2]
    for process, first, last, _, cells in parts:
        for k, v in enumerate(cells):
            at = (first - 1) * ncols + k
            if owners is None or owners[at] == process:
                values[at] = v
    return values


def state_sections(path):
    """Per section of a storage content file: its lines, the comments in
    brackets after the numbers kept."""
    sections, name = {}, None
    for line in open(path, encoding="latin-1").read().splitlines():
        text = line.strip()
        if text.startswith("[") and text.endswith("]"):
            name = text[1:-1]
            sections[name] = []
        elif name is not None and text:
            sections[name].append(text)
    return sections


def numbers(line):
    """The numbers in front of a line's label in brackets."""
    values = []
    for part in line.split("(")[0].split():
        try:
            values.append(float(part))
        except ValueError:
            break
    return values


def zone_cells(path):
    """The zone grid's cell size (m) and (index, sub-basin code) of each cell
    of a sub-basin, row by row."""
    cellsize, nodata, values = read_grid(path)
    return cellsize, [(i, int(v)) for i, v in enumerate(values) if v != nodata and v > 0]


def date_columns(head):
    """How many columns the date takes in the rows of an output table, from
    the words of its first line: year, month, day, hour, and a minute ("mm")
    where the steps are not whole hours."""
    return 5 if len(head) > 4 and head[4].strip() == "mm" else 4


def row_date(parts, columns):
    """The date of a row (year, month, day, hour, minute) from its first
    columns; minute 0 without a minute column."""
    return tuple(int(p) for p in parts[:columns]) + (0,) * (5 - columns)


def read_statistics(path):
    """Sub-basin codes and the rows (date, values per sub-basin, basin value)."""
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    head = lines[0].split("\t")
    dated = date_columns(head)
    codes = [int(c.strip('"')) for c in head[dated:] if c.strip('"').isdigit()]
    rows = []
    for line in lines[3:]:
        parts = line.split()
        if len(parts) < dated + len(codes) or not parts[0].isdigit():
            continue
        values = [float(v) for v in parts[dated:dated + len(codes) + 1]]
        rows.append((row_date(parts, dated), values))
    return codes, rows


def value_decimals(path):
    """The decimals a statistics file writes its values with (those of its
    first row)."""
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    parts = lines[3].split() if len(lines) > 3 else []
    dated = date_columns(lines[0].split("\t")) if lines else 4
    return max((len(p.split(".")[1]) if "." in p else 0 for p in parts[dated:]), default=0)


def read_stack(path):
    """The values of a binary grid or stack (float32 or float64), all levels
    of a cell together, and the number of values per cell."""
    data = open(path, "rb").read()
    for size, code in ((8, "d"), (4, "f")):
        head = struct.unpack("<12" + code, data[:12 * size])
        if head[5] == -9999.0:
            cells = int(head[0]) * int(head[1])
            count = (len(data) - 12 * size) // size
            if cells and count % cells == 0:
                return list(struct.unpack("<%d%s" % (count, code), data[12 * size:12 * size + count * size])), \
                    count // cells
    raise BalanceError(f"{path}: no grid or stack this script can read")


def table_files(output, pattern, column):
    """The files of a pattern and of each the values of one column, every
    row (column 0 the first after the date)."""
    files = sorted(glob.glob(os.path.join(output, pattern)))
    series = []
    for path in files:
        values = []
        with open(path, encoding="latin-1") as f:
            at = date_columns(f.readline().split("\t")) + column
            for line in f:
                parts = line.split("\t")
                if len(parts) > at and parts[0].strip().isdigit():
                    values.append(float(parts[at]))
        series.append(values)
    return files, series
