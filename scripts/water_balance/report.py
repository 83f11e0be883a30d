"""Printing a balance."""

def ratio_text(residual, total, noise=0.0, none="nothing in"):
    """A residual's ratio to its total, or none when the total is within
    noise of 0, as wide as a column and apart from the column before."""
    text = none if abs(total) <= noise else "%.2e" % (residual / total)
    return "%14s" % text if len(text) < 14 else " " + text


def print_column(title, terms, width, ratio, noise=0.0):
    """Prints a table of one column: in, out and change of storage (a value
    None in no file), the residual and its ratio to the first in term (all
    in terms for "in"), or "nothing in" when that is within noise of 0."""
    print(title)
    residual = 0.0
    for group, sign, group_terms in (("in", 1, terms[0]), ("out", -1, terms[1]), ("change of storage", -1, terms[2])):
        if ratio == "in":
            print(group + ":")
        for label, value in group_terms:
            if value is None:
                print(("%-" + str(width) + "s%14s") % ("  " + label, "in no file"))
                continue
            print(("%-" + str(width) + "s%14.6f") % ("  " + label, value))
            residual += sign * value
    total = terms[0][0][1] if ratio != "in" else sum(v for _, v in terms[0] if v is not None)
    print(("%-" + str(width) + "s%14.6f") % ("residual", residual))
    print(("%-" + str(width) + "s") % ("residual / " + ratio) + ratio_text(residual, total, noise))
