#!/usr/bin/env python3
"""Makes the reference for the slope and aspect of an elevation model.

dem.asc is a made-up but real-looking terrain (Python standard library only):
two hills, a saddle, a valley running south-west and gentle ripples, 36 rows by
44 columns of 25 m cells. slope_zt.asc and exposition_zt.asc are what GDAL's
gdaldem (Debian package gdal-bin 3.6.2) computed from it with the
Zevenbergen-Thorne algorithm, which this script ran once:

    gdaldem slope  -alg ZevenbergenThorne -of AAIGrid dem.asc slope_zt.asc
    gdaldem aspect -alg ZevenbergenThorne -of AAIGrid dem.asc exposition_zt.asc

gdaldem leaves the border cells without a value (-9999), so only the inner
cells are compared. The tests read the committed files and need no GDAL.

Run from this directory: python3 make_reference.py
"""

import math
import os
import subprocess

NROWS, NCOLS, CELL = 36, 44, 25.0
XLL, YLL = 600000.0, 5200000.0


def elevation(row, col):
    # row 0 is the northern edge, as in the file.
    x, y = col * CELL, (NROWS - 1 - row) * CELL
    hill1 = 180.0 * math.exp(-((x - 300) ** 2 + (y - 620) ** 2) / (2 * 180.0 ** 2))
    hill2 = 120.0 * math.exp(-((x - 820) ** 2 + (y - 300) ** 2) / (2 * 140.0 ** 2))
    valley = -60.0 * math.exp(-((x - y + 100) ** 2) / (2 * 90.0 ** 2))
    ripples = 4.0 * math.sin(x / 37.0) * math.cos(y / 53.0)
    tilt = 0.08 * x + 0.05 * y
    return 850.0 + hill1 + hill2 + valley + ripples + tilt


def main():
    with open("dem.asc", "w") as out:
        out.write(f"ncols {NCOLS}\nnrows {NROWS}\nxllcorner {XLL}\nyllcorner {YLL}\n")
        out.write(f"cellsize {CELL}\nNODATA_value -9999\n")
        for row in range(NROWS):
            out.write(" ".join(f"{elevation(row, col):.3f}" for col in range(NCOLS)) + "\n")
    for what in ("slope", "aspect"):
        subprocess.run(["gdaldem", what, "-alg", "ZevenbergenThorne", "-of", "AAIGrid", "dem.asc",
                        f"{what}_zt.asc"], check=True)
        for extra in (f"{what}_zt.prj", f"{what}_zt.asc.aux.xml"):
            if os.path.exists(extra):
                os.remove(extra)


if __name__ == "__main__":
    main()
