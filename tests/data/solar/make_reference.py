#!/usr/bin/python3
"""Writes sun_47n_reference.txt, the outside reference for the solar geometry tests.

The table was made once with PyEphem (the Debian package python3-ephem, run
with /usr/bin/python3) and is committed, so the tests do not need ephem:

    /usr/bin/python3 tests/data/solar/make_reference.py > tests/data/solar/sun_47n_reference.txt

Place: 47 N, 8.5 E, sea level; clock hours are those of the meridian 15 E
(UTC + 1 h, no daylight saving time). Year 2023, which has no leap day, like the
model's calendar. The atmosphere is switched off (pressure 0) and sunrise and
sunset are those of the centre of the disc on the true horizon, so ephem
answers the same geometric question the model's formulas approximate.
"""

import datetime
import math

import ephem

LATITUDE = "47.0"
LONGITUDE = "8.5"
CLOCK_OFFSET_HOURS = 1  # clock time of the 15 E meridian minus UTC
YEAR = 2023
DAYS = (1, 11, 21)
HOURS = (1, 4, 7, 10, 13, 16, 19, 22)


def observer():
    obs = ephem.Observer()
    obs.lat = LATITUDE
    obs.lon = LONGITUDE
    obs.elevation = 0
    obs.pressure = 0  # no refraction
    obs.horizon = "0"
    return obs


def utc(clock):
    return ephem.Date(clock - datetime.timedelta(hours=CLOCK_OFFSET_HOURS))


def clock_hours(date, midnight):
    """Hours of an ephem date after local clock midnight."""
    return (ephem.Date(date) - midnight) * 24.0


def main():
    print("# Sun at 47 N 8.5 E, clock hours of the 15 E meridian, year %d, PyEphem %s," % (YEAR, ephem.__version__))
    print("# geometric (no refraction), centre of the disc. Made by make_reference.py beside this file.")
    print("# sun day month hour elevation_degrees azimuth_degrees_from_north")
    print("# day day month sunrise_hour sunset_hour")
    sun = ephem.Sun()
    for month in range(1, 13):
        for day in DAYS:
            obs = observer()
            for hour in HOURS:
                obs.date = utc(datetime.datetime(YEAR, month, day, hour))
                sun.compute(obs)
                print("sun %d %d %d %.4f %.4f" % (day, month, hour, math.degrees(sun.alt), math.degrees(sun.az)))
            midnight = utc(datetime.datetime(YEAR, month, day))
            obs.date = midnight
            rise = obs.next_rising(sun, use_center=True)
            obs.date = midnight
            sets = obs.next_setting(sun, use_center=True)
            print("day %d %d %.4f %.4f" % (day, month, clock_hours(rise, midnight), clock_hours(sets, midnight)))


if __name__ == "__main__":
    main()
