"""The error the script ends with and what several parts share."""

class BalanceError(Exception):
    pass


def at(values, i):
    """A grid's value at cell i, or its one value."""
    return values[i] if isinstance(values, list) else values


# The values of inflow files at or below this are missing.
MISSING = -9998.0
# The most that rounding rain.sta and snow.sta (three decimals each) moves
# their sum in one step, mm.
STATISTIC_ROUNDING = 0.001
