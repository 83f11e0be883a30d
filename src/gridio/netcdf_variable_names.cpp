/*
 * Derives netCDF variable and file names from a grid file name by string edits, and picks between
 * a path and its ".nc" copy by looking at the disk. The two variable rules share the same
 * stripping helpers and differ in how they treat dots.
 */
#include "gridio/netcdf_variable_names.h"

#include "framework/regular_file.h"

namespace fluvor {

namespace {

std::string_view WithoutDirectories(std::string_view fileName) {
    const auto slash = fileName.find_last_of("/\\");
    // A path that ends in a separator gives an empty name.
    return slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
}

std::string WithoutCharacters(std::string_view text, std::string_view dropped) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if (dropped.find(c) == std::string_view::npos) kept += c;
    return kept;
}

}  // namespace

std::string NcVariableName(std::string_view fileName) {
    std::string_view base = WithoutDirectories(fileName);
    // Without a dot, find returns npos and the whole name is kept.
    base = base.substr(0, base.find('.'));
    return WithoutCharacters(base, "_-");
}

std::string NcVariableNameNoDots(std::string_view fileName) {
    return WithoutCharacters(WithoutDirectories(fileName), ".");
}

std::string AppendNcExtension(std::string_view name) {
    std::string out(name);
    out += ".nc";
    return out;
}

std::string FileOrItsNetcdfCopy(const std::string& path) {
    if (IsRegularFile(path)) return path;
    std::string netcdf = AppendNcExtension(path);
    return IsRegularFile(netcdf) ? netcdf : path;
}

}  // namespace fluvor
