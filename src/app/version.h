#pragma once

namespace fluvor {

// Date of the last change of the program, shown in the version line.
inline constexpr const char* kLastChange = "2026-12-12";
inline constexpr const char* kVersionNumber = "Richards 11.00.00";
// The program of the TOPMODEL variant (fluvorvco64).
inline constexpr const char* kTopmodelVersionNumber = "Topmodel 11.00.00";

}  // namespace fluvor
