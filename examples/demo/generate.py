#!/usr/bin/env python3
"""Generates the demo basin: an alpine valley draining east, its sub-basins, and
a year of hourly temperature and precipitation at three stations.

    generate.py [--out DIR] [--ncols N] [--nrows N] [--cellsize M] [--hours H]
                [--start-year Y] [--seed S]

With no arguments it writes the committed demo (examples/demo); the whole-run
benchmark calls it with a larger grid and fewer hours. Python standard library
only; the same arguments always give the same files.

What is written (paths relative to DIR):
    grids/dem.asc         elevation model, m a.s.l. (ESRI ASCII grid)
    grids/zones.asc       sub-basins 1..4, numbered from the outlet upstream
    grids/landuse.asc     land-use codes of [landuse_table], by elevation band
    stations/temperature.dat, stations/precipitation.dat
                          station files: title, altitude, x and y lines, the
                          station names, then one record per hour
    demo.ctl              the control file of the run
"""

import argparse
import heapq
import math
import os
import random

NODATA = -9999
# Lower-left corner of the grid in a metric map projection.
XLL = 600000.0
YLL = 5200000.0


def smooth_noise(rng, ncols, nrows, waves=12):
    """A sum of random plane waves: a smooth, repeatable relief of amplitude ~1."""
    comps = []
    for _ in range(waves):
        k = rng.uniform(1.5, 9.0)
        angle = rng.uniform(0, math.pi)
        comps.append((k * math.cos(angle) / ncols, k * math.sin(angle) / nrows, rng.uniform(0, 2 * math.pi),
                      rng.uniform(0.3, 1.0) / k))
    norm = sum(c[3] for c in comps)

    def value(col, row):
        return sum(a * math.sin(2 * math.pi * (kx * col + ky * row) + p) for kx, ky, p, a in comps) / norm

    return value


def make_dem(ncols, nrows, rng):
    """Elevations falling from about 2500 m in the west to 450 m at the outlet
    in the east, with a main valley, side ridges and tributary valleys.
    Cells outside an oval outline are no-data."""
    noise = smooth_noise(rng, ncols, nrows)
    dem = [[NODATA] * ncols for _ in range(nrows)]
    for r in range(nrows):
        for c in range(ncols):
            x = (c + 0.5) / ncols  # 0 west .. 1 east
            y = (r + 0.5) / nrows  # 0 north .. 1 south
            # Oval outline, slightly narrower towards the outlet.
            half_width = 0.48 - 0.12 * x
            if ((x - 0.5) / 0.5) ** 2 + ((y - 0.5) / half_width) ** 2 > 1.0:
                continue
            valley_y = 0.5 + 0.08 * math.sin(3.0 * math.pi * x)
            across = abs(y - valley_y) / half_width
            floor = 450.0 + 1700.0 * (1.0 - x) ** 1.3
            ridges = 900.0 * across ** 1.4
            tributaries = 160.0 * math.cos(6.0 * math.pi * x) * across
            dem[r][c] = round(floor + ridges + tributaries + 120.0 * noise(c, r), 1)
    return dem


NEIGHBOURS = [(-1, -1), (-1, 0), (-1, 1), (0, -1), (0, 1), (1, -1), (1, 0), (1, 1)]


def flow_directions(dem, ncols, nrows):
    """Priority flood from the basin edge: every valid cell gets the neighbour
    it drains to (None for the outlet), with pits filled on the way."""
    valid = lambda r, c: 0 <= r < nrows and 0 <= c < ncols and dem[r][c] != NODATA
    down = [[None] * ncols for _ in range(nrows)]
    seen = [[False] * ncols for _ in range(nrows)]
    # The lowest edge cell is the one outlet; the flood from it reaches every
    # cell, so every other cell, edge cells included, drains inward.
    outlet = min((dem[r][c], r, c) for r in range(nrows) for c in range(ncols)
                 if valid(r, c) and any(not valid(r + dr, c + dc) for dr, dc in NEIGHBOURS))
    heap = [outlet]
    seen[outlet[1]][outlet[2]] = True
    order = []
    while heap:
        level, r, c = heapq.heappop(heap)
        order.append((r, c))
        for dr, dc in NEIGHBOURS:
            rr, cc = r + dr, c + dc
            if valid(rr, cc) and not seen[rr][cc]:
                seen[rr][cc] = True
                down[rr][cc] = (r, c)
                heapq.heappush(heap, (max(level, dem[rr][cc]), rr, cc))
    return down, order


def sub_basins(dem, ncols, nrows):
    """Four sub-basins: the catchments above three gauges on the main river
    and the rest down to the outlet; zone 1 drains through the outlet."""
    down, order = flow_directions(dem, ncols, nrows)
    area = [[0] * ncols for _ in range(nrows)]
    for r, c in reversed(order):  # upstream cells come last in the flood
        area[r][c] += 1
        if down[r][c] is not None:
            rr, cc = down[r][c]
            area[rr][cc] += area[r][c]
    # Gauges: the cell of largest drained area in the columns at 25 %, 50 %
    # and 75 % of the width, walking upstream from the outlet.
    gauges = {order[0]: 1}
    for zone, fraction in ((2, 0.75), (3, 0.5), (4, 0.25)):
        c = int(fraction * ncols)
        best = max((area[r][c], r) for r in range(nrows) if dem[r][c] != NODATA)
        gauges[(best[1], c)] = zone
    zones = [[NODATA] * ncols for _ in range(nrows)]
    for r, c in order:  # downstream cells first: each cell takes its receiver's zone
        if (r, c) in gauges:
            zones[r][c] = gauges[(r, c)]
        elif down[r][c] is None:
            zones[r][c] = 1
        else:
            rr, cc = down[r][c]
            zones[r][c] = zones[rr][cc]
    return zones


def write_grid(path, grid, ncols, nrows, cellsize, fmt):
    with open(path, "w") as f:
        f.write("ncols %d\nnrows %d\nxllcorner %.1f\nyllcorner %.1f\ncellsize %g\nNODATA_value %d\n"
                % (ncols, nrows, XLL, YLL, cellsize, NODATA))
        for row in grid:
            f.write(" ".join(str(NODATA) if v == NODATA else fmt % v for v in row))
            f.write("\n")


# Land-use types of the demo: code, name, upper elevation of its band (m).
# Cropland and meadow share the valley floor, alternating by row strips.
LANDUSE_BANDS = ((10, "cropland", 800), (20, "meadow", 800), (30, "deciduous", 1300), (40, "coniferous", 1900),
                 (50, "alpine", None))


def make_landuse(dem, ncols, nrows):
    """Land use by elevation band: cropland and meadow in the valley, mixed
    deciduous forest above, coniferous forest up to the tree line, alpine
    grassland above it. No random numbers, so the other files stay the same."""
    grid = [[NODATA] * ncols for _ in range(nrows)]
    for r in range(nrows):
        for c in range(ncols):
            z = dem[r][c]
            if z == NODATA:
                continue
            if z < 800:
                grid[r][c] = 10 if (r // 4 + c // 6) % 2 == 0 else 20
            elif z < 1300:
                grid[r][c] = 30
            elif z < 1900:
                grid[r][c] = 40
            else:
                grid[r][c] = 50
    return grid


# Sample days (Julian days) and per-day values of each type; AltDep delays the
# green-up and advances the senescence by 2.5 days per 100 m above 400 m.
LANDUSE_TABLE = """5   land-use types
10 cropland { method = VariableDayCount;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; LimitReduWet = 0.5; IntercepCap = 0.3;
  JulDays   = 110   150   210   240   300;
  Albedo    = 0.20  0.22  0.24  0.20  0.20;
  rsc       = 120   60    60    150   150;
  LAI       = 0.5   3.5   4.5   1.0   0.5;
  Z0        = 0.02  0.10  0.20  0.05  0.02;
  VCF       = 0.2   0.8   0.95  0.4   0.2;
  RootDepth = 0.15  0.40  0.70  0.70  0.15;
  AltDep    = 0.025 0.025 0.025 -0.025 -0.025;
  SoilTillage = 100 290; SR_cultivation = nonconserving;
}
20 meadow { method = VariableDayCount;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; IntercepCap = 0.3;
  JulDays   = 100   140   270   310;
  Albedo    = 0.20  0.23  0.23  0.20;
  rsc       = 80    55    55    80;
  LAI       = 1.0   3.0   3.0   1.5;
  Z0        = 0.02  0.06  0.06  0.03;
  VCF       = 0.6   0.95  0.95  0.7;
  RootDepth = 0.20  0.40  0.40  0.30;
  AltDep    = 0.025 0.025 -0.025 -0.025;
}
30 deciduous { method = VariableDayCount;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; IntercepCap = 0.5;
  JulDays   = 110   140   280   310;
  Albedo    = 0.15  0.18  0.18  0.15;
  rsc       = 100   65    65    100;
  LAI       = 0.5   6.0   6.0   1.0;
  Z0        = 1.0   1.4   1.4   1.0;
  VCF       = 0.5   0.95  0.95  0.6;
  RootDepth = 1.0   1.2   1.2   1.0;
  AltDep    = 0.025 0.025 -0.025 -0.025;
}
40 coniferous { method = VariableDayCount;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; IntercepCap = 1.0;
  JulDays   = 90    150   270   320;
  Albedo    = 0.11  0.12  0.12  0.11;
  rsc       = 80    70    70    80;
  LAI       = 9.0   11.0  11.0  9.0;
  Z0        = 1.5   1.5   1.5   1.5;
  VCF       = 0.9   0.95  0.95  0.9;
  RootDepth = 1.0   1.2   1.2   1.0;
  AltDep    = 0.025 0.025 -0.025 -0.025;
}
50 alpine { method = VariableDayCount;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; IntercepCap = 0.2;
  JulDays   = 150   180   240   270;
  Albedo    = 0.22  0.22  0.22  0.22;
  rsc       = 120   70    70    120;
  LAI       = 0.5   2.0   2.0   0.5;
  Z0        = 0.01  0.03  0.03  0.01;
  VCF       = 0.3   0.7   0.7   0.4;
  RootDepth = 0.10  0.25  0.25  0.15;
  AltDep    = 0.015 0.015 -0.015 -0.015;
}
"""


def stations(dem, ncols, nrows, cellsize):
    """Three stations: near the outlet, mid-valley and high in the west."""
    chosen = []
    for name, fraction in (("Outlet", 0.9), ("Midvalley", 0.55), ("Upper", 0.2)):
        c = int(fraction * ncols)
        column = [(dem[r][c], r) for r in range(nrows) if dem[r][c] != NODATA]
        column.sort()
        z, r = column[len(column) // 8]  # low in the valley, off the river itself
        chosen.append((name, z, XLL + (c + 0.5) * cellsize, YLL + (nrows - r - 0.5) * cellsize))
    return chosen


def hourly_weather(sites, hours, start_year, rng):
    """Temperature (deg C) and precipitation (mm/h) per hour and station.
    A seasonal and daily cycle with a lapse rate of 0.65 K per 100 m, weather
    anomalies shared by all stations, and wet spells from a two-state chain
    with more rain higher up."""
    temperature, precipitation = [], []
    anomaly, wet = 0.0, False
    for h in range(hours):
        day = h / 24.0
        season = -math.cos(2 * math.pi * (day - 15) / 365.0)  # coldest mid-January
        daily = -math.cos(2 * math.pi * ((h % 24) - 3) / 24.0)  # coldest near 03:00
        anomaly = 0.995 * anomaly + rng.gauss(0, 0.25)
        wet = rng.random() < (0.93 if wet else 0.012)
        intensity = rng.gammavariate(0.8, 1.4) if wet else 0.0
        t_row, p_row = [], []
        for _, z, _, _ in sites:
            t = 8.5 + 9.5 * season + (3.5 if not wet else 1.0) * daily - 0.0065 * (z - 450) + anomaly
            t_row.append(round(t + rng.gauss(0, 0.3), 1))
            p_row.append(round(intensity * (1.0 + 0.0006 * (z - 450)), 2))
        temperature.append(t_row)
        precipitation.append(p_row)
    return temperature, precipitation


def dates(hours, start_year):
    month_length = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    year, month, day, hour = start_year, 1, 1, 0
    for _ in range(hours):
        yield year, month, day, hour
        hour += 1
        if hour == 24:
            hour, day = 0, day + 1
            leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
            if day > month_length[month - 1] + (1 if month == 2 and leap else 0):
                day, month = 1, month + 1
                if month == 13:
                    month, year = 1, year + 1


def write_station_file(path, title, sites, rows, hours, start_year, fmt):
    with open(path, "w") as f:
        f.write(title + "\n")
        f.write("YY MM DD HH " + " ".join("%.0f" % s[1] for s in sites) + "\n")
        f.write("YY MM DD HH " + " ".join("%.0f" % s[2] for s in sites) + "\n")
        f.write("YY MM DD HH " + " ".join("%.0f" % s[3] for s in sites) + "\n")
        f.write("YY MM DD HH " + " ".join(s[0] for s in sites) + "\n")
        for (y, m, d, h), row in zip(dates(hours, start_year), rows):
            f.write("%04d %02d %02d %02d " % (y, m, d, h) + " ".join(fmt % v for v in row) + "\n")


def last_date(hours, start_year):
    last = None
    for last in dates(hours, start_year):
        pass
    return last


METEO_SECTION = """[{name}]
12        # interpolation method: 12 [Thiessen combines with elevation gradient]
stations/{name}.dat
{lapse}
{short}.asc  # result grid, in the output directory
{write}        # grid write code: {write_text}
1.0       # scaling factor
{short}.sta {stat}   # statistics file and statistics write code: {stat_text}
9999      # nodata value
2.0       # idw weight
0.5       # fraction of idw
50000     # maximum distance
0         # slope of the anisotropy axis
1.0       # anisotropy b/a
{low}     # lower limit of results
{low}     # its replacement
{high}    # upper limit of results
{high}    # its replacement
0         # SzenUse

"""

# Process models of the later subsystems: present, switched off.
MODEL_SECTIONS = ["evapotranspiration", "snow_model", "interception_model",
                  "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel", "groundwater_flow", "routing_model"]

# Gauges catch too little, snow more so; without a wind input the factors are
# the constants alone.
PRECIPITATION_CORRECTION = """[precipitation_correction]
1         # switch: on (on the grid, the superposition being on)
0.5       # threshold temperature rain/snow
1.05      # rain: constant
0.01      # rain: slope per m/s of wind
1.25      # snow: constant
0.05      # snow: slope per m/s of wind

"""

# A wetter scenario of the precipitation: the basin is one region (no region
# grid), in which the interpolated precipitation counts 1.1 times. With the
# superposition on, the precipitation correction works on the grid.
REGIONAL_SUPERPOSITION = """[RegionalSuperposition]
1         # flow control: on
$time     # time interval, minutes
NumberOfEntities = 1;
precipitation_wet {
  entityinputgrid = precipitation ; regions = 1 ; weights = 1.1 ;
  outputgrid = precipitation_wet.asc ; writecode = 10 ; outputtable = precipitation_wet.sta ; statcode = 4024 ;
}

"""


def control_file(ncols, nrows, hours, start_year):
    ey, em, ed, eh = last_date(hours, start_year)
    text = """# Fluvor demo basin: an alpine valley of 4 sub-basins, hourly steps.
# Generated by generate.py; the station data start on {sy}-01-01 00:00.
$set $time = 60

[output_interval]
24        # progress line every 24 hours
0         # no per-cell interpolation warnings
0         # third output switch
$time     # minutes from the hour of the data to the end of the step
DefaultOutputDirectory = output/   # must exist; derived grids go to output/grids/

[output_list]
4
1
2
3
4

[coordinates]
47.0      # latitude
8.5       # longitude
15.0      # reference meridian
0         # shift of data time to local time

[meteo_data_count]
2

[meteo_names]
temperature
precipitation

[zone_grid]
grids/zones.asc

[elevation_model]
grids/dem.asc

[standard_grids]
3
grids/dem.asc  elevation  fillcode = 0  readcode = 1  writecode = 0  statfile = elevation.sta  statcode = 2001
grids/landuse.asc  landuse  fillcode = 0  readcode = 1  writecode = 0
albedo  albedo  fillcode = 0  readcode = 0  defaultValue = 0.2  writecode = 0   # renewed from the land-use table

[variable_grids]
0

[region_transition_distance]
2000      # m over which neighbouring regions blend

[model_time]
0         # start hour
1         # start day
1         # start month
{sy}      # start year
{eh}      # end hour
{ed}      # end day
{em}      # end month
{ey}      # end year

[landuse_table]
{landuse_table}
[soil_table]
0

[irrigation]
0         # switch
$time

[radiation_correction]
0         # switch
$time

[substance_transport]
0         # no tracers

""".format(sy=start_year, ey=ey, em=em, ed=ed, eh=eh, landuse_table=LANDUSE_TABLE)
    # The nearest station moved to the cell's elevation: 0.65 K per 100 m
    # cooler, and wetter by 0.05 mm/h per 100 m where the station has rain.
    text += METEO_SECTION.format(name="temperature", short="temp", low=-60, high=50,
                                 lapse="-0.0065   # lapse rate, K/m",
                                 write=50, write_text="mean over the run",
                                 stat=2024, stat_text="daily means per sub-basin")
    text += METEO_SECTION.format(name="precipitation", short="precip", low=0, high=200,
                                 lapse="0.0005 -9999 -9999 P-type   # lapse rate mm/h per m, no inversion, "
                                       "no rain stays no rain",
                                 write=10, write_text="sum over the run",
                                 stat=4024, stat_text="daily sums per sub-basin")
    text += PRECIPITATION_CORRECTION
    text += REGIONAL_SUPERPOSITION
    for section in MODEL_SECTIONS:
        text += "[%s]\n0         # flow control: off\n$time     # time interval, minutes\n\n" % section
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=here)
    parser.add_argument("--ncols", type=int, default=100)
    parser.add_argument("--nrows", type=int, default=80)
    parser.add_argument("--cellsize", type=float, default=250.0)
    parser.add_argument("--hours", type=int, default=8760)
    parser.add_argument("--start-year", type=int, default=2025)
    parser.add_argument("--seed", type=int, default=20251)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    for sub in ("grids", "stations"):
        os.makedirs(os.path.join(args.out, sub), exist_ok=True)

    dem = make_dem(args.ncols, args.nrows, rng)
    zones = sub_basins(dem, args.ncols, args.nrows)
    write_grid(os.path.join(args.out, "grids", "dem.asc"), dem, args.ncols, args.nrows, args.cellsize, "%.1f")
    write_grid(os.path.join(args.out, "grids", "zones.asc"), zones, args.ncols, args.nrows, args.cellsize, "%d")
    write_grid(os.path.join(args.out, "grids", "landuse.asc"), make_landuse(dem, args.ncols, args.nrows), args.ncols,
               args.nrows, args.cellsize, "%d")

    sites = stations(dem, args.ncols, args.nrows, args.cellsize)
    temperature, precipitation = hourly_weather(sites, args.hours, args.start_year, rng)
    write_station_file(os.path.join(args.out, "stations", "temperature.dat"),
                       "air temperature [deg C], demo basin", sites, temperature, args.hours, args.start_year,
                       "%.1f")
    write_station_file(os.path.join(args.out, "stations", "precipitation.dat"),
                       "precipitation [mm/h], demo basin", sites, precipitation, args.hours, args.start_year,
                       "%.2f")
    with open(os.path.join(args.out, "demo.ctl"), "w") as f:
        f.write(control_file(args.ncols, args.nrows, args.hours, args.start_year))


if __name__ == "__main__":
    main()
