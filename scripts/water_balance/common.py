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


def linear_storage(outflow, h):
    """Water held by a linear storage whose state is its outflow q per step
    (q_new = h q_old + (1 - h) inflow): q h / (1 - h)."""
    return outflow * h / (1 - h) if 0 < h < 1 else 0.0
