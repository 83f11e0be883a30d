// The help text that follows a fault in a per-sub-basin parameter table: how
// groups of sub-basins share the parameters of their first code.
#pragma once

namespace fluvor {

inline constexpr const char* kSubbasinGroupingHint =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
    "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and the "
    "largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all "
    "subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";

}  // namespace fluvor
