// Inputs written the way GIS tools, spreadsheets and hand editing write them
// read as the plain spelling does: a small basin made by the demo's generator
// (every model on) runs once as generated and once per row of the table with
// one input written another way, and every file the run writes holds the same
// bytes. Spellings the program refuses end with a code other than 0 and a
// message naming the file or the section.
//
// A row is a name, a function that rewrites the inputs of a copy of the
// basin, and, for a refused spelling, the code and a text of the message. A
// row whose spelling shows only on other data than the generated basin's
// gives, as its twin, the rewrite of those data alone: its run then writes
// the bytes of the twin's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// ---- Rewriting the inputs ----

// An ASCII grid as its header's lines (keyword and value as written) and the
// text after them.
struct GridText {
    std::vector<std::pair<std::string, std::string>> header;
    std::string cells;
};

GridText SplitGrid(const std::string& text) {
    GridText grid;
    std::istringstream in(text);
    for (int k = 0; k < 6; ++k) {
        std::string keyword, value;
        in >> keyword >> value;
        grid.header.emplace_back(keyword, value);
    }
    grid.cells.assign(std::istreambuf_iterator<char>(in), {});
    return grid;
}

std::string JoinGrid(const GridText& grid) {
    std::string text;
    for (const auto& [keyword, value] : grid.header) text += keyword + " " + value + "\n";
    // The cells begin after the line feed of the last header line.
    return text + grid.cells.substr(grid.cells.find_first_not_of("\r\n"));
}

std::string& Value(GridText& grid, const std::string& keyword) {
    for (auto& [k, v] : grid.header)
        if (k == keyword) return v;
    throw std::runtime_error("no " + keyword + " in the grid's header");
}

// Rewrites every ASCII grid of the basin's grids folder.
void RewriteGrids(const fs::path& basin, const std::function<void(GridText&)>& rewrite) {
    for (const auto& entry : fs::directory_iterator(basin / "grids")) {
        if (entry.path().extension() != ".asc") continue;
        GridText grid = SplitGrid(test::ReadFile(entry.path().string()));
        rewrite(grid);
        test::WriteFile(entry.path().string(), JoinGrid(grid));
    }
}

// A grid of the basin with another no-data value, in its header and cells.
void GridNodata(const fs::path& basin, const std::string& name, const std::string& nodata) {
    const std::string file = (basin / "grids" / name).string();
    GridText grid = SplitGrid(test::ReadFile(file));
    const std::string old = Value(grid, "NODATA_value");
    Value(grid, "NODATA_value") = nodata;
    std::istringstream cells(grid.cells);
    std::string rewritten, line;
    while (std::getline(cells, line)) {
        std::istringstream words(line);
        std::string word, row;
        while (words >> word) row += (row.empty() ? "" : " ") + (word == old ? nodata : word);
        rewritten += row + "\n";
    }
    grid.cells = "\n" + rewritten;
    test::WriteFile(file, JoinGrid(grid));
}

void ElevationNodata(const fs::path& basin, const std::string& nodata) { GridNodata(basin, "dem.asc", nodata); }

// Replaces the first line of the control file that starts with the given text.
void RewriteControlLine(const fs::path& basin, const std::string& start, const std::string& line) {
    const std::string file = (basin / "demo.ctl").string();
    std::string text = test::ReadFile(file);
    const std::size_t at = text.find("\n" + start);
    if (at == std::string::npos) throw std::runtime_error("no line " + start + " in demo.ctl");
    const std::size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, line);
    test::WriteFile(file, text);
}

// One more precipitation station inside the basin that never reported: its
// every value is the missing marker -9999, which no nodata value of the
// section makes an amount.
void SilentPrecipitationStation(const fs::path& basin) {
    const std::string file = (basin / "stations" / "precipitation.dat").string();
    std::istringstream in(test::ReadFile(file));
    const std::vector<std::string> added = {"1000", "611000", "5211000", "Silent"};
    std::string text, line;
    for (int k = 0; std::getline(in, line); ++k) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (k == 0)
            text += line;
        else
            text += line + " " + (k <= 4 ? added[k - 1] : "-9999");
        text += "\n";
    }
    test::WriteFile(file, text);
}

// Rain at every station of the precipitation file in each hour, different
// from station to station and from hour to hour (mm/h).
void RainAtThePrecipitationStations(const fs::path& basin) {
    const std::string file = (basin / "stations" / "precipitation.dat").string();
    std::istringstream in(test::ReadFile(file));
    std::string text, line;
    for (int k = 0; std::getline(in, line); ++k) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (k >= 5) {
            std::istringstream words(line);
            std::string word;
            line.clear();
            for (int column = 0; words >> word; ++column) {
                if (column >= 4) {
                    std::ostringstream rain;
                    rain.setf(std::ios::fixed);
                    rain.precision(2);
                    rain << 0.8 + 0.6 * (k - 5) + 0.45 * (column - 4);
                    word = rain.str();
                }
                line += (column == 0 ? "" : " ") + word;
            }
        }
        text += line + "\n";
    }
    test::WriteFile(file, text);
}

// Rewrites each line of the station files of the basin whose names hold
// name (k counts the lines from 0, the line without its line end).
void RewriteStationLines(const fs::path& basin, const std::string& name,
                         const std::function<std::string(int k, const std::string& line)>& rewrite) {
    for (const auto& entry : fs::directory_iterator(basin / "stations")) {
        if (entry.path().filename().string().find(name) == std::string::npos) continue;
        std::istringstream in(test::ReadFile(entry.path().string()));
        std::string text, line;
        for (int k = 0; std::getline(in, line); ++k) text += rewrite(k, line);
        test::WriteFile(entry.path().string(), text);
    }
}

// The words of a line, separated by sep.
std::string Joined(const std::string& line, const std::string& sep) {
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : sep) + word;
    return joined;
}

struct Spelling {
    std::string name;
    std::function<void(const fs::path& basin)> rewrite;
    // 0: the run writes the plain spelling's bytes; otherwise its exit code,
    // with message a text of what it prints.
    int code = 0;
    std::string message{};
    // Set for a row that needs other data than the plain basin's: the run
    // writes the bytes of the basin this rewrites instead.
    std::function<void(const fs::path& basin)> twin{};
    // A section of the storage content file that records an input file as
    // this spelling writes it (a station of its own): left out of the
    // comparison.
    std::string ownStateSection{};
};

// text without the section that starts with the line header and ends with
// the first empty line after it.
std::string WithoutSection(const std::string& text, const std::string& header) {
    const std::size_t start = text.find(header + "\n");
    if (header.empty() || start == std::string::npos) return text;
    const std::size_t end = text.find("\n\n", start);
    return text.substr(0, start) + (end == std::string::npos ? "" : text.substr(end + 2));
}

std::vector<Spelling> Spellings() {
    return {
        {"elevation model with NODATA_value -32768", [](const fs::path& b) { ElevationNodata(b, "-32768"); }},
        {"elevation model with NODATA_value -3.4028234663852886e+38",
         [](const fs::path& b) { ElevationNodata(b, "-3.4028234663852886e+38"); }},
        {"grids with xllcenter and yllcenter",
         [](const fs::path& b) {
             RewriteGrids(b, [](GridText& g) {
                 const double half = std::stod(Value(g, "cellsize")) / 2;
                 for (auto& [keyword, value] : g.header)
                     if (keyword == "xllcorner" || keyword == "yllcorner") {
                         std::ostringstream centre;
                         centre.precision(17);
                         centre << std::stod(value) + half;
                         keyword.replace(3, 6, "center");
                         value = centre.str();
                     }
             });
         }},
        {"grids with yllcorner before xllcorner",
         [](const fs::path& b) { RewriteGrids(b, [](GridText& g) { std::swap(g.header[2], g.header[3]); }); }},
        {"grid headers in capitals",
         [](const fs::path& b) {
             RewriteGrids(b, [](GridText& g) {
                 for (auto& [keyword, value] : g.header)
                     for (char& ch : keyword) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             });
         }},
        {"grids without a NODATA_value line",
         [](const fs::path& b) {
             RewriteGrids(b, [](GridText& g) {
                 if (Value(g, "NODATA_value") == "-9999") g.header.pop_back();
             });
         }},
        {"a precipitation station that never reported, written -9999, in hours of rain",
         [](const fs::path& b) {
             RainAtThePrecipitationStations(b);
             SilentPrecipitationStation(b);
         },
         0, "", RainAtThePrecipitationStations, "[meteo_last_record precipitation]"},
        {"comments against values without a blank",
         [](const fs::path& b) {
             RewriteControlLine(b, "12        # interpolation method", "12# interpolation method");
             RewriteControlLine(b, "-0.0065   # lapse rate", "-0.0065# lapse rate, K/m");
         }},
        // As byte, integer and float rasters are written: the zone grid's
        // no-data cells are the cells outside the model area, and nothing
        // else: no zone 0, river link 255, dry 0 mm or -1 degrees of the other
        // grids and inputs is missing for them.
        {"zone grid with NODATA_value 0", [](const fs::path& b) { GridNodata(b, "zones.asc", "0"); }},
        {"zone grid with NODATA_value 255", [](const fs::path& b) { GridNodata(b, "zones.asc", "255"); }},
        {"zone grid with NODATA_value -1", [](const fs::path& b) { GridNodata(b, "zones.asc", "-1"); }},
        {"zone grid with NODATA_value -999", [](const fs::path& b) { GridNodata(b, "zones.asc", "-999"); }},
        {"zone grid with NODATA_value nan", [](const fs::path& b) { GridNodata(b, "zones.asc", "nan"); }},
        // A station file's lines as other tools end and separate them.
        {"station files with a carriage return before each line feed",
         [](const fs::path& b) { RewriteStationLines(b, ".dat", [](int, const std::string& l) { return l + "\r\n"; }); }},
        {"station files separated by tabs, a trailing tab on each line",
         [](const fs::path& b) {
             RewriteStationLines(b, ".dat", [](int k, const std::string& l) {
                 return (k == 0 ? l : Joined(l, "\t")) + "\t\n";
             });
         }},
        // Which column holds which station is known only when every line
        // holds the columns of line 2.
        {"precipitation.dat with line 2 short of the last station's altitude",
         [](const fs::path& b) {
             RewriteStationLines(b, "precipitation", [](int k, const std::string& l) {
                 return (k == 1 ? l.substr(0, l.rfind(' ')) : l) + "\n";
             });
         },
         49, "precipitation.dat: line 3 holds 7 columns where line 2 holds 6 (4 date columns and 2 stations)"},
        {"precipitation.dat with a station id in the records only, AdditionalColumns=1",
         [](const fs::path& b) {
             RewriteControlLine(b, "stations/precipitation.dat", "stations/precipitation.dat AdditionalColumns=1");
             RewriteStationLines(b, "precipitation", [](int k, const std::string& l) {
                 return (k < 5 ? l : l.substr(0, 13) + " 4711" + l.substr(13)) + "\n";
             });
         },
         49,
         "precipitation.dat, line 6: the record holds 3 value(s) for 2 stations: 8 columns where line 2 holds 7 (4 "
         "date columns, 1 additional column and 2 stations)"},
        {"precipitation.dat with a record of a value too many",
         [](const fs::path& b) {
             RewriteStationLines(b, "precipitation", [](int k, const std::string& l) {
                 return l + (k == 7 ? " 0.00" : "") + "\n";
             });
         },
         49,
         "precipitation.dat, line 8: the record holds 4 value(s) for 3 stations: 8 columns where line 2 holds 7 (4 "
         "date columns and 3 stations)"},
        {"a lapse rate with a decimal comma",
         [](const fs::path& b) { RewriteControlLine(b, "-0.0065   # lapse rate", "-0,0065   # lapse rate, K/m"); },
         49, ": [temperature] \"-0,0065\" is no number"},
    };
}

// ---- Running and comparing ----

TEST(InputSpellings, EachSpellingRunsAsThePlainOneOrIsRefusedNamingTheFile) {
    ScratchDir plain("fluvor-spellings");
    test::GenerateDemoBasin(plain, "--ncols 13 --nrows 10 --cellsize 2000 --hours 4");
    const std::set<std::string> inputs = test::FilesBelow(plain.path());
    ScratchDir basis("fluvor-spellings-basis");
    fs::copy(plain.path(), basis.path(), fs::copy_options::recursive);
    const test::RunResult ran = test::RunFluvor(plain, "demo.ctl");
    ASSERT_EQ(ran.exitCode, 0) << ran.output;
    const std::map<std::string, std::string> plainOutputs = test::RunOutputs(plain.path(), inputs);
    ASSERT_GT(plainOutputs.size(), 20u);

    for (const Spelling& spelling : Spellings()) {
        SCOPED_TRACE(spelling.name);
        ScratchDir dir("fluvor-spelling");
        fs::copy(basis.path(), dir.path(), fs::copy_options::recursive);
        spelling.rewrite(dir.path());
        const test::RunResult r = test::RunFluvor(dir, "demo.ctl");
        if (spelling.code != 0) {
            EXPECT_EQ(r.exitCode, spelling.code) << r.output;
            EXPECT_NE(r.output.find(spelling.message), std::string::npos) << r.output;
            continue;
        }
        if (r.exitCode != 0) {
            ADD_FAILURE() << "exit code " << r.exitCode << "\n" << r.output;
            continue;
        }
        std::map<std::string, std::string> twinOutputs;
        if (spelling.twin) {
            ScratchDir twin("fluvor-spelling-twin");
            fs::copy(basis.path(), twin.path(), fs::copy_options::recursive);
            spelling.twin(twin.path());
            const test::RunResult t = test::RunFluvor(twin, "demo.ctl");
            ASSERT_EQ(t.exitCode, 0) << t.output;
            twinOutputs = test::RunOutputs(twin.path(), inputs);
        }
        const auto withoutOwnSection = [&](std::map<std::string, std::string> files) {
            for (auto& [name, content] : files) content = WithoutSection(content, spelling.ownStateSection);
            return files;
        };
        const std::string differences =
            test::OutputDifferences(withoutOwnSection(spelling.twin ? twinOutputs : plainOutputs),
                                    withoutOwnSection(test::RunOutputs(dir.path(), inputs)));
        EXPECT_EQ(differences, "");
    }
}

}  // namespace
}  // namespace fluvor
