// Names of netCDF files and variables derived from grid file names. The grid
// writers name a file's variable after the file, and the reader looks for a
// variable by the same rules when an input name does not say which one it wants.
#pragma once

#include <string>
#include <string_view>

namespace fluvor {

// The file name without its directories (up to the last '/' or '\'), cut before
// its first '.', with every '_' and '-' removed: "out/soil_moist-1.nc" gives
// "soilmoist1".
std::string NcVariableName(std::string_view fileName);

// The file name without its directories and with every '.' removed:
// "out/temp.air.nc" gives "tempairnc".
std::string NcVariableNameNoDots(std::string_view fileName);

// The name followed by ".nc".
std::string AppendNcExtension(std::string_view name);

// The file a reader opens for path: path itself when it is a file; otherwise
// "<path>.nc" when that is a file, the name under which a run with netCDF
// output on wrote the grid or stack named path, so that the state a run writes
// is read back by a run of the same control file; otherwise path.
std::string FileOrItsNetcdfCopy(const std::string& path);

}  // namespace fluvor
