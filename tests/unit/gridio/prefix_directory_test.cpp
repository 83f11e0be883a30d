/*
 * Checks that a directory is put as it stands before relative names, and that names starting with
 * a slash or a tilde stay unchanged.
 */
#include "gridio/prefix_directory.h"

#include <gtest/gtest.h>

namespace fluvor {
namespace {

TEST(PrefixDirectoryTest, PrefixesRelativeNamesOnly) {
    struct Case {
        const char* directory;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"in/", "grid.asc", "in/grid.asc"},
        {"in/", "sub/grid.asc", "in/sub/grid.asc"},
        {"in", "grid.asc", "ingrid.asc"},  // no separator is added
        {"in/", "/abs/grid.asc", "/abs/grid.asc"},
        {"in/", "~/grid.asc", "~/grid.asc"},
        {"", "grid.asc", "grid.asc"},
        {"in/", "temperature.nc<tair>12", "in/temperature.nc<tair>12"},
    };
    for (const Case& c : cases) {
        // PrefixDirectory changes its argument in place, so each case needs a string of its own.
        std::string path = c.path;
        PrefixDirectory(c.directory, path);
        EXPECT_EQ(path, c.expected) << c.directory << " + " << c.path;
    }
}

}  // namespace
}  // namespace fluvor
