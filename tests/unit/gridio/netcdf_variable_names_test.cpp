/*
 * Runs one table of file names through both name derivations, which also pins that directories
 * never reach the variable name, and checks the appended extension.
 */
#include "gridio/netcdf_variable_names.h"

#include <gtest/gtest.h>

namespace fluvor {
namespace {

struct NameCase {
    const char* fileName;
    const char* variableName;
    // Only the dots go here, extension included, while variableName ends at the first dot and
    // loses dashes and underscores too.
    const char* noDotsName;
};

TEST(NetcdfVariableNames, DerivedFromTheFileName) {
    const NameCase cases[] = {
        {"out/soil_moist-1.nc", "soilmoist1", "soil_moist-1nc"},
        {"out/temp.air.nc", "temp", "tempairnc"},
        {"rain-data_2010.nc", "raindata2010", "rain-data_2010nc"},
        {"a/b.c/name", "name", "name"},         // dots of directories do not count
        {"C:\\data\\snow.nc", "snow", "snownc"},  // nor does a backslash path
        {"dir/", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NcVariableName(c.fileName), c.variableName) << c.fileName;
        EXPECT_EQ(NcVariableNameNoDots(c.fileName), c.noDotsName) << c.fileName;
    }
    EXPECT_EQ(AppendNcExtension("out/tempera_2024"), "out/tempera_2024.nc");
}

}  // namespace
}  // namespace fluvor
