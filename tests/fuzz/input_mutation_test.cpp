// Malformed input never crashes the program: the small basin's control file,
// ASCII grids, binary grids, station file, regression file and lists of grids
// or dated entries are mutated a few at a time (a number made huge, negative or
// no number, a line dropped or doubled, a file cut short, bytes of a binary
// file overwritten, a month, day or hour of a record at, just past or far
// beyond its limits, a grid's corner or cell size at an extreme magnitude)
// and fluvorvzo64 of this build tree, built with the
// sanitizers in CI, runs on each. A tiny basin made by the demo's generator,
// with every process model on, is mutated the same way and, above all, in its
// numbers (NaN, infinity, beyond the range of double, 0, negative): it runs
// through fluvorvzo64, the TOPMODEL program and routing alone. Chosen inputs
// are changed in chosen ways: stations put out of reach of the cells, the
// numbers of a reservoir's description and of the routing's flow control,
// and the zone grid's no-data value (0, a process number or larger), whose
// runs fluvormpi64 repeats on one to three processes where mpirun exists.
// A run fails the test when a sanitizer reports, a signal ends it, it passes
// its time limit, it ends with a non-zero code without a FATAL or ERROR
// entry, or it ends with 0 but wrote NaN or infinity into an output or a
// negative value into a storage's statistics, grids or stacks (snow, soil,
// interception, surface); a run under mpirun fails besides when it ends with
// another code than the one-process run or, with 0, writes other outputs.
//
// Everything is deterministic: run k of a target uses the random engine seeded
// with k. FLUVOR_FUZZ_FACTOR multiplies the number of runs, FLUVOR_FUZZ_RUNS
// picks some of them; the inputs of a failing run are kept under the build
// tree's fuzz-failures folder. FLUVOR_PROGRAM_DIR runs a kept copy of the
// program, so that a long run is not disturbed by a rebuild of the tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/station_file.h"
#include "support/test_support.h"
#include "support/time_limit.h"

#ifdef FLUVOR_MPIRUN
#include "mpi/run_comparison.h"
#endif

namespace fluvor {
namespace {

using test::ScratchDir;

constexpr int kRunsPerTarget = 90;
// A run of the generated basin with every model takes about ten runs of the
// small basin: its targets run fewer times.
constexpr int kRunsPerModelTarget = 12;
// Targets that change chosen inputs in a few chosen ways: enough runs to meet
// each way several times.
constexpr int kRunsPerFocusedTarget = 24;
// A run of the small basin takes well under a second of processor time. The
// limit is on processor time, so that a loaded machine does not make a slow
// run a fault; the limit on elapsed time catches a run blocked for ever.
constexpr rlim_t kProcessorSeconds = 20;
const auto kElapsedLimit = std::chrono::seconds(test::GuardSeconds(900));

int FuzzFactor() {
    const char* text = std::getenv("FLUVOR_FUZZ_FACTOR");
    const int factor = text ? std::atoi(text) : 1;
    return factor > 0 ? factor : 1;
}

// The runs of a target: all of them, or those from first to before last that
// FLUVOR_FUZZ_RUNS="first:last" names, to repeat a failing run or to share a
// long run out among processes.
std::pair<int, int> RunRange(int runsPerTarget) {
    const int runs = runsPerTarget * FuzzFactor();
    const char* text = std::getenv("FLUVOR_FUZZ_RUNS");
    int first = 0;
    int last = runs;
    if (text && std::sscanf(text, "%d:%d", &first, &last) != 2) return {0, runs};
    return {std::max(first, 0), last};
}

// Binary grid of the basin's geometry with the twelve-value header; float32
// or float64 values.
template <typename T>
std::string BinaryGrid(const std::vector<double>& values) {
    const double header[12] = {3, 2, 1000, 2000, 100, -9999, 6, 0, 0, 0, 0, 0};
    std::string bytes;
    auto put = [&](double v) {
        const T value = static_cast<T>(v);
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    for (double v : header) put(v);
    for (double v : values) put(v);
    return bytes;
}

// The small basin on more cells, for runs on up to three processes.
constexpr int kDecompositionBasin = 5;
// Variants from kModelBasin on start from the generated basin with every
// process model (snow and glaciers, soil with heat transfer and snow layers,
// groundwater, surface and channel routing, reservoirs, irrigation, tracers).
constexpr int kModelBasin = 10;
// The generated basin with temperature and precipitation interpolated by
// inverse distances, which have a maximum distance, and with every option of
// its reservoir written out.
constexpr int kReachModelBasin = kModelBasin + 3;

// text with its first occurrence of from replaced by to; empty when from does
// not occur, so that a seed that lost its anchor fails its check.
std::string ReplacedOnce(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return "";
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// The files of the generated basin below its folder, by relative name; made
// once per process.
const std::vector<std::pair<std::string, std::string>>& ModelBasinFiles() {
    static const std::vector<std::pair<std::string, std::string>> files = [] {
        ScratchDir dir("fluvor-fuzz-basin");
        const std::string generator = std::string(FLUVOR_SOURCE_DIR) + "/examples/demo/generate.py";
        const auto made = test::RunCommand("python3 " + test::ShellQuote(generator) + " --out " +
                                               test::ShellQuote(dir.path().string()) +
                                               " --ncols 5 --nrows 4 --hours 3",
                                           dir.path());
        std::vector<std::pair<std::string, std::string>> read;
        if (made.exitCode != 0) return read;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            if (entry.is_regular_file())
                read.emplace_back(std::filesystem::relative(entry.path(), dir.path()).string(),
                                  test::ReadFile(entry.path().string()));
        std::sort(read.begin(), read.end());
        return read;
    }();
    return files;
}

// The seed inputs, by file name: the basin with one meteorological input and
// standard grids in every format of grid the program reads from disk.
std::vector<std::pair<std::string, std::string>> SeedFiles(int variant) {
    if (variant >= kModelBasin) {
        auto files = ModelBasinFiles();
        // Routing alone reads the runoff it routes from the output folder.
        if (variant == kModelBasin + 2)
            for (const auto& [name, content] : ModelBasinFiles())
                if (name == "routing/runoff.tab") files.emplace_back("output/runoff.tab", content);
        if (variant == kReachModelBasin)
            for (auto& [name, content] : files) {
                if (name != "demo.ctl") continue;
                for (const char* section : {"[temperature]", "[precipitation]"}) {
                    // The method and the line of its parameters, which IDW
                    // takes for the name of a regression file.
                    const std::size_t at = content.find(std::string(section) + "\n12 ");
                    if (at == std::string::npos) return {};
                    const std::size_t method = at + std::strlen(section) + 1;
                    const std::size_t parameters = content.find('\n', content.find('\n', method) + 1) + 1;
                    content.replace(parameters, content.find('\n', parameters) - parameters, "none");
                    content.replace(method, 2, "1 ");
                }
                content = ReplacedOnce(content, "C0 = 0 0 0 0 0 0 0 0 0)",
                                       "C0 = 0 0 0 0 0 0 0 0 0 dTmin = 60 UseRunningAvg = 24)");
                if (content.empty()) return {};
            }
        return files;
    }
    if (variant == kDecompositionBasin) {
        test::SmallBasin basin(4);
        basin.AddMeteoInput("temperature", "station.dat");
        basin.AddMeteoInput("precipitation", "station.dat");
        // Result grids and statistics per zone, which the processes gather,
        // in the folder whose outputs are checked.
        basin.control.Set("[output_interval]", "0\n0\n0\n60\nDefaultOutputDirectory = output/\n");
        for (const std::string name : {"temperature", "precipitation"})
            basin.control.Set("[" + name + "]", "1\nstation.dat\nnone\n" + name + ".asc\n50\n1.0\n" + name +
                                                    ".sta 2001\n9999\n2.0\n0.5\n50000\n0\n1.0\n-100\n-100\n100\n100\n0\n");
        basin.control.Set("[standard_grids]",
                          "1\ndem.asc elevation_copy fillcode = 0 statfile = elevation.sta statcode = 2001\n");
        return {
            {"basin.ctl", basin.control.Text()},
            {"zones.asc", test::AsciiGridText(6, 4, {-9999, 1, 1, 2, 2, -9999, 1, 1, 1, 2, 2, 2,
                                                     3, 3, 1, 2, 2, 2, -9999, 3, 3, 3, 2, -9999})},
            {"dem.asc", test::AsciiGridText(6, 4, {-9999, 510, 520, 530, 540, -9999, 500, 505, 515, 525, 535, 545,
                                                   490, 495, 500, 520, 530, 550, -9999, 480, 485, 490, 560, -9999})},
            {"station.dat", test::HourlyStationFile(4)},
        };
    }
    test::SmallBasin basin(6);
    basin.AddMeteoInput("temperature", "station.dat");
    basin.control.Set("[output_list]", "2\n1\n2\n");
    basin.control.Set("[standard_grids]",
                      "3\n"
                      "dem.asc elevation_copy fillcode = 0 statfile = elevation.sta statcode = 2001\n"
                      "wide.bin land_cover fillcode = 0 readcode = 1 writecode = 0\n"
                      "narrow.bin soil_class fillcode = 1 periodicity = 1 D 2 persistent = 0 2\n");
    if (variant == 1) {
        // The keyed form of [model_time] and output keys.
        basin.control.Set("[output_interval]",
                          "0\n0\n0\n60\ntimestep = 60\nWriteAsciiGrids = 1\nDefaultOutputDirectory = ./\n\n");
        basin.control.Set("[model_time]", "startminute = 0\nstarthour = 0\nstartday = 1\nstartmonth = 1\n"
                                          "startyear = 2025\nendminute = 0\nendhour = 5\nendday = 1\n"
                                          "endmonth = 1\nendyear = 2025\n\n");
    }
    if (variant == 2) {
        // The process models that read sections of their own: precipitation
        // correction of station values, radiation correction, point output and
        // a grid rule of the data assimilation with its dated list.
        basin.AddMeteoInput("precipitation", "station.dat");
        basin.AddMeteoInput("wind_speed", "station.dat");
        basin.control.Set("[precipitation_correction]", "1\n0.5\n1.1\n0.05\n1.3\n0.1\n");
        basin.control.Set("[radiation_correction]",
                          "1\n60\n1\ntkorr.asc\n0\n2.0\nexkorr.asc\n1\nshadow.asc\n0\n1\n2\n");
        basin.control.Set("[special_output]", "1\n60\nnumfiles = 1;\n{\nheader = elevation; filename = points.txt;\n"
                                              "entity { ID = [elevation_model]; Symbol = dem; Xcoords = 1050 1250; "
                                              "Ycoords = 2150 2050; Level = 1 1; }\n}\n");
        basin.control.Set("[data_assimilation]",
                          "1\n60\n1\ngrid {\ngrid-ID = [elevation_model]; listfilename = dem.list;\n}\n");
    }
    if (variant == 3) {
        // The meteorological input files beside station files: a regression
        // file of the lapse rate (text form) and a grid list.
        const std::string tail =
            "\nout_p\n0\n1.0\nout_p.sta 0\n9999\n2.0\n0.5\n50000\n0\n1.0\n-100\n-100\n100\n100\n0\n";
        basin.AddMeteoInput("precipitation", "grids.list");
        basin.control.Set("[temperature]", "3\nstation.dat\nregression.txt" + tail);
        basin.control.Set("[precipitation]", "9\ngrids.list\n8.9e-5 0.0767 127 6e-6 0.098" + tail);
    }
    if (variant == 4) {
        // Splines on a station lattice (method 8: values and gradients), the
        // reader of cell coordinates in a mesh.
        basin.control.Set("[temperature]", "8\nstation.dat\ngradients.dat\nnone\nout_t\n0\n1.0\nout_t.sta 0\n9999\n"
                                           "2.0\n0.5\n50000\n0\n1.0\n-100\n-100\n100\n100\n0\n");
    }
    std::vector<std::pair<std::string, std::string>> files = {
        {"basin.ctl", basin.control.Text()},
        {"zones.asc", test::AsciiGridText(3, 2, {1, 1, 2, -9999, 2, 2})},
        {"dem.asc", test::AsciiGridText(3, 2, {500, 510, 520, -9999, 530, 540})},
        {"wide.bin", BinaryGrid<double>({1, 2, 3, 4, 5, 6})},
        {"narrow.bin", BinaryGrid<float>({1, 1, 2, 2, 3, 3})},
        // Read again at the second step of the day, which is hour 1.
        {"narrow.bin_2025010101", BinaryGrid<float>({4, 4, 5, 5, 6, 6})},
        {"station.dat", test::HourlyStationFile(6)},
    };
    if (variant == 4) {
        std::vector<test::Station> lattice;
        for (double y : {1950.0, 2150.0, 2350.0})
            for (double x : {950.0, 1150.0, 1350.0}) lattice.push_back({500, x, y});
        files.back().second = test::StationFile(lattice, 6, [](int k, int i) { return k + 0.1 * i; });
        files.emplace_back("gradients.dat", test::StationFile(lattice, 6, [](int, int) { return -0.0065; }));
    }
    if (variant == 3) {
        std::string regression = "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n";
        for (int hour = 0; hour < 6; ++hour)
            regression += "2025 01 01 0" + std::to_string(hour) +
                          " 15 -0.0065 0 15 -0.0065 5000 15 -0.0065 -99999 0 0\n";
        files.emplace_back("regression.txt", regression);
        files.emplace_back("grids.list", "grids\nYY MM DD HH 100\nYY MM DD HH 1000\nYY MM DD HH 2000\nYY MM DD HH\n"
                                         "2025 01 01 00 first.asc\n2025 01 01 01 -9999\n2025 01 01 02 dem.asc\n"
                                         "2025 01 01 03 -9999\n2025 01 01 04 first.asc\n2025 01 01 05 dem.asc\n");
        files.emplace_back("first.asc", test::AsciiGridText(3, 2, {1, 2, 3, -9999, 5, 6}));
    }
    if (variant == 2) {
        files.emplace_back("dem.list", "observed elevation\na b c d 1\na b c d 2\na b c d 3\na b c d name\n"
                                       "2024 12 31 23 dem.asc\n2025 01 01 01 first.asc\n2025 01 01 03 dem.asc\n");
        files.emplace_back("first.asc", test::AsciiGridText(3, 2, {601, 602, 603, -9999, 605, 606}));
    }
    return files;
}

// Unsigned draws in [0, n): the same on every platform, unlike the standard
// distributions.
struct Random {
    explicit Random(std::uint64_t seed) : engine(seed) {}
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(engine() % n); }
    std::mt19937_64 engine;
};

// Numbers no input may hold where a model computes with them, and numbers
// at the edges of the physical ranges.
const char* const kBadNumbers[] = {"nan", "NaN", "-nan", "inf", "-inf", "1e400", "-1e400", "0",
                                   "-0", "-1", "-0.5", "-9999", "-1e30", "1e-300", "1e300"};

const char* const kNumbers[] = {
    "99999999999999999999", "-9223372036854775808", "9223372036854775807", "2147483648", "-2147483649",
    "2147483647",           "-1",                   "0",                   "1e308",      "-1e308",
    "1e-320",               "nan",                  "inf",                 "-inf",       "x",
    "3.5",                  "-0",                   "65536",               "1000000000", "999999",
};

bool IsNumberStart(const std::string& text, std::size_t at) {
    const char c = text[at];
    if (std::isdigit(static_cast<unsigned char>(c))) return true;
    return (c == '-' || c == '+' || c == '.') && at + 1 < text.size() &&
           std::isdigit(static_cast<unsigned char>(text[at + 1]));
}

// Positions and lengths of the numbers of a text.
std::vector<std::pair<std::size_t, std::size_t>> NumberSpans(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t at = 0; at < text.size();) {
        const bool boundary = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
        if (boundary && IsNumberStart(text, at)) {
            std::size_t end = at + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                         text[end] == '-' || text[end] == '+'))
                ++end;
            spans.emplace_back(at, end - at);
            at = end;
        } else {
            ++at;
        }
    }
    return spans;
}

std::vector<std::pair<std::size_t, std::size_t>> LineSpans(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
        spans.emplace_back(start, stop - start);
        start = stop;
    }
    return spans;
}

// One mutation of a text file; returns what it did.
std::string MutateText(std::string& text, Random& random) {
    const auto numbers = NumberSpans(text);
    const auto lines = LineSpans(text);
    switch (random.Below(6)) {
    case 0:
    case 1:
        if (!numbers.empty()) {
            const auto [at, length] = numbers[random.Below(numbers.size())];
            const char* value = kNumbers[random.Below(std::size(kNumbers))];
            const std::string old = text.substr(at, length);
            text.replace(at, length, value);
            return "number " + old + " at " + std::to_string(at) + " -> " + value;
        }
        [[fallthrough]];
    case 2:
        if (!lines.empty()) {
            const auto [at, length] = lines[random.Below(lines.size())];
            text.erase(at, length);
            return "line at " + std::to_string(at) + " dropped";
        }
        return "nothing";
    case 3:
        if (!lines.empty()) {
            const auto [at, length] = lines[random.Below(lines.size())];
            text.insert(at, text.substr(at, length));
            return "line at " + std::to_string(at) + " doubled";
        }
        return "nothing";
    case 4: {
        const std::size_t at = random.Below(text.size() + 1);
        text.resize(at);
        return "cut at " + std::to_string(at);
    }
    default: {
        // A stray character: a letter, a line end or a byte no text holds.
        static const char kStray[] = {'a', '\n', '\0', '\r', '$', '#', '[', '=', '\xff', ' '};
        const std::size_t at = random.Below(text.size() + 1);
        const char c = kStray[random.Below(sizeof kStray)];
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
        return "byte " + std::to_string(static_cast<unsigned char>(c)) + " inserted at " + std::to_string(at);
    }
    }
}

// One number of a text replaced by one of kBadNumbers.
std::string MutateNumber(std::string& text, Random& random) {
    const auto numbers = NumberSpans(text);
    if (numbers.empty()) return "nothing";
    const auto [at, length] = numbers[random.Below(numbers.size())];
    const char* value = kBadNumbers[random.Below(std::size(kBadNumbers))];
    const std::string old = text.substr(at, length);
    text.replace(at, length, value);
    return "number " + old + " at " + std::to_string(at) + " -> " + value;
}

// Header lines before the dated records of a file, for the files that hold
// such records; 0 for the others.
std::size_t DatedHeaderLines(const std::string& name) {
    if (name == "station.dat" || name == "gradients.dat" || name == "grids.list" || name == "dem.list") return 5;
    if (name == "regression.txt") return 1;
    return 0;
}

// One date field of a record (year, month, day or hour) set at, just past or
// far beyond its limits.
std::string MutateDate(std::string& text, Random& random, std::size_t headerLines) {
    static const std::vector<std::vector<const char*>> kFieldValues = {
        {"0", "99", "100", "1900", "2024", "99999999", "1000000000000", "-1", "2147483648"},
        {"0", "1", "12", "13", "-1", "-9999", "99", "2147483647"},
        {"0", "1", "28", "29", "30", "31", "32", "-1", "-9999"},
        {"0", "23", "24", "25", "-1", "60", "-2147483648"},
    };
    static const char* const kFields[] = {"year", "month", "day", "hour"};
    const auto lines = LineSpans(text);
    if (lines.size() <= headerLines) return "nothing";
    const auto [at, length] = lines[headerLines + random.Below(lines.size() - headerLines)];
    const std::size_t field = random.Below(4);
    // The field-th word of the line.
    std::size_t start = at;
    const std::size_t end = at + length;
    for (std::size_t k = 0;; ++k) {
        while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
        std::size_t stop = start;
        while (stop < end && text[stop] != ' ' && text[stop] != '\t' && text[stop] != '\n' && text[stop] != '\r')
            ++stop;
        if (start == stop) return "nothing";
        if (k == field) {
            const char* value = kFieldValues[field][random.Below(kFieldValues[field].size())];
            const std::string old = text.substr(start, stop - start);
            text.replace(start, stop - start, value);
            return std::string(kFields[field]) + " " + old + " at " + std::to_string(start) + " -> " + value;
        }
        start = stop;
    }
}

// The corner or cell size of every ASCII grid's header set to one extreme
// magnitude, so that the grids still agree with each other and the run
// reaches the models that use the coordinates.
std::string MutateGridHeaders(std::vector<std::pair<std::string, std::string>>& files, Random& random) {
    static const char* const kKeys[] = {"xllcorner", "yllcorner", "cellsize"};
    static const char* const kValues[] = {"1e23", "-1e23", "1e300", "-1e300", "1e-300", "2147483648",
                                          "-2147483649", "1e15", "nan", "inf", "0", "-100"};
    const char* key = kKeys[random.Below(std::size(kKeys))];
    const char* value = kValues[random.Below(std::size(kValues))];
    for (auto& [name, text] : files) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".asc") != 0) continue;
        const std::size_t at = text.find(key);
        if (at == std::string::npos) continue;
        const std::size_t valueAt = text.find_first_not_of(" \t", at + std::strlen(key));
        const std::size_t valueEnd = text.find_first_of(" \t\r\n", valueAt);
        if (valueAt == std::string::npos || valueEnd == std::string::npos) continue;
        text.replace(valueAt, valueEnd - valueAt, value);
    }
    return std::string("every grid's ") + key + " -> " + value;
}

// One mutation of a binary grid: a header value or a cell replaced by a
// special value, random bytes, or a cut.
std::string MutateBinary(std::string& bytes, Random& random, std::size_t valueSize) {
    const double specials[] = {1e300, -1e300, 1e10, 1e23, -1e23, -1, 0, 2147483648.0, -9999, 1e-310,
                               std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               4, 1, 3.5, 100000};
    switch (random.Below(3)) {
    case 0: {
        const std::size_t values = bytes.size() / valueSize;
        if (values == 0) return "nothing";
        // Header values more often than cells: 12 of the 18 values.
        const std::size_t index = random.Below(values);
        const double v = specials[random.Below(std::size(specials))];
        if (valueSize == sizeof(float)) {
            const float f = static_cast<float>(v);
            std::memcpy(bytes.data() + index * valueSize, &f, sizeof f);
        } else {
            std::memcpy(bytes.data() + index * valueSize, &v, sizeof v);
        }
        return "value " + std::to_string(index) + " -> " + std::to_string(v);
    }
    case 1: {
        if (bytes.empty()) return "nothing";
        const std::size_t at = random.Below(bytes.size());
        bytes[at] = static_cast<char>(random.Below(256));
        return "byte " + std::to_string(at) + " changed";
    }
    default: {
        const std::size_t at = random.Below(bytes.size() + 1);
        bytes.resize(at);
        return "cut at " + std::to_string(at);
    }
    }
}

using Files = std::vector<std::pair<std::string, std::string>>;

std::string* FileNamed(Files& files, const std::string& name) {
    for (auto& [n, content] : files)
        if (n == name) return &content;
    return nullptr;
}

// The first word of the first line after the header of section that holds
// marker (a comment of the generated basin's control file), set to value;
// returns what it did, "nothing" when there is no such line.
std::string SetLineValue(std::string& text, const std::string& section, const std::string& marker,
                         const std::string& value) {
    const std::size_t header = text.find(section + "\n");
    const std::size_t mark = header == std::string::npos ? header : text.find(marker, header);
    if (mark == std::string::npos) return "nothing";
    const std::size_t line = text.rfind('\n', mark) + 1;
    const std::size_t end = text.find_first_of(" \t\n", line);
    const std::string old = text.substr(line, end - line);
    text.replace(line, end - line, value);
    return section + " " + marker + " " + old + " -> " + value;
}

#ifdef FLUVOR_MPIRUN
// The zone grid of the small basins or of the generated one.
std::string ZoneGridName(const Files& files) {
    for (const auto& [name, content] : files)
        if (name == "zones.asc" || name == "grids/zones.asc") return name;
    return "";
}

// The zone grid's no-data value set to 0, to a number a process could have or
// to a larger one: the cells that were no-data take it, and so do one to
// three others or, one time in eight, every cell (no valid cell is left). The
// sections of the generated basin name its zone codes, so there the value is
// 0; the small basin's codes are raised above the value.
std::string MutateZoneNodata(Files& files, Random& random) {
    static const int kValues[] = {0, 1, 2, 3, 4, 6, 100, 30000};
    for (auto& [name, text] : files) {
        if (name != ZoneGridName(files)) continue;
        const int value = name == "zones.asc" ? kValues[random.Below(std::size(kValues))] : 0;
        std::istringstream in(text);
        std::string keys[6], values[6];
        for (int k = 0; k < 6; ++k) in >> keys[k] >> values[k];
        const double nodata = std::atof(values[5].c_str());
        const int ncols = std::atoi(values[0].c_str());
        std::vector<double> cells;
        for (double cell; in >> cell;) cells.push_back(cell == nodata ? value : cell + value);
        std::string what = "zone grid NODATA_value " + std::to_string(value) + ",";
        if (random.Below(8) == 0) {
            std::fill(cells.begin(), cells.end(), value);
            what += " every cell no-data";
        } else {
            for (std::size_t k = 0, cut = 1 + random.Below(3); k < cut && !cells.empty(); ++k) {
                const std::size_t cell = random.Below(cells.size());
                cells[cell] = value;
                what += " cell " + std::to_string(cell);
            }
        }
        std::ostringstream out;
        for (int k = 0; k < 5; ++k) out << keys[k] << ' ' << values[k] << '\n';
        out << keys[5] << ' ' << value << '\n';
        for (std::size_t k = 0; k < cells.size(); ++k)
            out << cells[k] << (ncols > 0 && (k + 1) % static_cast<std::size_t>(ncols) == 0 ? '\n' : ' ');
        text = out.str();
        return what;
    }
    return "nothing";
}
#endif

// Stations out of reach of the cells of one meteorological input of the
// generated basin: the stations moved far away, a tiny maximum distance, a
// weight exponent that makes every inverse-distance weight 0, or no valid
// value in any record; and, every other time, the lower limit of the results
// and its replacement opened to -5000, so that a cell without a value that
// passed the limits would show as a negative amount.
std::string MutateStationReach(Files& files, Random& random) {
    static const char* const kInverseDistance[] = {"temperature", "precipitation"};
    static const char* const kThiessen[] = {"air_humidity", "wind_speed", "global_radiation"};
    const std::string input = random.Below(3) == 0 ? kThiessen[random.Below(std::size(kThiessen))]
                                                    : kInverseDistance[random.Below(std::size(kInverseDistance))];
    const std::string section = "[" + input + "]";
    std::string* control = FileNamed(files, "demo.ctl");
    std::string* stations = FileNamed(files, "stations/" + input + ".dat");
    if (!control || !stations) return "nothing";
    std::string what;
    switch (random.Below(4)) {
    case 0: {
        // The third header line holds the stations' x, the fourth their y.
        static const double kShifts[] = {1e5, 1e6, -1e7, 1e12};
        const double shift = kShifts[random.Below(std::size(kShifts))];
        const auto lines = LineSpans(*stations);
        if (lines.size() < 4) return "nothing";
        const auto [at, length] = lines[2 + random.Below(2)];
        std::istringstream words(stations->substr(at, length));
        std::ostringstream moved;
        moved.precision(17);
        std::string word;
        for (int k = 0; words >> word; ++k) {
            if (k < 4)
                moved << word << ' ';
            else
                moved << std::atof(word.c_str()) + shift << ' ';
        }
        moved << '\n';
        stations->replace(at, length, moved.str());
        what = input + " stations moved by " + std::to_string(shift);
        break;
    }
    case 1: {
        static const char* const kDistances[] = {"1", "0.001", "0", "-1"};
        what = SetLineValue(*control, section, "# maximum distance", kDistances[random.Below(std::size(kDistances))]);
        break;
    }
    case 2: {
        static const char* const kWeights[] = {"100000", "1e10", "1e300", "745"};
        what = SetLineValue(*control, section, "# idw weight", kWeights[random.Below(std::size(kWeights))]);
        break;
    }
    default: {
        static const char* const kInvalid[] = {"-99999", "-10000", "-1e300"};
        const char* invalid = kInvalid[random.Below(std::size(kInvalid))];
        const auto lines = LineSpans(*stations);
        std::string records;
        for (std::size_t k = 5; k < lines.size(); ++k) {
            std::istringstream words(stations->substr(lines[k].first, lines[k].second));
            std::string word;
            for (int field = 0; words >> word; ++field) records += (field < 4 ? word : invalid) + std::string(" ");
            records += '\n';
        }
        if (lines.size() <= 5) return "nothing";
        stations->replace(lines[5].first, std::string::npos, records);
        what = "every " + input + " value " + invalid;
        break;
    }
    }
    if (random.Below(2) == 0) {
        what += "; " + SetLineValue(*control, section, "# lower limit of results", "-5000");
        what += "; " + SetLineValue(*control, section, "# its replacement", "-5000");
    }
    return what;
}

// Numbers of the generated basin's reservoir description (its volume, area,
// level, concentrations, sub-step and running-mean period) and the flow
// control of its routing section set to values no such number may take.
std::string MutateReservoir(Files& files, Random& random) {
    static const char* const kKeys[] = {"V0", "A0", "W0", "C0", "dTmin", "UseRunningAvg", "flow control"};
    static const char* const kValues[] = {"nan", "inf",        "-inf",        "1e30",       "-1e30",    "1e308", "-1",
                                          "0",   "-0.5",       "-2147483648", "2147483648", "40000000", "1e-300"};
    std::string* control = FileNamed(files, "demo.ctl");
    if (!control) return "nothing";
    std::string what;
    for (std::size_t k = 0, changes = 1 + random.Below(2); k < changes; ++k) {
        const std::string key = kKeys[random.Below(std::size(kKeys))];
        const char* value = kValues[random.Below(std::size(kValues))];
        if (key == "flow control") {
            what += SetLineValue(*control, "[routing_model]", "# flow control", value) + "; ";
            continue;
        }
        const std::size_t description = control->find("\nSP ");
        std::size_t at = description == std::string::npos ? description : control->find(key + " = ", description);
        if (at == std::string::npos) return what + "nothing";
        at += key.size() + 3;
        // C0 holds one concentration per tracer slot.
        const std::size_t slot = key == "C0" ? random.Below(9) : 0;
        for (std::size_t skip = 0; skip < slot; ++skip) at = control->find(' ', at) + 1;
        const std::size_t end = control->find_first_of(" )", at);
        what += key + (key == "C0" ? "[" + std::to_string(slot) + "]" : "") + " " + control->substr(at, end - at) +
                " -> " + value + "; ";
        control->replace(at, end - at, value);
    }
    return what;
}

struct Outcome {
    bool signalled = false;
    bool timedOut = false;
    int code = 0;
    std::string output;
    std::string diagnostics;
};

// Runs command (a program's path and its arguments) in dir with the
// sanitizers' options, its output to a file; kills it at the time limit.
Outcome RunProgram(const std::filesystem::path& dir, const std::vector<std::string>& command) {
    const std::string& program = command.front();
    const std::string outputFile = (dir / "run.out").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(125);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::setenv("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1", 1);
        ::setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1", 1);
        ::setenv("OMP_NUM_THREADS", "1", 1);
        // The spin count the program would otherwise set by starting itself a
        // second time, which doubled the cost of a run under the sanitizers.
        ::setenv("GOMP_SPINCOUNT", "10000", 1);
        const rlimit cpu{kProcessorSeconds, kProcessorSeconds + 5};
        ::setrlimit(RLIMIT_CPU, &cpu);
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(126);
    }
    Outcome outcome;
    if (pid < 0) {
        outcome.code = -1;
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + kElapsedLimit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.signalled = WIFSIGNALED(status);
    if (outcome.signalled && WTERMSIG(status) == SIGXCPU) outcome.timedOut = true;
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.output = test::ReadFile(outputFile);
    // The MPI program's process 0 writes the diagnostics under its number.
    for (const char* name : {"Fluvor_Diag.xml", "Fluvor_Diag_0.xml"})
        if (std::filesystem::exists(dir / name)) outcome.diagnostics = test::ReadFile((dir / name).string());
    return outcome;
}

// Faults already reported to the owners of the code, by the innermost frame of
// the sanitizer's report: the runs that meet them are listed, not failed.
// Remove an entry as soon as its code is mended.
// None is open now.
const std::vector<const char*> kReportedFaults = {};

// The entry of kReportedFaults the run's sanitizer report matches, if any.
const char* ReportedFault(const Outcome& o) {
    const std::size_t frame = o.output.find("    #0 ");
    if (o.output.find("runtime error:") == std::string::npos || frame == std::string::npos) return nullptr;
    const std::string line = o.output.substr(frame, o.output.find('\n', frame) - frame);
    for (const char* known : kReportedFaults)
        if (line.find(known) != std::string::npos) return known;
    return nullptr;
}

// Why a run counts as a fault, or empty when it does not.
std::string Fault(const Outcome& o) {
    if (o.timedOut) return "ran past its time limit";
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"})
        if (o.output.find(report) != std::string::npos) return std::string("sanitizer report (") + report + ")";
    if (o.signalled) return "ended by signal " + std::to_string(o.code - 128);
    // An exception no error path foresaw is caught at the top as "unexpected".
    if (o.output.find("unexpected error") != std::string::npos) return "unexpected exception";
    // FATAL entries have level 0 in the diagnostics file, ERROR entries 1.
    if (o.code != 0 && o.diagnostics.find("<line level=\"0\"") == std::string::npos &&
        o.diagnostics.find("<line level=\"1\"") == std::string::npos)
        return "exit code " + std::to_string(o.code) + " without a FATAL or ERROR entry";
    return "";
}

// Outputs of stores, by file name without extension: no value of theirs may
// be negative, in a statistic, a grid or a stack alike. Snow: the whole, solid
// and liquid snow storage and the ice and liquid water of the snow layers.
// Soil: the soil water and root-zone moisture of both soil models, the
// drainage and interflow storage of the TOPMODEL soil model. Interception and
// surface storage. The saturation deficit is no store: with the water table
// above the surface it is negative.
const char* const kStorageOutputs[] = {"snowstor", "ssolid", "sliquid", "swes", "swel", "sb",  "sb05",
                                       "sb1",      "sb2",    "suz",     "sif",  "si",   "si_Layer_1", "srstor"};

bool IsText(const std::string& content) {
    return content.find('\0') == std::string::npos;
}

// The values a storage output holds, no-data left out: the values of a
// statistic's rows after their four date fields, the cells of a grid, every
// level of every cell of a stack.
std::vector<double> StoredValues(const std::string& content) {
    std::vector<double> values;
    test::BinaryGrid binary;
    if (!IsText(content)) {
        if (test::ParseBinaryGridOfAnyNodata(content, binary))
            std::copy_if(binary.cells.begin(), binary.cells.end(), std::back_inserter(values),
                         [&](double v) { return v != binary.header[5]; });
        return values;
    }
    std::istringstream lines(content);
    std::string line;
    if (content.rfind("ncols", 0) == 0) {
        std::string key;
        double nodata = 0;
        for (int k = 0; k < 6; ++k) lines >> key >> nodata;
        for (double cell; lines >> cell;)
            if (cell != nodata) values.push_back(cell);
        return values;
    }
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        if (fields.empty() || !std::isdigit(static_cast<unsigned char>(fields[0][0]))) continue;
        for (std::size_t k = 4; k < fields.size(); ++k) {
            char* end = nullptr;
            const double v = std::strtod(fields[k].c_str(), &end);
            if (*end == '\0' && v != -9999) values.push_back(v);
        }
    }
    return values;
}

// Why the outputs of a run that ended with 0 count as a fault, or empty: a
// text output holding NaN or infinity, or a storage output holding a
// negative value.
// Inputs that lie in the output folder are no outputs.
std::string OutputFault(const std::filesystem::path& dir,
                        const std::vector<std::pair<std::string, std::string>>& inputs) {
    const std::filesystem::path output = dir / "output";
    if (!std::filesystem::exists(output)) return "";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(output)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), dir).string();
        if (std::any_of(inputs.begin(), inputs.end(), [&](const auto& input) { return input.first == relative; }))
            continue;
        const std::string content = test::ReadFile(entry.path().string());
        const std::string name = entry.path().filename().string();
        if (IsText(content)) {
            std::istringstream lines(content);
            std::string line;
            for (int number = 1; std::getline(lines, line); ++number) {
                std::istringstream words(line);
                for (std::string field; words >> field;) {
                    std::string w = field;
                    std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
                    if (!w.empty() && (w[0] == '-' || w[0] == '+')) w.erase(0, 1);
                    if (w.rfind("nan", 0) == 0 || w == "inf" || w == "infinity")
                        return name + " line " + std::to_string(number) + " holds " + field;
                }
            }
        }
        const std::string stem = entry.path().stem().string();
        if (std::find(std::begin(kStorageOutputs), std::end(kStorageOutputs), stem) == std::end(kStorageOutputs))
            continue;
        for (double v : StoredValues(content))
            if (v < -1e-9) {
                std::ostringstream negative;
                negative << name << " holds the negative storage " << v;
                return negative.str();
            }
    }
    return "";
}

// The seed files, mutated by run k of a target; which file and how.
struct Mutated {
    std::vector<std::pair<std::string, std::string>> files;
    std::string what;
    // Processes of the run under mpirun that repeats the run (0: none).
    int processes = 0;
};

// FNV-1a: a seed from a name that is the same with every standard library.
std::uint64_t NameSeed(const std::string& name) {
    std::uint64_t h = 1469598103934665603u;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211u;
    return h;
}

struct Target {
    std::string name;
    // The files the mutations change.
    std::vector<std::string> files = {};
    // The seed variants the runs start from.
    std::vector<int> variants = {0, 1};
    std::string program = "fluvorvzo64";
    std::vector<std::string> arguments = {"basin.ctl"};
    int runs = kRunsPerTarget;
    // Mutations of numbers to kBadNumbers, one in so many (0: none).
    std::size_t badNumberShare = 0;
    // A mutation of its own, in place of those of the files above.
    std::string (*mutation)(Files&, Random&) = nullptr;
    // Every run is repeated by fluvormpi64 on one to three processes.
    bool underMpirun = false;
};

Mutated Mutate(const Target& target, int run) {
    const std::vector<std::string>& targets = target.files;
    Random random(NameSeed(target.name) + static_cast<std::uint64_t>(run));
    Mutated m;
    m.files = SeedFiles(target.variants[random.Below(target.variants.size())]);
    if (target.underMpirun) m.processes = 1 + static_cast<int>(random.Below(3));
    if (target.mutation) {
        m.what = target.mutation(m.files, random);
        return m;
    }
    const std::size_t mutations = 1 + random.Below(2);
    for (std::size_t k = 0; k < mutations; ++k) {
        const std::string& file = targets[random.Below(targets.size())];
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".asc") == 0 && random.Below(3) == 0) {
            m.what += MutateGridHeaders(m.files, random) + "; ";
            continue;
        }
        for (auto& [name, content] : m.files) {
            if (name != file) continue;
            std::string what;
            if (target.badNumberShare > 0 && random.Below(target.badNumberShare) == 0)
                what = MutateNumber(content, random);
            else if (name == "wide.bin")
                what = MutateBinary(content, random, sizeof(double));
            else if (name == "narrow.bin")
                what = MutateBinary(content, random, sizeof(float));
            else if (DatedHeaderLines(name) > 0 && random.Below(2) == 0)
                what = MutateDate(content, random, DatedHeaderLines(name));
            else
                what = MutateText(content, random);
            m.what += name + ": " + what + "; ";
        }
    }
    return m;
}

// The inputs in dir, folders made as their names need, and the output folders
// the generated basin's control files name.
void WriteInputs(const ScratchDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
    std::filesystem::create_directories(dir.path() / "output" / "grids");
    for (const auto& [name, content] : files) {
        std::filesystem::create_directories((dir.path() / name).parent_path());
        test::WriteFile(dir.file(name), content);
    }
}

// A run's outcome and why it counts as a fault (empty when it does not).
struct Judged {
    Outcome outcome;
    std::string fault;
};

#ifdef FLUVOR_MPIRUN
// The hang guard of a run under mpirun, far above the runs of these small
// basins (and stretched as every guard).
constexpr int kMpiGuardSeconds = 120;

// The inputs run by fluvormpi64 on processes processes, split evenly: it must
// end as the one-process run in serialDir did, with serialCode, and with code
// 0 write what that run wrote.
Judged RunUnderMpirun(const Target& target, const Files& files, int processes,
                      const std::filesystem::path& serialDir, int serialCode) {
    ScratchDir dir("fluvor-fuzz-mpi");
    WriteInputs(dir, files);
    test::WriteFile(dir.file("MpiSpeedFactor.dat"), "1\n");
    std::string arguments;
    for (const std::string& a : target.arguments) arguments += " " + test::ShellQuote(a);
    // Open MPI leaves memory of its own at the end, much of it in components
    // it loads and unloads again, which the leak report cannot name: the
    // one-process run of the same inputs looks for leaks.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 " +
                                test::MpiCommand(processes, test::ProgramPath("fluvormpi64"), arguments,
                                                 kMpiGuardSeconds);
    Judged judged{RunProgram(dir.path(), {"/bin/sh", "-c", command}), ""};
    Outcome& o = judged.outcome;
    const std::string on = " on " + std::to_string(processes) + " processes";
    // The hang guard ends mpirun with 124, or 137 when it has to kill it.
    if (o.code == 124 || o.code == 137) o.timedOut = true;
    // mpirun tells of a process a signal ended (the limit on processor time
    // included); the run counts as ended by that signal.
    const char* const kSignalled = "exited on signal ";
    if (const std::size_t at = o.output.find(kSignalled); at != std::string::npos) {
        const int signal = std::atoi(o.output.c_str() + at + std::strlen(kSignalled));
        o.signalled = true;
        o.timedOut = o.timedOut || signal == SIGXCPU;
        o.code = 128 + signal;
    }
    if (!Fault(o).empty()) judged.fault = Fault(o) + on;
    if (judged.fault.empty() && o.code != serialCode)
        judged.fault = "exit code " + std::to_string(o.code) + on + ", " + std::to_string(serialCode) + " on one";
    if (!judged.fault.empty() || o.code != 0) return judged;
    // What the programs printed is no output of the model.
    std::filesystem::remove(dir.path() / "run.out");
    std::filesystem::remove(serialDir / "run.out");
    std::set<std::string> inputs;
    for (const auto& [name, content] : files) inputs.insert(name);
    test::RunComparison comparison;
    test::CompareOutputs(serialDir, dir.path(), ZoneGridName(files), inputs, comparison);
    for (const std::string& difference : comparison.differences) {
        // Every process keeps the runoff in transit of its own cells in a
        // state file of its own.
        if (difference.rfind("output/storage_content_", 0) == 0) continue;
        judged.fault += (judged.fault.empty() ? "outputs" + on + " differ from one process's: " : "; ") + difference;
    }
    return judged;
}
#endif

// The inputs run by the target's program in a folder of their own and, for
// processes above 0, once more under mpirun.
Judged RunAndJudge(const Target& target, const Files& files, int processes) {
    ScratchDir dir("fluvor-fuzz");
    WriteInputs(dir, files);
    std::vector<std::string> command = {test::ProgramPath(target.program)};
    command.insert(command.end(), target.arguments.begin(), target.arguments.end());
    Judged judged{RunProgram(dir.path(), command), ""};
    judged.fault = Fault(judged.outcome);
    if (judged.fault.empty() && judged.outcome.code == 0) judged.fault = OutputFault(dir.path(), files);
#ifdef FLUVOR_MPIRUN
    if (judged.fault.empty() && processes > 0)
        return RunUnderMpirun(target, files, processes, dir.path(), judged.outcome.code);
#endif
    return judged;
}

class InputMutation : public testing::TestWithParam<Target> {};

TEST_P(InputMutation, EndsWithItsMessageAndCode) {
    const Target& target = GetParam();
    const auto started = std::chrono::steady_clock::now();
    // Mutations of inputs that fail anyway would only test the first failure.
    for (int variant : target.variants) {
        ASSERT_FALSE(SeedFiles(variant).empty()) << "the generated basin of seed " << variant;
        const Judged seed = RunAndJudge(target, SeedFiles(variant), target.underMpirun ? 3 : 0);
        ASSERT_EQ(seed.outcome.code, 0) << "seed " << variant << "\n" << seed.outcome.output;
        ASSERT_EQ(seed.fault, "") << "seed " << variant;
    }
    const auto [firstRun, lastRun] = RunRange(target.runs);
    const int runs = lastRun - firstRun;
    int faults = 0;
    int reported = 0;
    int clean = 0;
    for (int run = firstRun; run < lastRun; ++run) {
        Mutated m = Mutate(target, run);
        if (m.processes > 0) m.what += "; " + std::to_string(m.processes) + " processes";
        const Judged judged = RunAndJudge(target, m.files, m.processes);
        const Outcome& o = judged.outcome;
        if (o.code == 0) ++clean;
        const std::string& fault = judged.fault;
        if (fault.empty()) continue;
        if (const char* known = ReportedFault(o)) {
            ++reported;
            std::cout << "run " << run << " meets the reported fault" << known << "... after " << m.what << "\n";
            continue;
        }
        ++faults;
        const std::filesystem::path keep = std::filesystem::current_path() / "fuzz-failures" /
                                           (target.name + "-" + std::to_string(run));
        std::filesystem::create_directories(keep);
        for (const auto& [name, content] : m.files) {
            std::filesystem::create_directories((keep / name).parent_path());
            test::WriteFile((keep / name).string(), content);
        }
        test::WriteFile((keep / "run.out").string(), o.output);
        ADD_FAILURE() << "run " << run << ": " << fault << " after " << m.what << "\ninputs kept in " << keep
                      << "\n"
                      << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::cout << runs << " runs of " << target.name << ": " << clean << " ended with code 0, " << faults
              << " faults, " << reported << " meeting reported faults; " << seconds << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Files, InputMutation,
                         testing::Values(Target{"ControlFile", {"basin.ctl"}},
                                         Target{"AsciiGrids", {"zones.asc", "dem.asc"}},
                                         Target{"BinaryGrids", {"wide.bin", "narrow.bin"}},
                                         Target{"StationFile", {"station.dat"}},
                                         Target{"Mixed", {"basin.ctl", "station.dat", "zones.asc", "narrow.bin"}},
                                         Target{"ProcessSections", {"basin.ctl", "dem.list", "first.asc"}, {2}},
                                         Target{"MeteoFiles", {"basin.ctl", "regression.txt", "grids.list"}, {3}},
                                         Target{"RecordDates", {"station.dat", "regression.txt", "grids.list", "dem.list"},
                                                {0, 2, 3}},
                                         Target{"SplineMesh", {"zones.asc", "dem.asc", "station.dat", "gradients.dat"},
                                                {4}},
                                         Target{"ModelSections", {"demo.ctl"}, {kModelBasin}, "fluvorvzo64",
                                                {"demo.ctl"}, kRunsPerModelTarget, 2},
                                         Target{"ModelGrids",
                                                {"grids/dem.asc", "grids/soil.asc", "grids/landuse.asc",
                                                 "grids/flow_times.asc", "grids/river_width.asc",
                                                 "grids/river_depth.asc", "grids/glacier_fraction.asc",
                                                 "grids/ice_firn.asc", "grids/irrigation.asc"},
                                                {kModelBasin}, "fluvorvzo64", {"demo.ctl"}, kRunsPerModelTarget, 2},
                                         Target{"ModelStations",
                                                {"stations/temperature.dat", "stations/precipitation.dat",
                                                 "stations/global_radiation.dat", "stations/transfer.dat"},
                                                {kModelBasin}, "fluvorvzo64", {"demo.ctl"}, kRunsPerModelTarget, 2},
                                         Target{"TopmodelProgram",
                                                {"topmodel.ctl", "grids/topographic_index.asc", "grids/dem.asc"},
                                                {kModelBasin + 1}, "fluvorvco64", {"topmodel.ctl"},
                                                kRunsPerModelTarget, 2},
                                         Target{"RoutingAlone",
                                                {"routing.ctl", "output/runoff.tab", "routing/observed.tab"},
                                                {kModelBasin + 2}, "fluvorvzo64", {"routing.ctl", "-mode:routing"},
                                                kRunsPerModelTarget, 2},
                                         Target{.name = "StationReach",
                                                .variants = {kReachModelBasin},
                                                .arguments = {"demo.ctl"},
                                                .runs = kRunsPerFocusedTarget,
                                                .mutation = MutateStationReach},
                                         Target{.name = "ReservoirNumbers",
                                                .variants = {kReachModelBasin},
                                                .arguments = {"demo.ctl"},
                                                .runs = kRunsPerFocusedTarget,
                                                .mutation = MutateReservoir}),
                         [](const testing::TestParamInfo<Target>& info) { return info.param.name; });

#ifdef FLUVOR_MPIRUN
// The zone grid's no-data value under mpirun: the small basin on more cells
// and the generated one.
INSTANTIATE_TEST_SUITE_P(UnderMpirun, InputMutation,
                         testing::Values(Target{.name = "ZoneNodata",
                                                .variants = {kDecompositionBasin},
                                                .runs = kRunsPerFocusedTarget,
                                                .mutation = MutateZoneNodata,
                                                .underMpirun = true},
                                         Target{.name = "ModelZoneNodata",
                                                .variants = {kModelBasin},
                                                .arguments = {"demo.ctl"},
                                                .runs = kRunsPerModelTarget,
                                                .mutation = MutateZoneNodata,
                                                .underMpirun = true}),
                         [](const testing::TestParamInfo<Target>& info) { return info.param.name; });
#endif

}  // namespace
}  // namespace fluvor
