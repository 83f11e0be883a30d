#!/usr/bin/env python3
"""Generates the demo basin: an alpine valley draining east, its sub-basins, and
a year of hourly weather at three stations: temperature, precipitation,
relative humidity, wind speed and global radiation.

    generate.py [--out DIR] [--ncols N] [--nrows N] [--cellsize M] [--hours H]
                [--start-year Y] [--seed S] [--daily]

With no arguments it writes the committed demo (examples/demo); the whole-run
benchmark calls it with a larger grid and fewer hours. --daily writes the same
weather as daily records (means, and sums of precipitation and radiation) with
a control file of daily steps. Python standard library only; the same
arguments always give the same files.

What is written (paths relative to DIR):
    grids/dem.asc         elevation model, m a.s.l. (ESRI ASCII grid)
    grids/zones.asc       sub-basins 1..4, numbered from the outlet upstream
    grids/landuse.asc     land-use codes of [landuse_table], by elevation band
    grids/soil.asc        soil types of [soil_table]: silt loam on the valley
                          floor, loam on the slopes
    grids/flow_times.asc  travel time (s) of each cell's runoff along its flow
                          path to the outlet of its sub-basin
    stations/temperature.dat, stations/precipitation.dat,
    stations/air_humidity.dat, stations/wind_speed.dat,
    stations/global_radiation.dat
                          station files: title, altitude, x and y lines, the
                          station names, then one record per hour (per day
                          with --daily, which adds stations/temperature_night.dat)
    demo.ctl              the control file of the run
    routing/runoff.tab    sub-basin runoff of a simple rainfall-runoff model, mm
                          per hour, in the layout the soil model writes it
                          (for the routing-only run; the main run routes the
                          soil model's own runoff)
    routing/observed.tab  "observed" discharges (m3/s) at the outlet and at the
                          inner gauge of sub-basin 3
    routing.ctl           the control file of a routing-only run on them
                          (fluvorvzo64 routing.ctl -mode:routing)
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


def drainage(dem, ncols, nrows):
    """Flow directions, the cells from the outlet upstream, and the number of
    cells each cell drains (itself included)."""
    down, order = flow_directions(dem, ncols, nrows)
    area = [[0] * ncols for _ in range(nrows)]
    for r, c in reversed(order):  # upstream cells come last in the flood
        area[r][c] += 1
        if down[r][c] is not None:
            rr, cc = down[r][c]
            area[rr][cc] += area[r][c]
    return down, order, area


# Cells draining at least this many cells of the demo's grid (100 x 80) carry
# a channel.
CHANNEL_CELLS = 40
DEMO_GRID_CELLS = 100 * 80


def channel_cells(ncols, nrows):
    """The drained cells from which a cell carries a channel. The relief is
    drawn over the whole grid (make_dem), so a larger grid draws the same
    valleys with more cells: a channel starts where it drains the same share
    of the grid as in the demo, and the network keeps the demo's rivers
    instead of turning every long slope into a channel. Never fewer than
    CHANNEL_CELLS, so that a small grid keeps channels in its valleys alone."""
    return max(CHANNEL_CELLS, CHANNEL_CELLS * ncols * nrows / DEMO_GRID_CELLS)


def river_grids(dem, ncols, nrows, cellsize):
    """Bankfull depth and width (m) of the channel in every cell that drains
    channel_cells() cells or more, from the hydraulic geometry of alpine
    streams (width 3 A^0.5, depth 0.3 A^0.3, A the drained area in km2);
    no-data on the slopes. The river-link grid numbers no link (0): the soil
    model takes no river water back along the channels."""
    _, _, area = drainage(dem, ncols, nrows)
    threshold = channel_cells(ncols, nrows)
    depth = [[NODATA] * ncols for _ in range(nrows)]
    width = [[NODATA] * ncols for _ in range(nrows)]
    links = [[NODATA] * ncols for _ in range(nrows)]
    for r in range(nrows):
        for c in range(ncols):
            if dem[r][c] == NODATA:
                continue
            links[r][c] = 0
            if area[r][c] >= threshold:
                km2 = area[r][c] * cellsize * cellsize / 1e6
                depth[r][c] = 0.3 * km2 ** 0.3
                width[r][c] = 3.0 * km2 ** 0.5
    return depth, width, links


def sub_basins(dem, ncols, nrows):
    """Four sub-basins: the catchments above three gauges on the main river
    and the rest down to the outlet; zone 1 drains through the outlet."""
    down, order, area = drainage(dem, ncols, nrows)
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


def flow_times(dem, zones, ncols, nrows, cellsize):
    """Travel time (s) of a cell's runoff to the outlet of its sub-basin: the
    length of its flow path there, at 0.3 m/s over the slopes and 1.2 m/s in
    the channels (cells draining channel_cells() cells or more). A
    sub-basin's outlet cell drains out of it: 0."""
    down, order, area = drainage(dem, ncols, nrows)
    threshold = channel_cells(ncols, nrows)
    times = [[NODATA] * ncols for _ in range(nrows)]
    for r, c in order:  # downstream cells first
        d = down[r][c]
        if d is None or zones[d[0]][d[1]] != zones[r][c]:
            times[r][c] = 0.0
            continue
        length = cellsize * math.hypot(d[0] - r, d[1] - c)
        times[r][c] = times[d[0]][d[1]] + length / (1.2 if area[r][c] >= threshold else 0.3)
    return times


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


# A small static glacier on the highest cells: firn above FIRN_FROM m, ice
# below it down to ICE_FROM m (a cirque glacier, low for 47 deg N, on the
# demo's highest ridge).
FIRN_FROM = 2450.0
ICE_FROM = 2350.0


def make_glacier(dem, ncols, nrows):
    """The "ice_firn" grid: 2 firn, 1 ice, 0 no glacier."""
    grid = [[NODATA] * ncols for _ in range(nrows)]
    for r in range(nrows):
        for c in range(ncols):
            z = dem[r][c]
            if z != NODATA:
                grid[r][c] = 2 if z >= FIRN_FROM else (1 if z >= ICE_FROM else 0)
    return grid


def make_dynamic_glacier(dem, zones, ncols, nrows):
    """The "GlacierizedCells" and "GlacierCodes" grids of the same glacier:
    cells above ICE_FROM m wholly glacierized, a margin 50 m below them half;
    one glacier per sub-basin, coded by the sub-basin, no code elsewhere."""
    fraction = [[NODATA] * ncols for _ in range(nrows)]
    codes = [[NODATA] * ncols for _ in range(nrows)]
    for r in range(nrows):
        for c in range(ncols):
            z = dem[r][c]
            if z == NODATA:
                continue
            fraction[r][c] = 1.0 if z >= ICE_FROM else (0.5 if z >= ICE_FROM - 50 else 0.0)
            if fraction[r][c] > 0:
                codes[r][c] = zones[r][c]
    return fraction, codes


# Irrigation type 10 (the meadows of the valley floor): sprinklers fed from
# the river.
IRRIGATED_LANDUSE = 20


def make_irrigation(landuse, ncols, nrows):
    """The "irrigation_codes" grid: 10 on the irrigated land use, 0 elsewhere."""
    return [[NODATA if v == NODATA else (10 if v == IRRIGATED_LANDUSE else 0) for v in row] for row in landuse]


def topographic_index(dem, ncols, nrows, cellsize):
    """ln(a / tan b) of every cell: a the area draining through the cell per
    unit contour length (m), tan b the slope towards its downstream cell,
    at least 0.001 (the outlet takes its steepest descent to any neighbour)."""
    down, _, area = drainage(dem, ncols, nrows)
    index = [[NODATA] * ncols for _ in range(nrows)]
    for r in range(nrows):
        for c in range(ncols):
            if dem[r][c] == NODATA:
                continue
            targets = [down[r][c]] if down[r][c] is not None else [
                (r + dr, c + dc) for dr, dc in NEIGHBOURS
                if 0 <= r + dr < nrows and 0 <= c + dc < ncols and dem[r + dr][c + dc] != NODATA]
            slope = max([(dem[r][c] - dem[rr][cc]) / (cellsize * math.hypot(rr - r, cc - c)) for rr, cc in targets]
                        + [0.001])
            index[r][c] = math.log(area[r][c] * cellsize / slope)
    return index


def make_soil(dem, ncols, nrows):
    """Soil types: silt loam on the alluvial valley floor below 800 m, loam on
    the slopes above. No random numbers, so the other files stay the same."""
    grid = [[NODATA] * ncols for _ in range(nrows)]
    for r in range(nrows):
        for c in range(ncols):
            if dem[r][c] != NODATA:
                grid[r][c] = 2 if dem[r][c] < 800 else 1
    return grid


# Van Genuchten parameters of Carsel and Parrish (1988): theta_res, theta_sat,
# alpha (1/m), n and the saturated conductivity (m/s; 24.96 and 10.8 cm/d)
# of the topsoil; the subsoil a little denser and slower. Ten layers, 1.6 m.
# For the TOPMODEL variant: field capacity and total pore space (vol %), and
# the Green-Ampt wetting-front suction (mm) and conductivity (m/s) of Rawls
# et al. (1983).
SOIL_TABLE = """2   soil types
1 loam { method = MultipleHorizons; layers = 4 6;
  ksat = 2.889e-6 1.4e-6; theta_sat = 0.43 0.41; theta_res = 0.078 0.078;
  alpha = 3.6 3.6; Par_n = 1.56 1.56; thickness = 0.1 0.2; psi_FC = 330;
  GrainSizeDist = 0.40 0.40 0.20 0 0 0 0;
  FCap = 25; mSB = 40; suction = 89; ksat_topmodel = 3.67e-6;
}
2 silt_loam { method = MultipleHorizons; layers = 4 6;
  ksat = 1.25e-6 0.6e-6; theta_sat = 0.45 0.43; theta_res = 0.067 0.067;
  alpha = 2.0 2.0; Par_n = 1.41 1.41; thickness = 0.1 0.2; psi_FC = 330;
  GrainSizeDist = 0.20 0.65 0.15 0 0 0 0;
  FCap = 30; mSB = 43; suction = 167; ksat_topmodel = 1.89e-6;
}
"""


# Sample days (Julian days) and per-day values of each type; SR_K_ST is the
# Strickler coefficient (m^(1/3)/s) of sheet flow over the type (Manning's n
# of about 0.12 on tilled fields, 0.25 on grass, 0.5 under forest litter)
# for the surface routing. AltDep delays the
# green-up and advances the senescence by 2.5 days per 100 m above 400 m.
# IntercepCap (mm per unit of leaf area) gives the forests canopy stores of
# 1.5 to 3.5 mm in leaf, the grasses and crops below 1.5 mm.
LANDUSE_TABLE = """5   land-use types
10 cropland { method = VariableDayCount;
  SR_K_ST = 8; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; LimitReduWet = 0.5; IntercepCap = 0.3;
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
  SR_K_ST = 4; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; IntercepCap = 0.3;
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
  SR_K_ST = 2; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; IntercepCap = 0.25;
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
  SR_K_ST = 2; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; IntercepCap = 0.3;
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
  SR_K_ST = 5; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; IntercepCap = 0.2;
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
    temperature, precipitation, wet_hours = [], [], []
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
        wet_hours.append(wet)
    return temperature, precipitation, wet_hours


# Site of the basin: latitude and longitude (deg) and the meridian of its
# standard time, as in [coordinates].
LATITUDE, LONGITUDE, MERIDIAN = 47.0, 8.5, 15.0


def clear_sky_radiation(day_of_year, hour):
    """Global radiation under a clear sky (Wh/m^2) in the hour from the given
    standard-time hour on: the solar constant on a horizontal plane through an
    atmosphere of transmissivity 0.75 per air mass, in four sub-intervals."""
    gamma = 2 * math.pi * (day_of_year - 1) / 365.0
    declination = math.radians(23.45) * math.sin(2 * math.pi * (284 + day_of_year) / 365.0)
    equation_of_time = 229.18 * (0.000075 + 0.001868 * math.cos(gamma) - 0.032077 * math.sin(gamma)
                                 - 0.014615 * math.cos(2 * gamma) - 0.040849 * math.sin(2 * gamma)) / 60.0
    eccentricity = 1 + 0.033 * math.cos(2 * math.pi * day_of_year / 365.0)
    lat = math.radians(LATITUDE)
    total = 0.0
    for k in range(4):
        solar_time = hour + (k + 0.5) / 4 + (LONGITUDE - MERIDIAN) / 15.0 + equation_of_time
        cos_z = (math.sin(lat) * math.sin(declination)
                 + math.cos(lat) * math.cos(declination) * math.cos(math.radians(15.0 * (solar_time - 12))))
        if cos_z > 0.02:
            total += 1367.0 * eccentricity * cos_z * 0.75 ** (1 / cos_z) / 4
    return total


def hourly_extra_weather(sites, hours, wet_hours, rng):
    """Relative humidity (0..1), wind speed (m/s) and global radiation (Wh/m^2)
    per hour and station, for the inputs of Penman-Monteith. A cloud cover
    that persists for days (overcast in wet spells) dims the clear sky; the air
    is moist at night and in winter, drier on summer afternoons, near
    saturation in rain; the wind freshens in the afternoon, in wet spells and
    in winter, and with elevation. A random stream of its own leaves the
    temperature and precipitation of the same seed unchanged."""
    humidity, wind, radiation = [], [], []
    cloud_anomaly, wind_anomaly = 0.0, 0.0
    for h in range(hours):
        day = h / 24.0
        season = -math.cos(2 * math.pi * (day - 15) / 365.0)  # -1 mid-January, +1 mid-July
        daily = -math.cos(2 * math.pi * ((h % 24) - 3) / 24.0)  # +1 in the afternoon
        wet = wet_hours[h]
        cloud_anomaly = 0.98 * cloud_anomaly + rng.gauss(0, 0.12)
        wind_anomaly = 0.97 * wind_anomaly + rng.gauss(0, 0.1)
        cloud = 0.9 + 0.1 * rng.random() if wet else min(0.95, max(0.0, 0.45 - 0.1 * season + cloud_anomaly))
        glob = clear_sky_radiation(int(day) + 1, h % 24) * (1 - 0.72 * cloud ** 3.2)
        rh = 0.95 if wet else 0.72 - 0.15 * daily - 0.06 * season + 0.15 * cloud
        u = 2.0 + 0.6 * daily - 0.4 * season + (1.2 if wet else 0.0) + wind_anomaly
        h_row, u_row, g_row = [], [], []
        for _, z, _, _ in sites:
            h_row.append(round(min(1.0, max(0.2, rh + rng.gauss(0, 0.02))), 3))
            u_row.append(round(max(0.3, u * (1 + 0.0004 * (z - 450)) + rng.gauss(0, 0.2)), 1))
            g_row.append(round(max(0.0, glob * (1 + rng.gauss(0, 0.03))), 1))
        humidity.append(h_row)
        wind.append(u_row)
        radiation.append(g_row)
    return humidity, wind, radiation


def dates(hours, start_year, step=1):
    """The dates of the records of the given hours, one every step hours."""
    month_length = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    year, month, day, hour = start_year, 1, 1, 0
    for _ in range(0, hours, step):
        yield year, month, day, hour
        hour += step
        if hour == 24:
            hour, day = 0, day + 1
            leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
            if day > month_length[month - 1] + (1 if month == 2 and leap else 0):
                day, month = 1, month + 1
                if month == 13:
                    month, year = 1, year + 1


def daily_records(rows, combine):
    """Whole days of hourly records, each day combined per station."""
    return [[combine([row[k] for row in rows[d:d + 24]]) for k in range(len(rows[0]))]
            for d in range(0, len(rows) - 23, 24)]


def write_station_file(path, title, sites, rows, hours, start_year, fmt, step=1):
    with open(path, "w") as f:
        f.write(title + "\n")
        f.write("YY MM DD HH " + " ".join("%.0f" % s[1] for s in sites) + "\n")
        f.write("YY MM DD HH " + " ".join("%.0f" % s[2] for s in sites) + "\n")
        f.write("YY MM DD HH " + " ".join("%.0f" % s[3] for s in sites) + "\n")
        f.write("YY MM DD HH " + " ".join(s[0] for s in sites) + "\n")
        for (y, m, d, h), row in zip(dates(hours, start_year, step), rows):
            f.write("%04d %02d %02d %02d " % (y, m, d, h) + " ".join(fmt % v for v in row) + "\n")


def last_date(hours, start_year, step=1):
    last = None
    for last in dates(hours, start_year, step):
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

# The process models that the hourly demo switches on beyond the soil model
# and the channel routing; the sections of the others stay switched off.
# dynamic_glacier leaves demo.ctl as it is and writes its variant glacier.ctl.
DEMO_MODELS = ("surface_routing", "water_works", "glacier", "dynamic_glacier", "irrigation", "heat_transfer",
               "layered_snow", "groundwater", "river_exchange", "tracer")
# Those the generator can switch on (--models).
KNOWN_MODELS = ("surface_routing", "water_works", "groundwater", "river_exchange", "glacier", "dynamic_glacier",
                "irrigation", "heat_transfer", "layered_snow", "tracer")

# One conservative tracer ("tracer"): chloride, neither decaying nor left
# behind by evaporation, at a constant concentration in the rain (mg/l); soil
# and groundwater start without it, so the sub-basin runoff shows it arriving
# (the soil model's tracer statistics, daily means per sub-basin, in
# output/trc_Chlunsat.sta). The transfer gallery's water carries none.
TRACER_IN_RAIN = 1.0
NO_TRACER = "[substance_transport]\n0         # no tracers\n\n"
TRACER = ("[substance_transport]\n1         # one tracer\n"
          "Chloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l soilini = 0 gwini = 0 "
          "statcode = 2024 gridcode = 0 path = trc_ statext = sta gridext = stk\n\n")
TRACER_GRIDS = ["concflux_tracer_1_input  concflux_tracer_1_input  fillcode = 0  readcode = 0  defaultValue = %g  "
                "writecode = 0" % TRACER_IN_RAIN]
TRACER_IN_TRANSFER = 0.0

# Process models of the later subsystems: present, switched off, until the
# generator replaces the section by its own (with_sections).
MODEL_SECTIONS = ["unsatzon_model", "SurfaceRoutingModel", "groundwater_flow", "routing_model"]

# Groundwater flow in two layers below the demo: layer 1 is the soil column
# itself (its thickness the soil's depth), layer 2 a 20 m aquifer of valley
# gravel and weathered rock beneath it, coupled by a leakage coefficient; no
# fixed heads or fluxes at the edges, so water leaves the aquifer only back
# up through the soil column, as baseflow. Heads by Gauss-Seidel sweeps with
# adaptive over-relaxation; the mean heads of the aquifer over the run.
GROUNDWATER_GRIDS = [
    "%s  %s  fillcode = 0  readcode = 0  defaultValue = %s  writecode = 0" % (name, name, value)
    for name, value in (("aquifer_thickness_1", "1.6"), ("gw_k_x_1", "1e-5"), ("gw_k_y_1", "1e-5"),
                        ("gw_storage_coeff_1", "0.1"), ("gw_boundary_fix_h_1", "-9999"),
                        ("gw_boundary_fix_q_1", "-9999"), ("gw_kolmation_1", "1e-7"),
                        ("aquifer_thickness_2", "20"), ("gw_k_x_2", "5e-5"), ("gw_k_y_2", "5e-5"),
                        ("gw_storage_coeff_2", "0.05"), ("gw_boundary_fix_h_2", "-9999"),
                        ("gw_boundary_fix_q_2", "-9999"))]
GROUNDWATER = """[groundwater_flow]
1         # flow control: on
$time     # time interval, minutes
1         # method: Gauss-Seidel sweeps
500       # most sweeps
1e-6      # largest head change at convergence, m
1.0       # alpha
0         # over-relaxation: adaptive
0         # heads: computed from the soil's groundwater table
2         # layers
0 0       # no control cell
gwcontrol.txt
0         # no ponds
heads1.asc   # layer 1: heads, fluxes, balance
0
fx1.asc
0
fy1.asc
0
bal1.asc
0
heads2.asc   # layer 2: mean heads over the run
50
fx2.asc
0
fy2.asc
0
bal2.asc
0

"""

# Exchange of the soil columns with the rivers (with the groundwater model):
# where the table stands above a channel's bed the groundwater drains into it
# as baseflow, where it stands below, the river loses water into the ground
# along the channel cells of each sub-basin, cell by cell downstream, as long
# as the river carries it. The river bed passes 1e-5 m3/s per m2 of bed and m
# of head difference and m of bed thickness (kolmation, 1/s). Daily sums per
# sub-basin of both, sums over the run as grids.
RIVER_EXCHANGE_GRIDS = ["kolmation  kolmation  fillcode = 0  readcode = 0  defaultValue = 1e-5  writecode = 0"]
RIVER_EXCHANGE_LINES = [("0         # no exchange with surface water",
                         "2         # exchange with the rivers: baseflow and re-infiltration"),
                        ("0 0       # GWIN statistics", "gwin.sta {stat_sum}   # re-infiltration from the rivers"),
                        ("0 0       # GWEX statistics", "gwex.sta {stat_sum}   # baseflow into the rivers"),
                        ("gwin.asc\n0\n", "gwin.asc\n10\n"), ("gwex.asc\n0\n", "gwex.asc\n10\n")]


def river_link_cells(depth, zones, ncols, nrows):
    """The river-link grid of the re-infiltration: every channel cell (a
    bankfull depth given) belongs to the link of its sub-basin's river, named
    by the sub-basin's code; no-data elsewhere."""
    return [[zones[r][c] if depth[r][c] != NODATA and zones[r][c] != NODATA else NODATA for c in range(ncols)]
            for r in range(nrows)]


# Surface routing (method 2) takes the soil model's direct runoff and
# interflow from cell to cell down the slopes, by the Strickler coefficients
# of the land-use table, into the channel cells of grids/river_depth.asc and
# river_width.asc, and from there through the flow-time zones to the sub-basin
# outlets; its total runoff QGSR feeds the channel routing in place of the
# soil model's. Sub-steps between 60 s and 15 min. Statistics per sub-basin:
# runoff components as daily sums, the water on the surface as daily means.
SURFACE_ROUTING = """[SurfaceRoutingModel]
1         # flow control: on
$time     # time interval, minutes
2         # method of the flow paths
qdsr.sta {stat_sum}   # direct runoff
qisr.sta {stat_sum}   # interflow
qbsr.sta {stat_sum}   # baseflow
qgsr.sta {stat_sum}   # total runoff
velo.stack   # flow velocities
0
flux.stack   # fluxes
0
0.001     # largest iteration error of the non-linear storage, m
10        # its most iterations
0.001     # largest iteration error of the velocity, m/s
10        # its most iterations
60        # shortest sub-step, s
900       # longest sub-step, s
0.01      # flow depth from which the crops' roughness counts, m
1.0       # concentration factor: no rills
0         # read the storages: no, start empty
srstor.sta {stat_mean}   # water on the surface, mm

"""


# The soil water of every cell on a Richards-equation column of the soil
# table's ten layers (fixed inner step), the groundwater table starting in
# layer 5. Direct runoff and interflow reach the sub-basin outlet through the
# flow-time zones of grids/flow_times.asc and a linear storage each; baseflow
# falls off exponentially with the depth of the table. Per sub-basin (outlet
# to upper valley): recession constants of direct runoff and interflow
# (hours), drainage density, the depth scale of the baseflow (m), the
# baseflow at a table at the surface (mm per step) and the share of snowmelt
# running off directly. Statistics per sub-basin: runoff components as daily
# sums, soil water and the table as daily means, total runoff every step.
SOIL_MODEL = """[unsatzon_model]
1         # flow control: on
$time     # time interval, minutes
2         # method: finite differences, fixed inner step
0         # no exchange with surface water
0         # no ponding
0         # no drainage
0         # no clay layer
1e-8      # k_sat of clay (unused)
3         # ini_gw_level: table at the top of layer 5
0 0       # QDRAIN statistics
gwstand.sta {stat_mean}
gwn.sta {stat_sum}
sb1.sta {stat_mean}
sb2.sta {stat_mean}
0 0       # ROOT statistics
infex.sta {stat_sum}
0 0       # POND statistics
qd.sta {stat_sum}
qi.sta {stat_sum}
qb.sta {stat_sum}
qg.sta 2001   # total runoff per sub-basin, every step
0 0       # GWIN statistics
0 0       # GWEX statistics
0 0       # MACRO statistics
infilt.sta {stat_sum}
sb05.asc  # relative soil moisture of the root zone
50        # grid write code: mean over the run
sb1.asc   # soil water of the profile, mm
50
wurz.asc
0
theta.stack
0
hh.stack
0
hgeo.stack
0
qunten.stack
0
gwstand.asc   # groundwater table below the surface, m
50
gwtheta.asc
0
gwn.asc   # groundwater recharge, mm
10
gwlevel.asc
0
qdrain.asc
0
satt.asc
0
infex.asc
0
qd.asc    # direct runoff, mm
10
qi.asc    # interflow, mm
10
qb.asc    # baseflow, mm
10
gwin.asc
0
gwex.asc
0
pond.asc
0
uprise.asc
0
percol.asc
0
macro.asc
0
irrig.asc
0
0 0       # no control point
qbot.txt
theta.txt
hhyd.txt
other.txt
etr.txt
interflow.txt
1 2 3 4   # sub-basin codes
3 4 5 6   # kelsqd, h
40 50 60 70   # kelsqi, h
1 1 1 1   # drainage density
0.5 0.5 0.5 0.5   # kelsqlat, m
0.02 0.02 0.02 0.02   # QB-Red.Faktor: baseflow at a table at the surface, mm per step
0.2 0.2 0.2 0.2   # SnowRunoff_fraction
0         # readgrid: initial state computed
storage_content   # storage content file

"""

# Glacier-Method 1 (degree days) on the cells of grids/ice_firn.asc: degree-day
# factors of ice, firn and snow on the glacier (mm/(K d), Hock 2003), the
# radiation factors of method 2 (unused), the storage constants (h) of the
# linear storages of ice, firn and snow melt and their initial outflows.
GLACIER = """[ice_firn]
1         # Glacier-Method: degree days
7.0       # DDFice
5.0       # DDFfirn
4.0       # DDFsnow
1.2       # MF
0.002     # Aice_min
0.004     # Aice_max
0.001     # Asnow_min
0.003     # Asnow_max
16        # kice_els, h
200       # kfirn_els, h
30        # ksnow_els, h
0         # initial Qice_els
0         # initial Qfirn_els
0         # initial Qsnow_els
firnmelt.asc   # firn melt
10
qfirn.sta 4024
icemelt.asc    # ice melt
10
qice.sta 4024
qglac.sta 4024   # glacier runoff per sub-basin

"""
GLACIER_GRIDS = ["grids/ice_firn.asc  ice_firn  fillcode = 0  readcode = 1  writecode = 0"]

# The same glacier grown and shrunk by its mass balance (Glacier-Method 11):
# the degree-day factors and storages of the static glacier, three years of
# firn (per layer 2 mm for each metre above FIRN_FROM), the annual update at
# the end of 30 September (the end of the hydrological year), the volume-area
# law of Bahr et al. (1997) with 28.5 and 1.36, three elevation bands per
# glacier, the lowest twice as mobile; more than 1000 mm of snow left on the
# evaluation day starts a glacier on a quarter of the cell. Firn and mass
# balance per sub-basin as daily means; the extent after the last update and
# the mass balance grids at the end of the run.
DYNAMIC_GLACIER = GLACIER.replace("1         # Glacier-Method: degree days",
                                  "11        # Glacier-Method: degree days, dynamic glaciers").replace(
    "qglac.sta 4024   # glacier runoff per sub-basin\n", """qglac.sta 4024   # glacier runoff per sub-basin
qsgl.sta 4024    # snow melt on the glaciers per sub-basin
0         # glacier grids computed, not read
3 %.0f 2.0   # firn_levels, firn_base (m), firn per layer and metre above it (mm)
30 9      # evaluation day and month of the annual update
28.5 1.36 3 2   # volume-area scaling and exponent, elevation bands, extra weight of the lowest
firn.stack   # firn stack
0
firn.sta 2024   # firn per sub-basin
massbalance.asc   # glacier mass balance, mm
3         # written at the end of the run
massbalance_old.asc   # the mass balance at the last update
3
massbalance.sta 2024       # mass balance per sub-basin
massbalance_glac.sta 2024  # mass balance of the glacierized part of each sub-basin
1.0       # debris scaling (no debris grid)
snowglac.sta 2024   # snow on the glaciers
snowglac_solid.asc
0
snowglac_liquid.asc
0
snowglac_total.asc
0
snowglac_melt.asc
0
snowglac_temp.asc
0
snowglac_surftemp.asc
0
snowglac_evap.asc
0
1000 0.25   # snow (mm) that starts a glacier on a quarter of the cell
""" % FIRN_FROM)
DYNAMIC_GLACIER_GRIDS = [
    "grids/glacier_fraction.asc  GlacierizedCells  fillcode = 0  readcode = 1  writecode = 3",
    "grids/glacier_codes.asc  GlacierCodes  fillcode = 0  readcode = 1  writecode = 3"]

# Sprinklers on the valley meadows (irrigation type 10, surface water): they
# start when the root zone dries past a suction of 1.5 m (pF 2.2) and run
# until it is back at 0.6 m (pF 1.8), keeping the meadows moist; the suctions
# are in m, as the soil table's retention curves take them. The routing
# takes the water from the river of the sub-basin, so less of it reaches the
# outlet.
IRRIGATION = """[irrigation]
1         # switch: on
$time     # time interval, minutes
irr_gw.sta 4024   # irrigation water from groundwater
irr_sw.sta 4024   # irrigation water from the rivers

[irrigation_table]
1
10 sprinkler 3 2 1.5 0.6

"""
IRRIGATION_GRIDS = ["grids/irrigation.asc  irrigation_codes  fillcode = 0  readcode = 1  writecode = 0"]

# Heat transport and freezing in the soil columns (method 11), with the
# thermal properties of the dry soil and of water and ice from the
# literature; the lower boundary 1.6 m down is 12 deg C at sea level, 0.7 K
# cooler per 100 m. Frozen layers conduct water no faster than 1e-10 m/s.
# Thaw depth per sub-basin as daily means, and its mean over the run.
HEAT_TRANSFER = """[heat_transfer]
1         # switch: on
11        # method of heat transfer modelling
0
0
12.0      # lower-boundary temperature at sea level, deg C
-0.007    # its lapse rate, K/m
800       # heat capacity of the dry soil, J/(kg K)
1500      # density of the dry soil, kg/m3
0.58      # thermal conductivity of the dry soil, W/(m K)
1e-10     # least hydraulic conductivity of frozen soil, m/s
0.5562    # thermal conductivity of water
2.33      # thermal conductivity of ice
4187      # specific heat of water, J/(kg K)
1940      # specific heat of ice at -20 deg C
2090      # specific heat of ice at 0 deg C
334000    # latent heat of fusion, J/kg
1000      # density of water, kg/m3
1.22      # factor of the freezing curves
0.5       # share of frozen water that counts as frozen for the thaw depth
60        # shortest heat step, s
1800      # longest heat step, s
1.0       # n-factor of the surface temperature below 0
1.0       # n-factor above 0
soiltemp.txt   # soil temperatures at the control point (none here)
thawdepth.sta {stat_mean}   # thaw depth per sub-basin
soiltemp.stack
0
thawdepth.asc  # thaw depth, m
50
se.stack
0

"""

# The snow pack as five layers on top of the soil columns, in their water
# flow and heat conduction (it needs the heat transfer): fresh snow of 250
# kg/m3 fills 0.1 m layers from the ground up; ice conducts no water (ice
# effectiveness 1), a layer holds liquid water up to a tenth of its ice, and a
# sharp freezing curve (alpha 20 /m) keeps cold snow frozen. The level of the
# top snow layer is written at the end of every month; the ice, liquid water
# and temperature of every layer at the end of every day (dated, so that the
# winter's stacks can be followed) and of the run.
LAYERED_SNOW = """[LayeredSnowModel]
1         # switch: on
1         # method of layered snow model
0.5       # dLayeredSnowMaxDensity (kept)
0.6       # dLayeredSnowMaxDensity (kept)
-1.0      # dTOffsetFreshSnow: fresh snow 1 K below the air
0.0       # dDrainageDensitiySnow: no water leaves a layer sideways
0.1       # dWaterHoldingCapacity: liquid water held, share of the ice
1.0       # dSEeffectiveness: ice in snow layers conducts no water
1.0       # dSEeffectivenessSoil
swes.stack   # ice of each snow layer, mm (level 0: the pack's)
5
swel.stack   # liquid water of each snow layer, mm (level 0: the pack's)
5
tsnow.stack  # temperature of each snow layer, deg C
5
thsnow.stack
0
hhsnow.stack
0
hgsnow.stack
0
qusnow.stack
0
thsnowlayer.stack
0
denssnow.stack
0
uppersnow.asc  # level of the top snow layer (6: no snow)
6

[LayeredSnowProperties]
1
1 snow { method = MultipleHorizons; layers = 5; ksat = 1e-4; theta_sat = 0.9; theta_res = 0.01; alpha = 20; Par_n = 2; thickness = 0.1; DryDensity = 250; DryHeatCapacity = 0; DryThermalConduct = 2.33; }

"""

# Silting-up of the tilled cropland (method 1, the built-in formulas): rain on
# bare soil crusts it after each tillage, and what the crust cannot take in
# runs off. Disposition and runoff per sub-basin; the rain energy builds up
# until a dry spell of 30 days. The runoff waits for a soil model to take it
# further: until then it is shown in its statistics and grid only.
SILTING_UP = """[SiltingUpModel]
1         # flow control: on
$time     # time interval, minutes
1         # method 1: built-in formulas
sdisp.sta {stat_mean}   # silting-up disposition: daily means per sub-basin
qdsu.sta {stat_sum}    # silting-up runoff, mm: daily sums per sub-basin
sdisp.asc # disposition grid
0         # not written
rainpause.asc   # days since the last rain
0
ekin.asc  # kinetic energy of the rain on bare soil since the crust began
0
tsbb.asc  # days since the last tillage
0
qdsu.asc  # silting-up runoff, mm
10        # grid write code: sum over the run
1 4       # sub-basin codes: one group, 1 to 4
30 30     # minimum rain pause, days, that ends a crust
0         # start without crust

"""

# Penman-Monteith on every land-use type, from temperature, humidity, wind and
# global radiation (the relative sunshine follows from the radiation). The
# factors of the other methods are read but unused. Sums over the run of the
# potential evapotranspiration and the potential soil evaporation; the real
# values wait for a soil model.
EVAPOTRANSPIRATION = """[evapotranspiration]
1         # flow control: on
$time     # time interval, minutes
1         # method: 1 Penman-Monteith
1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1
0.26 0.26 0.33 0.39 0.39 0.37 0.35 0.33 0.31 0.26 0.26 0.26
0.5       # coast factor (Wendling)
etp.asc   # potential evapotranspiration
10        # grid write code: sum over the run
etp.sta {stat_sum}   # statistics: sums per sub-basin
etr.asc   # real evapotranspiration
0
etr.sta {stat_sum}   # statistics: sums per sub-basin
evap.asc  # potential soil evaporation
10
evap.sta 0
evar.asc  # real soil evaporation
0
evar.sta {stat_sum}   # statistics: sums per sub-basin
snev.asc  # snow evaporation
0
snev.sta 0
eip.asc   # potential interception evaporation
0
eip.sta 0
rgex.sta {stat_mean}   # global radiation after correction: means per sub-basin
0.23 0.52 0.25 0.0          # a0..a3: radiation ratio from relative sunshine
0.072 -0.808 1.749 -0.239   # CS[0..3]: relative sunshine from radiation ratio
0.70 0.05                   # transmissivity of the atmosphere: mean and amplitude
3000                        # height scale of the daily temperature amplitude, m
5 6 7 8 9 9 9 9 8 7 6 5     # daily temperature amplitude per month, K
0.6 0.1                     # day share of the amplitude, annual variability
cloud.sta {stat_mean}
HamonCorrectionOpenWater = 1.0

"""

# The canopy stores up to IntercepCap mm per unit of leaf area and evaporates
# at the potential interception evaporation; the rest falls through.
INTERCEPTION = """[interception_model]
1         # flow control: on
$time     # time interval, minutes
2         # method: evaporation at the potential interception evaporation
throughfall.asc   # water reaching the ground
10                # grid write code: sum over the run
throughfall.sta {stat_sum}
ei.asc            # interception evaporation
10
ei.sta {stat_sum}
si.asc            # interception storage
0
si.sta {stat_mean}
0.3       # mm per unit of leaf area for land uses without IntercepCap
0         # start from empty stores

"""

# The snow cover by the degree-day method: snow below 1 +- 1 degrees, melt
# above 0 degrees by alpine degree-day factors that rise from winter to
# summer, 10 % of the snow's water equivalent held as liquid water. Daily
# means per sub-basin of the snow storage and of the water leaving the snow
# cover; the snow storage's mean over the run as a grid. The snow model ranks
# the sub-basins of the soil model's zone grid, which is the sub-basin grid;
# the soil model's runoff takes the flow times to the sub-basin outlets.
SNOW_STANDARD_GRIDS = ["grids/zones.asc  zonegrid_soilmodel  fillcode = 0  readcode = 1  writecode = 0",
                       "grids/flow_times.asc  flow_times  fillcode = 0  readcode = 1  writecode = 0"]
# The channels of the surface routing.
RIVER_GRIDS = ["grids/river_depth.asc  river_depth  fillcode = 0  readcode = 1  writecode = 0",
               "grids/river_width.asc  river_width  fillcode = 0  readcode = 1  writecode = 0",
               "grids/river_links.asc  river_links  fillcode = 0  readcode = 1  writecode = 0"]
SNOW_MODEL = """[snow_model]
1         # flow control: on
$time     # time interval, minutes
1         # method: temperature index
1.0       # transzone, K
1.0       # T0R: rain/snow threshold, deg C
0.0       # T0: melt threshold, deg C
0.1       # CWH: liquid water held, share of the solid water equivalent
1.0       # CRFR: refreezing coefficient (methods 3, 4)
2.0 2.0 2.5 3.0 3.5 4.0 4.5 4.5 4.0 3.0 2.5 2.0   # DDF, mm/(K d), January..December
2.0       # DDFbase (methods with wind)
0.5       # DDFwind
0.01      # z0
1.0       # RMFMIN
3.0       # RMFMAX
0.45      # ALBsnow_min
0.85      # ALBsnow_max
rain.asc  # rain
0
rain.sta 0
snow.asc  # snowfall
0
snow.sta {stat_sum}
sday.asc  # snow days
0
sday.sta 0
sage.asc  # snow age
0
sage.sta 0
salb.sta 0
qsnow.asc # water leaving the snow cover
10
qsnow.sta {stat_sum}
qmelt.asc # melt only
0
qmelt.sta 0
ssolid.asc  # solid snow storage
0
sliquid.asc # liquid snow storage
0
snowstor.sta {stat_mean}
snowstor.asc # total snow storage
50
0         # start without snow

"""

# Gauges catch too little, snow more so, and both more in wind.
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
precipitation_wet {{
  entityinputgrid = precipitation ; regions = 1 ; weights = 1.1 ;
  outputgrid = precipitation_wet.asc ; writecode = 10 ; outputtable = precipitation_wet.sta ; statcode = {stat_sum} ;
}}

"""


# The meteorological inputs: name, short name of the result, limits (of an
# hour's sum for precipitation and radiation), lapse line. Temperature comes
# first: its records give the date of each step.
# Humidity and radiation have no elevation gradient; the wind freshens by
# 1 m/s per 1000 m.
METEO_INPUTS = [
    ("temperature", "temp", -60, 50, "-0.0065   # lapse rate, K/m"),
    ("precipitation", "precip", 0, 200,
     "{rate:g} -9999 -9999 P-type   # lapse rate, mm per step and m (a step of an {unit} here), no inversion, no rain"
     " stays no rain"),
    ("air_humidity", "rhum", 0.05, 1, "0         # no elevation gradient"),
    ("wind_speed", "wind", 0, 40, "0.001     # lapse rate, m/s per m"),
    ("global_radiation", "glob", 0, 1300, "0         # no elevation gradient"),
]
# With daily steps Penman-Monteith parts the day's temperature into a day and a
# night value; both start from the daily mean.
NIGHT_TEMPERATURE = ("temperature_night", "tnight", -60, 50, "-0.0065   # lapse rate, K/m")


def control_file(ncols, nrows, hours, start_year, step=1, models=()):
    ey, em, ed, eh = last_date(hours, start_year, step)
    inputs = METEO_INPUTS + ([NIGHT_TEMPERATURE] if step == 24 else [])
    extra_grids = SNOW_STANDARD_GRIDS + (GROUNDWATER_GRIDS if "groundwater" in models else [])
    text = """# Fluvor demo basin: an alpine valley of 4 sub-basins, {steps} steps.
# Generated by generate.py; the station data start on {sy}-01-01 00:00.
$set $time = {minutes}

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
{meteo_count}

[meteo_names]
{meteo_names}
[zone_grid]
grids/zones.asc

[elevation_model]
grids/dem.asc

[standard_grids]
{standard_count}
grids/dem.asc  elevation  fillcode = 0  readcode = 1  writecode = 0  statfile = elevation.sta  statcode = 2001
grids/landuse.asc  landuse  fillcode = 0  readcode = 1  writecode = 0
grids/soil.asc  soil_types  fillcode = 0  readcode = 1  writecode = 0
albedo  albedo  fillcode = 0  readcode = 0  defaultValue = 0.2  writecode = 0   # renewed from the land-use table
SurfStorSiltingUp  SurfStorSiltingUp  fillcode = 0  readcode = 0  defaultValue = 0  writecode = 0
{snow_standard_grids}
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
{soil_table}
[irrigation]
0         # switch
$time

[radiation_correction]
1         # switch: on (an alpine valley: slopes and terrain shadow shape the radiation)
$time
2         # method: radiation and temperature correction with terrain shadow
grids/tkorr         # corrected temperature grid
0         # write code: not written
1.0       # scaling of the temperature correction
grids/exkorr        # radiation correction factor grid
0         # write code: not written
grids/shadow        # terrain shadow grid
0         # write code: not written
1         # shadow and factors recomputed every step
1         # splittings of the step for the sun's path

[substance_transport]
0         # no tracers

""".format(standard_count=5 + len(extra_grids),
           snow_standard_grids="".join(line + "\n" for line in extra_grids), sy=start_year, ey=ey, em=em, ed=ed, eh=eh,
           landuse_table=LANDUSE_TABLE, soil_table=SOIL_TABLE,
           steps="daily" if step == 24 else "hourly", minutes=60 * step, meteo_count=len(inputs),
           meteo_names="".join(name + "\n" for name, _, _, _, _ in inputs))
    # Statistics write a row a day: a statistics code's last three digits
    # count steps, so daily steps write every step and hourly ones every 24th.
    stat_sum, stat_mean = 4000 + 24 // step, 2000 + 24 // step
    # The nearest station moved to the cell's elevation: 0.65 K per 100 m
    # cooler, and wetter by 0.05 mm/h per 100 m where the station has rain.
    # The inputs of the evapotranspiration write their means over the run and
    # no statistics per sub-basin.
    for name, short, low, high, lapse in inputs:
        summed = name == "precipitation"
        reported = name in ("temperature", "precipitation")
        if name in ("precipitation", "global_radiation"):
            high *= step
        lapse = lapse.format(rate=0.0005 * step, unit="day" if step == 24 else "hour")
        text += METEO_SECTION.format(name=name, short=short, low=low, high=high, lapse=lapse,
                                     write=10 if summed else 50,
                                     write_text="sum over the run" if summed else "mean over the run",
                                     stat=(stat_sum if summed else stat_mean) if reported else 0,
                                     stat_text=("daily sums per sub-basin" if summed else "daily means per sub-basin")
                                     if reported else "none")
    text += PRECIPITATION_CORRECTION
    text += REGIONAL_SUPERPOSITION.format(stat_sum=stat_sum)
    text += EVAPOTRANSPIRATION.format(stat_sum=stat_sum, stat_mean=stat_mean)
    text += INTERCEPTION.format(stat_sum=stat_sum, stat_mean=stat_mean)
    text += SNOW_MODEL.format(stat_sum=stat_sum, stat_mean=stat_mean)
    text += SILTING_UP.format(stat_sum=stat_sum, stat_mean=stat_mean)
    for section in MODEL_SECTIONS:
        text += "[%s]\n0         # flow control: off\n$time     # time interval, minutes\n\n" % section
    return text


# The routing network of the demo: sub-basins are numbered from the outlet
# upstream, so 4 drains into 3, 3 into 2 and 2 into 1. Each channel entry: its
# storage constants (h), widths of main channel and flood plains (m), bankfull
# depth (m), Strickler coefficients, slope, length (m) and catchment area (km2).
ROUTING_CHANNELS = {3: (4, 9000.0), 2: (3, 11000.0), 1: (2, 13000.0)}


def zone_areas(zones, cellsize):
    """Area of every sub-basin, km2."""
    areas = {}
    for row in zones:
        for z in row:
            if z != NODATA:
                areas[z] = areas.get(z, 0.0) + cellsize * cellsize / 1e6
    return areas


def drained_areas(areas):
    """Area above the outlet of every sub-basin, km2."""
    drained = {}
    for z in sorted(areas, reverse=True):
        drained[z] = areas[z] + (drained[ROUTING_CHANNELS[z][0]] if z in ROUTING_CHANNELS else 0.0)
    return drained


# A channel: storage constants (h), widths of main channel and flood plains
# (m), bankfull depth (m), Strickler coefficients, slope; length (m) and
# catchment area (km2) follow.
CHANNEL = "kh=2.0, kv=6.0, Bm=12.0, Bv=80.0, Tm=1.5, Km=30.0, Kv=15.0, I=0.004"

# The water works of the demo valley (written with the network when works is
# set): a gallery that brings water over from a neighbouring valley into the
# channel below the uppermost sub-basin (an external inflow, read from
# stations/transfer.dat), a reservoir at the outlet of sub-basin 3 that stores
# the spring melt and releases it by a seasonal rule, and a hydropower intake
# at the outlet of sub-basin 2 whose water leaves the basin (an external
# abstraction by a seasonal rule). Their records go to the output directory.
TRANSFER_AREA = 40.0  # km2 of the neighbouring valley, the inflow channel's area
WORKS = {
    3: "ZL 1 (mode= extern file= stations/transfer.dat row= 1 column= 5) ({channel}, L=4000.0, A={area:.1f})\n"
       "SP 1 (file = reservoir_1.txt V0 = 1e7 A0 = 1.5e6 W0 = 6.67 C0 = 0 0 0 0 0 0 0 0 0)\n",
    2: "AL 1 (modus= extern_with_rule intake_1.txt)\n",
}
# Release (m3/s) of the reservoir against its volume (m3), for the winter
# (from day 1), the filling season (from day 121) and the autumn (from day
# 274); above 2e7 m3 it spills.
RESERVOIR_RULES = """[abstraction_rule_reservoir_1]
6 1 121 274
0      0    0    0
2e6    2    0.5  1.5
1e7    6    2    5
1.8e7  10   6    9
2e7    30   30   30
4e7    300  300  300

"""
# The intake takes nothing below a residual flow of 1.5 m3/s, then what
# comes above it up to 4 m3/s, in summer (days 121 to 300) up to 10 m3/s.
INTAKE_RULES = """[abstraction_rule_abstraction_1]
5 120 300 365
0      0    0    0
1.5    0    0    0
5.5    4    4    4
11.5   4    10   4
1000   4    10   4
TargetCap = 4 10 4

"""


def transfer_inflow(out, hours, start_year, tracer=None):
    """The gallery's discharge (m3/s): 0.8 in winter, up to 2.8 in the melt
    season, with a small daily swing of the melt; with a tracer, the tracer's
    concentration in that water after the discharge."""
    with open(os.path.join(out, "stations", "transfer.dat"), "w") as f:
        f.write("transfer gallery from the neighbouring valley into the upper channel, m3/s\nYY MM DD HH Q\n")
        for n, (y, m, d, h) in enumerate(dates(hours, start_year)):
            day = n // 24 + 1
            melt = max(0.0, math.sin(math.pi * (day - 100) / 200.0)) if 100 <= day <= 300 else 0.0
            q = 0.8 + 2.0 * melt * (1.0 + 0.1 * math.sin(2 * math.pi * (h - 9) / 24.0))
            f.write("%04d %02d %02d %02d %.3f%s\n" % (y, m, d, h, q, "" if tracer is None else " %.1f" % tracer))


def routing_section(areas, switch, runoff_note, works=False):
    """The [routing_model] section with the demo's network."""
    drained = drained_areas(areas)
    text = ("[routing_model]\n%d         # flow control: %s\n$time     # time interval, minutes\n"
            "1 5000 40 2   # specific discharge range (l/s/km2), table intervals, sub-intervals\n"
            "Qstat.tab 2001   # routed discharge per sub-basin, every step\n"
            "routing/observed.tab   # observed discharges, m3/s\n"
            "2         # column descriptors\n1 1\n3 2\n"
            "24        # steps left out of the goodness of fit\n") % (switch, runoff_note)
    for own in (3, 2, 1):
        upstream, length = ROUTING_CHANNELS[own]
        text += ("TG %d (AE=%.4f, AD=1.0)\nOL %d (%s, L=%.1f, A=%.4f)\n"
                 % (own, drained[own], upstream, CHANNEL, length, drained[upstream]))
        if works and own in WORKS:
            text += WORKS[own].format(channel=CHANNEL, area=TRANSFER_AREA)
    text += "\n"
    if works:
        text += RESERVOIR_RULES + INTAKE_RULES
    return text


def routing_demo(out, zones, cellsize, precipitation, hours, start_year):
    """Runoff per sub-basin from a linear reservoir fed by a third of the rain
    of the sub-basin's station, and the discharges a gauge would have seen: the
    runoff above it, delayed by the travel time, with a little noise."""
    areas = zone_areas(zones, cellsize)
    station = {1: 0, 2: 0, 3: 1, 4: 2}
    storage = {z: 20.0 for z in areas}
    k = 48.0
    runoff = []
    for row in precipitation:
        values = {}
        for z in sorted(areas):
            storage[z] += 0.35 * row[station[z]]
            q = storage[z] / k
            storage[z] -= q
            values[z] = q + 0.01
        runoff.append(values)
    os.makedirs(os.path.join(out, "routing"), exist_ok=True)
    total = sum(areas.values())
    with open(os.path.join(out, "routing", "runoff.tab"), "w") as f:
        f.write("YY\tMM\tDD\tHH" + "".join('\t"%d"' % z for z in sorted(areas)) + "\ttot_average\n")
        f.write("total runoff_submodel:demo\n")
        f.write("--\t--\t--\t--" + "".join("\t%.7f" % (areas[z] / total) for z in sorted(areas)) + "\n")
        for (y, m, d, h), values in zip(dates(hours, start_year), runoff):
            mean = sum(values[z] * areas[z] for z in areas) / total
            f.write("%2d\t%2d\t%2d\t%2d" % (y, m, d, h) + "".join("\t%.6f" % values[z] for z in sorted(areas))
                    + "\t%.6f\n" % mean)
    rng = random.Random(7)
    gauges = {1: [1, 2, 3, 4], 3: [3, 4]}
    lag = {1: 6, 3: 3}
    with open(os.path.join(out, "routing", "observed.tab"), "w") as f:
        f.write("observed discharges of the demo basin, m3/s\nYY MM DD HH outlet gauge3\n")
        for n, (y, m, d, h) in enumerate(dates(hours, start_year)):
            row = []
            for g in (1, 3):
                src = runoff[max(0, n - lag[g])]
                q = sum(src[z] * areas[z] for z in gauges[g]) / 3.6
                row.append(q * (1 + 0.05 * rng.uniform(-1, 1)))
            f.write("%04d %02d %02d %02d %.4f %.4f\n" % (y, m, d, h, row[0], row[1]))
    return areas


def with_sections(text, replacements):
    """The control file with the given switched-off model sections replaced."""
    for section, body in replacements.items():
        off = "[%s]\n0         # flow control: off\n$time     # time interval, minutes\n\n" % section
        text = text.replace(off, body)
    return text


# The soil model of the TOPMODEL variant (method 1) per sub-basin: saturation
# deficit, drainage and interflow storages from the topographic index of
# grids/topographic_index.asc; Green-Ampt infiltration excess runs off
# directly, a tenth of it still entering through macropores. Statistics per
# sub-basin as in the main demo.
TOPMODEL_SOIL = """[soil_model]
1         # flow control: on
$time     # time interval, minutes
1         # method: without the slow baseflow storage
sd.asc    # saturation deficit
0
suz.asc   # drainage storage
0
sif.asc   # interflow storage
0
sbia.asc
0
nfkia.asc
0
ssp.asc
0
qd.asc    # direct runoff, mm
10
qi.asc    # interflow, mm
10
peak.asc
qd.sta 4024
qi.sta 4024
qb.sta 4024
qbb.sta 0
qg.sta 2001   # total runoff per sub-basin, every step
sb.sta 2024   # relative soil moisture of the root zone
suz.sta 2024
sif.sta 2024
sd.sta 2024   # saturation deficit, mm
1 2 3 4   # sub-basin codes
0.03 0.03 0.03 0.03   # m, recession of the saturated zone, m
5e-6 5e-6 5e-6 5e-6   # Tkorr
1 1 1 1               # Kkorr
3 4 5 6               # k_ELS_QD, h
50 50 50 50           # SHmax, mm
40 50 60 70           # k_ELS_QI, h
1000 1000 1000 1000   # k_ELS_QBB, h (method 2)
0 0 0 0               # alpha (method 2)
0 0 0 0               # QBBini (method 2)
0 0 0 0               # SUZini, mm
0.3 0.3 0.3 0.3       # SDini, share of the usable field capacity
10 10 10 10           # Pgrenz, mm per hour
1 1 1 1               # Rrueck
0.2 0.2 0.2 0.2       # QDsnow
0         # read the storages: no, cold start
storage_content   # storage content file

[infiltration_model]
1         # switch: on
$time     # time interval, minutes
infex.asc # infiltration excess
10
infex.sta 4024
satt.asc  # saturation flags
0
0.1       # share of the excess that enters through macropores

"""
TOPMODEL_GRIDS = ["grids/topographic_index.asc  topographic_faktor  fillcode = 0  readcode = 1  writecode = 0",
                  # The relative moisture of the root zone, half full at the start.
                  "soil_storage  soil_storage  fillcode = 0  readcode = 0  defaultValue = 0.5  writecode = 0"]


def topmodel_control(text):
    """The TOPMODEL-variant control file of the demo (for fluvorvco64): the
    demo's with its soil model's section replaced by the TOPMODEL soil and
    infiltration models and the index grid added."""
    at = text.index("[unsatzon_model]\n")
    end = text.index("\n\n[", at) + 2
    text = text[:at] + TOPMODEL_SOIL + text[end:]
    # The TOPMODEL soil model takes every cell of an "ice_firn" grid for a
    # glacier cell, whatever its value: the variant runs without the glacier.
    for line in GLACIER_GRIDS + DYNAMIC_GLACIER_GRIDS:
        if line + "\n" in text:
            text = with_standard_grids(text.replace(line + "\n", ""), [], removed=1)
    text = text.replace(GLACIER, "").replace(DYNAMIC_GLACIER, "")
    # The groundwater model works on the Richards columns' table: the variant
    # runs without it.
    for line in GROUNDWATER_GRIDS + RIVER_EXCHANGE_GRIDS:
        if line + "\n" in text:
            text = with_standard_grids(text.replace(line + "\n", ""), [], removed=1)
    text = text.replace(GROUNDWATER, "[groundwater_flow]\n0         # flow control: off\n$time     # time interval, minutes\n\n")
    # Its soil model leaves no surface water to route: the surface routing
    # and its channel grids stay out of the variant.
    surface = SURFACE_ROUTING.format(stat_sum=4024, stat_mean=2024)
    if surface in text:
        text = text.replace(surface, "[SurfaceRoutingModel]\n0         # flow control: off\n$time     # time interval, minutes\n\n")
        for line in RIVER_GRIDS:
            if line + "\n" in text:
                text = with_standard_grids(text.replace(line + "\n", ""), [], removed=1)
    text = text.replace("# Fluvor demo basin:", "# Fluvor demo basin, TOPMODEL variant (fluvorvco64):", 1)
    # Its soil model carries no tracer.
    if TRACER in text:
        text = with_standard_grids(text.replace(TRACER, NO_TRACER).replace(TRACER_GRIDS[0] + "\n", ""), [],
                                   removed=1)
    return with_standard_grids(text, TOPMODEL_GRIDS)


def dynamic_glacier_control(text):
    """The dynamic-glacier variant of the demo's control file: its glacier,
    static or none, replaced by the dynamic one, and the silting-up and
    surface routing models off, since both refuse the glacier grids. The
    main demo keeps them, so the glacier grows and shrinks in a run of its
    own."""
    if GLACIER_GRIDS[0] + "\n" in text:
        text = with_standard_grids(text.replace(GLACIER_GRIDS[0] + "\n", ""), [], removed=1)
    text = with_standard_grids(text.replace(GLACIER, ""), DYNAMIC_GLACIER_GRIDS) + DYNAMIC_GLACIER
    silting = SILTING_UP.format(stat_sum=4024, stat_mean=2024)
    surface = SURFACE_ROUTING.format(stat_sum=4024, stat_mean=2024)
    for section, body in (("SiltingUpModel", silting), ("SurfaceRoutingModel", surface)):
        if body in text:
            text = text.replace(body, "[%s]\n0         # flow control: off (it takes no glacier grids)\n"
                                      "$time     # time interval, minutes\n\n" % section)
    assert "[SiltingUpModel]\n1" not in text and "[SurfaceRoutingModel]\n1" not in text
    return text.replace("# Fluvor demo basin:", "# Fluvor demo basin, dynamic glacier variant:", 1)


def with_standard_grids(text, lines, removed=0):
    """The control file with lines added to its [standard_grids] (and its
    count lowered by the lines already removed)."""
    head = "[standard_grids]\n"
    at = text.index(head) + len(head)
    end = text.index("\n", at)
    return (text[:at] + "%d\n" % (int(text[at:end]) + len(lines) - removed) + "".join(l + "\n" for l in lines)
            + text[end + 1:])


def routing_only_control(text, areas):
    """A routing-only control file: the general sections of the demo without
    meteorological inputs, discharges in m3/s, every process model off but the
    routing, and the soil model's statistics line (the 21st of its section)
    naming the runoff file, read back from the output directory."""
    head = text[:text.index("[temperature]")]
    count = head.index("[meteo_data_count]")
    head = head[:count] + "[meteo_data_count]\n0\n\n[meteo_names]\n\n" + head[head.index("[zone_grid]"):]
    head = head.replace("0         # third output switch", "1         # routed discharge in m3/s")
    text = head + "[precipitation_correction]\n0\n0.5\n1\n0\n1\n0\n\n"
    for section in ("RegionalSuperposition", "evapotranspiration", "interception_model", "snow_model",
                    "SiltingUpModel", "SurfaceRoutingModel", "groundwater_flow"):
        text += "[%s]\n0         # flow control: off\n$time     # time interval, minutes\n\n" % section
    unsat = ["0         # flow control: off (the runoff comes from the file below)", "$time     # time interval, minutes"]
    unsat += ["0         # not read in routing-only mode"] * 18
    unsat.append("runoff.tab 0   # name of the Qgstatfiles, read back from the output directory")
    text += "[unsatzon_model]\n" + "\n".join(unsat) + "\n\n"
    return text + routing_section(areas, 3, "routing, observations in m3/s")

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
    parser.add_argument("--daily", action="store_true")
    parser.add_argument("--models", default=",".join(DEMO_MODELS),
                        help="process models switched on in the hourly demo, comma-separated (default: %(default)s)")
    args = parser.parse_args()
    models = [m for m in args.models.split(",") if m]
    unknown = set(models) - set(KNOWN_MODELS)
    if unknown:
        parser.error("unknown models: " + ", ".join(sorted(unknown)))
    if "river_exchange" in models and "groundwater" not in models:
        parser.error("river_exchange needs groundwater: the soil columns exchange the aquifer's water with the rivers")
    # Layered snow moves through the soil column's heat transport.
    if "layered_snow" in models and "heat_transfer" not in models:
        models.append("heat_transfer")

    rng = random.Random(args.seed)
    for sub in ("grids", "stations"):
        os.makedirs(os.path.join(args.out, sub), exist_ok=True)

    dem = make_dem(args.ncols, args.nrows, rng)
    zones = sub_basins(dem, args.ncols, args.nrows)
    write_grid(os.path.join(args.out, "grids", "dem.asc"), dem, args.ncols, args.nrows, args.cellsize, "%.1f")
    write_grid(os.path.join(args.out, "grids", "zones.asc"), zones, args.ncols, args.nrows, args.cellsize, "%d")
    write_grid(os.path.join(args.out, "grids", "landuse.asc"), make_landuse(dem, args.ncols, args.nrows), args.ncols,
               args.nrows, args.cellsize, "%d")
    write_grid(os.path.join(args.out, "grids", "soil.asc"), make_soil(dem, args.ncols, args.nrows), args.ncols,
               args.nrows, args.cellsize, "%d")
    write_grid(os.path.join(args.out, "grids", "flow_times.asc"),
               flow_times(dem, zones, args.ncols, args.nrows, args.cellsize), args.ncols, args.nrows, args.cellsize,
               "%.0f")

    landuse = make_landuse(dem, args.ncols, args.nrows)
    if "glacier" in models:
        write_grid(os.path.join(args.out, "grids", "ice_firn.asc"), make_glacier(dem, args.ncols, args.nrows),
                   args.ncols, args.nrows, args.cellsize, "%d")
    if "dynamic_glacier" in models:
        fraction, codes = make_dynamic_glacier(dem, zones, args.ncols, args.nrows)
        write_grid(os.path.join(args.out, "grids", "glacier_fraction.asc"), fraction, args.ncols, args.nrows,
                   args.cellsize, "%g")
        write_grid(os.path.join(args.out, "grids", "glacier_codes.asc"), codes, args.ncols, args.nrows,
                   args.cellsize, "%d")
    if "irrigation" in models:
        write_grid(os.path.join(args.out, "grids", "irrigation.asc"), make_irrigation(landuse, args.ncols, args.nrows),
                   args.ncols, args.nrows, args.cellsize, "%d")
    rivers = ()
    if "surface_routing" in models or "river_exchange" in models:
        rivers = river_grids(dem, args.ncols, args.nrows, args.cellsize)
        if "river_exchange" in models:
            rivers = (rivers[0], rivers[1], river_link_cells(rivers[0], zones, args.ncols, args.nrows))
    for name, grid in zip(("river_depth", "river_width", "river_links"), rivers):
        write_grid(os.path.join(args.out, "grids", name + ".asc"), grid, args.ncols, args.nrows, args.cellsize,
                   "%d" if name == "river_links" else "%.2f")

    sites = stations(dem, args.ncols, args.nrows, args.cellsize)
    temperature, precipitation, wet_hours = hourly_weather(sites, args.hours, args.start_year, rng)
    humidity, wind, radiation = hourly_extra_weather(sites, args.hours, wet_hours, random.Random(args.seed + 1))
    series = [("temperature", "air temperature [deg C]", temperature, "%.1f", "mean"),
              ("precipitation", "precipitation [mm/h]", precipitation, "%.2f", "sum"),
              ("air_humidity", "relative humidity [1/1]", humidity, "%.3f", "mean"),
              ("wind_speed", "wind speed [m/s]", wind, "%.1f", "mean"),
              ("global_radiation", "global radiation [Wh/m^2]", radiation, "%.1f", "sum")]
    step = 24 if args.daily else 1
    if args.daily:
        mean = lambda values: sum(values) / len(values)
        series = [(name, title.replace("mm/h", "mm/d"), daily_records(rows, sum if how == "sum" else mean), fmt, how)
                  for name, title, rows, fmt, how in series]
        series.append(("temperature_night", "air temperature, daily mean [deg C]", series[0][2], "%.1f", "mean"))
    for name, title, rows, fmt, _ in series:
        write_station_file(os.path.join(args.out, "stations", name + ".dat"), title + ", demo basin", sites, rows,
                           args.hours, args.start_year, fmt, step)
    text = control_file(args.ncols, args.nrows, args.hours, args.start_year, step, [] if args.daily else models)
    if not args.daily:
        areas = routing_demo(args.out, zones, args.cellsize, precipitation, args.hours, args.start_year)
        works = "water_works" in models
        sections = {"unsatzon_model": SOIL_MODEL.format(stat_sum=4024, stat_mean=2024),
                    "routing_model": routing_section(areas, 1, "on: routes the soil model's runoff", works)}
        if "surface_routing" in models:
            sections["SurfaceRoutingModel"] = SURFACE_ROUTING.format(stat_sum=4024, stat_mean=2024)
        if "surface_routing" in models or "river_exchange" in models:
            text = with_standard_grids(text, RIVER_GRIDS)
        if "river_exchange" in models:
            text = with_standard_grids(text, RIVER_EXCHANGE_GRIDS)
            for old, new in RIVER_EXCHANGE_LINES:
                assert sections["unsatzon_model"].count(old) == 1, old
                sections["unsatzon_model"] = sections["unsatzon_model"].replace(old, new.format(stat_sum=4024))
        if "glacier" in models:
            text = with_standard_grids(text, GLACIER_GRIDS) + GLACIER
        if "irrigation" in models:
            text = with_standard_grids(text, IRRIGATION_GRIDS).replace("[irrigation]\n0         # switch\n$time\n\n",
                                                                       IRRIGATION)
        if "heat_transfer" in models:
            sections["unsatzon_model"] += HEAT_TRANSFER.format(stat_mean=2024)
        if "layered_snow" in models:
            sections["unsatzon_model"] += LAYERED_SNOW
        if "groundwater" in models:
            sections["groundwater_flow"] = GROUNDWATER
        text = with_sections(text, sections)
        tracer = "tracer" in models
        if tracer:
            text = with_standard_grids(text.replace(NO_TRACER, TRACER), TRACER_GRIDS)
        if works:
            transfer_inflow(args.out, args.hours, args.start_year, TRACER_IN_TRANSFER if tracer else None)
        text = text.replace("0         # third output switch", "1         # routed discharge in m3/s")
        only = routing_only_control(control_file(args.ncols, args.nrows, args.hours, args.start_year, step), areas)
        with open(os.path.join(args.out, "routing.ctl"), "w") as f:
            f.write(only)
        write_grid(os.path.join(args.out, "grids", "topographic_index.asc"),
                   topographic_index(dem, args.ncols, args.nrows, args.cellsize), args.ncols, args.nrows,
                   args.cellsize, "%.3f")
        with open(os.path.join(args.out, "topmodel.ctl"), "w") as f:
            f.write(topmodel_control(text))
        if "dynamic_glacier" in models:
            with open(os.path.join(args.out, "glacier.ctl"), "w") as f:
                f.write(dynamic_glacier_control(text))
    with open(os.path.join(args.out, "demo.ctl"), "w") as f:
        f.write(text)

if __name__ == "__main__":
    main()
