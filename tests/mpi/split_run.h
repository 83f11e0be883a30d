// A run cut in two by a restart, against the same period run in one piece:
// a small copy of the demo basin made by its generator with every model on
// (the coarse valley, a year of weather), its control files made to write
// every state at the end of a run and, for the second part, to read it back
// from state/. Sums and means over the run become daily ones, which both
// parts share; the comparison then covers every file the runs write.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "support/test_support.h"

namespace fluvor::test {

// Hour, day and month of 2025.
struct SplitDate {
    int hour, day, month;
};

// The demo's generator on a coarse grid: 13 x 10 cells of 2 km, every model
// of the demo, a year of hourly weather.
inline void GenerateCoarseDemo(const std::filesystem::path& basin) {
    const std::string generator = std::string(FLUVOR_SOURCE_DIR) + "/examples/demo/generate.py";
    const auto made = RunCommand("python3 " + ShellQuote(generator) + " --ncols 13 --nrows 10 --cellsize 2000 --out " +
                                     ShellQuote(basin.string()),
                                 basin.parent_path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
}

// Tests that share one coarse demo basin, made once for their suite.
class CoarseDemoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = new ScratchDir("coarse-demo");
        basin = scratch->path() / "basin";
        GenerateCoarseDemo(basin);
    }
    static void TearDownTestSuite() {
        delete scratch;
        scratch = nullptr;
    }
    static inline ScratchDir* scratch = nullptr;
    static inline std::filesystem::path basin;
};

namespace split_detail {

inline void Replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The first match of pattern (a line and the write code below it).
inline std::string Match(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) {
        ADD_FAILURE() << "no " << pattern;
        return "\x01";
    }
    return m.str(0);
}

inline void SetNumberBefore(std::string& text, const std::string& comment, int value) {
    const std::regex line("(^|\n)\\S+(\\s+# " + comment + ")");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, line)) << comment;
    text.replace(static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)),
                 m.str(1) + std::to_string(value) + m.str(2));
}

// Write codes of grids (the number on the line below a grid's file name)
// that sum or average over the run (tens 1 or 5) sum or average over each
// day instead (tens 4 or 8).
inline std::string DailyIntervals(const std::string& text) {
    std::vector<std::string> lines = SplitLines(text);
    const std::regex gridName("^\\S+\\.(asc|stack|stk)(\\s.*)?$"), code("^(\\d+)(.*)$");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i - 1], gridName) || !std::regex_match(lines[i], m, code)) continue;
        int value = std::stoi(m.str(1));
        const int tens = value / 10 % 10;
        if (tens == 1 || tens == 5) value += 30;
        lines[i] = std::to_string(value) + m.str(2);
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    const std::string superposed = "writecode = 10 ;";
    if (const std::size_t at = out.find(superposed); at != std::string::npos)
        out.replace(at, superposed.size(), "writecode = 40 ;");
    return out;
}

// For a cut inside a day: statistics rows of every step in place of rows of
// 24 steps (those count their steps from a run's start, so the second
// part's would not fall on the whole run's), and grids written at the end of
// the run in place of daily sums and means (one that spans the cut holds only
// the steps of its part).
inline std::string StepIntervals(const std::string& text) {
    std::string out = std::regex_replace(text, std::regex("\\b([1-6])024\\b"), "$1001");
    std::vector<std::string> lines = SplitLines(out);
    const std::regex gridName("^\\S+\\.(asc|stack|stk)(\\s.*)?$"), code("^(\\d+)(.*)$");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i - 1], gridName) || !std::regex_match(lines[i], m, code)) continue;
        const int value = std::stoi(m.str(1));
        const int tens = value / 10 % 10;
        if (tens == 0) continue;
        const int ones = value % 10;
        lines[i] = std::to_string(value - tens * 10 - ones + (ones == 0 ? 3 : ones)) + m.str(2);
    }
    out.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    const std::string superposed = "writecode = 40 ;";
    if (const std::size_t at = out.find(superposed); at != std::string::npos)
        out.replace(at, superposed.size(), "writecode = 3 ;");
    return out;
}

}  // namespace split_detail

// A copy of the basin in dir running control from start to end; every state
// written at the end, read from state/ (where the basin's grids are too)
// when read is set. Without tracer the runs carry the water alone. With
// stepRows the statistics write a row every step (for cuts inside a day).
// With runIntervals the sums and means over the run stay as they are.
inline void PrepareSplitRun(const std::filesystem::path& basin, const std::filesystem::path& dir,
                            const std::string& control, SplitDate start, SplitDate end, bool read,
                            bool tracer = false, bool stepRows = false, bool runIntervals = false) {
    using split_detail::Match;
    using split_detail::Replace;
    namespace fs = std::filesystem;
    for (const char* part : {"grids", "stations", control.c_str()})
        fs::copy(basin / part, dir / part, fs::copy_options::recursive);
    fs::create_directories(dir / "output" / "grids");
    fs::create_directories(dir / "state");
    fs::copy(basin / "grids", dir / "state" / "grids", fs::copy_options::recursive);
    std::string t = ReadFile((dir / control).string());
    split_detail::SetNumberBefore(t, "start hour", start.hour);
    split_detail::SetNumberBefore(t, "start day", start.day);
    split_detail::SetNumberBefore(t, "start month", start.month);
    split_detail::SetNumberBefore(t, "end hour", end.hour);
    split_detail::SetNumberBefore(t, "end day", end.day);
    split_detail::SetNumberBefore(t, "end month", end.month);
    Replace(t, "DefaultOutputDirectory = output/",
            "WriteDoubleGrids = 1\nInitialStateDirectory = state/\nDefaultOutputDirectory = output/");
    const bool glacier = t.find("GlacierizedCells") != std::string::npos;
    // The TOPMODEL program's control file: its soil model in place of the
    // soil columns and the models around them.
    const bool topmodel = t.find("[infiltration_model]") != std::string::npos;
    // Each state grid: the line that names it and its write code, and the
    // same written at the end of the run.
    std::vector<std::pair<std::string, std::string>> states = {
        {Match(t, "si\\.asc[^\n]*\n0"), "si.asc\n3"},
        {Match(t, "ssolid\\.asc[^\n]*\n0"), "ssolid.asc\n3"},
        {Match(t, "sliquid\\.asc[^\n]*\n0"), "sliquid.asc\n3"},
        {Match(t, "sday\\.asc[^\n]*\n0"), "sday.asc\n3"},
        {Match(t, "sage\\.asc[^\n]*\n0"), "sage.asc\n3"},
        {Match(t, "snowstor\\.asc[^\n]*\n50"), "snowstor.asc\n53"},
        // The albedo the snow model set, which the next step's
        // evapotranspiration reads.
        {Match(t, "albedo  albedo [^\n]*writecode = 0"),
         "albedo.asc  albedo  fillcode = 0  readcode = 0  defaultValue = 0.2  writecode = 3"}};
    if (topmodel) {
        for (const std::string grid : {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "satt"})
            states.push_back({Match(t, "\n" + grid + "\\.asc[^\n]*\n0"), "\n" + grid + ".asc\n3"});
        states.push_back({"soil_storage  soil_storage  fillcode = 0  readcode = 0  defaultValue = 0.5  writecode = 0",
                          std::string("soil_storage  soil_storage  fillcode = 0  readcode = ") + (read ? "1" : "0") +
                              "  defaultValue = 0.5  writecode = 3"});
        if (read)
            for (const char* flag : {"start from empty stores", "start without snow", "read the storages"})
                // What follows the flag on its line stays a comment.
                states.push_back({Match(t, std::string("0 +# ") + flag), "1 #"});
    } else {
        states.insert(states.end(), {
            {Match(t, "\ntheta\\.stack\n0"), "\ntheta.stack\n3"},
            {Match(t, "\nhh\\.stack\n0"), "\nhh.stack\n3"},
            {Match(t, "\nhgeo\\.stack\n0"), "\nhgeo.stack\n3"},
            {Match(t, "\ngwtheta\\.asc\n0"), "\ngwtheta.asc\n3"},
            {Match(t, "\ngwlevel\\.asc\n0"), "\ngwlevel.asc\n3"},
            {Match(t, "gwstand\\.asc[^\n]*\n50"), "gwstand.asc\n53"},
            {Match(t, "\nqb\\.asc[^\n]*\n10"), "\nqb.asc\n13"},
            {Match(t, "soiltemp\\.stack\n0"), "soiltemp.stack\n3"},
            {Match(t, "swes\\.stack[^\n]*\n5"), "swes.stack\n3"},
            {Match(t, "swel\\.stack[^\n]*\n5"), "swel.stack\n3"},
            {Match(t, "tsnow\\.stack[^\n]*\n5"), "tsnow.stack\n3"},
            {Match(t, "uppersnow\\.asc[^\n]*\n6"), "uppersnow.asc\n3"},
            {Match(t, "heads1\\.asc[^\n]*\n0"), "heads1.asc\n3"},
            {Match(t, "heads2\\.asc[^\n]*\n50"), "heads2.asc\n53"}});
        for (const char* stack : {"thsnow", "hhsnow", "hgsnow", "thsnowlayer", "denssnow"})
            states.push_back({std::string("\n") + stack + ".stack\n0", std::string("\n") + stack + ".stack\n3"});
        if (glacier) {
            states.push_back({Match(t, "firn\\.stack[^\n]*\n0"), "firn.stack\n3"});
            for (const char* part : {"solid", "liquid", "total"})
                states.push_back({std::string("snowglac_") + part + ".asc\n0", std::string("snowglac_") + part + ".asc\n3"});
        } else {
            for (const char* grid : {"sdisp", "rainpause", "ekin", "tsbb"})
                states.push_back({Match(t, std::string(grid) + "\\.asc[^\n]*\n0"), std::string(grid) + ".asc\n3"});
            states.push_back(
                {"SurfStorSiltingUp  SurfStorSiltingUp  fillcode = 0  readcode = 0  defaultValue = 0  writecode = 0",
                 std::string("surfstor.asc  SurfStorSiltingUp  fillcode = 0  readcode = ") + (read ? "1" : "0") +
                     "  defaultValue = 0  writecode = 3"});
        }
        if (read) {
            states.push_back({Match(t, "0 +# start from empty stores"), "1 #"});
            states.push_back({Match(t, "0 +# start without snow"), "1 #"});
            states.push_back({Match(t, "0 +# readgrid: initial state computed"), "1 #"});
            states.push_back({Match(t, "0 +# heads: computed from the soil's groundwater table"), "1 #"});
            states.push_back(glacier ? std::pair{Match(t, "0 +# glacier grids computed, not read"), std::string("1 #")}
                                     : std::pair{Match(t, "0 +# start without crust"), std::string("1 #")});
        }
    }
    for (const auto& [from, to] : states) Replace(t, from, to);
    // The tracer's concentrations of every model are state as well. The
    // aquifer starts with some, so that its flow moves solute into the soil
    // columns from the first step (what the last step moved is state too).
    if (tracer) {
        Replace(t, "statcode = 2024 gridcode = 0 path = trc_", "statcode = 2024 gridcode = 3 path = trc_");
        if (t.find("gwini = 0 statcode") != std::string::npos) Replace(t, "gwini = 0 statcode", "gwini = 5 statcode");
    }
    else
        RemoveDemoTracer(dir, t);
    if (!runIntervals) t = split_detail::DailyIntervals(t);
    WriteFile((dir / control).string(), stepRows ? split_detail::StepIntervals(t) : t);
}

// Everything the first part wrote goes to the second part's state/: the
// state grids and stacks, the storage content file and the glacier grids the
// annual update changed (output/grids/ holds those the run read).
inline void CarryState(const std::filesystem::path& first, const std::filesystem::path& second) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(first / "output")) {
        if (!entry.is_regular_file()) continue;
        const fs::path to = second / "state" / fs::relative(entry.path(), first / "output");
        fs::create_directories(to.parent_path());
        fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
    }
}

// Every file the run in one piece wrote against the run cut into parts (in
// their order), each part continued from the state of the one before: a file
// the last part that wrote it holds equal to it, or (a series) equal to the
// first part's rows followed by each later part's rows below its header.
// Returns the files that differ, and counts the files compared.
inline std::vector<std::string> CompareChain(const std::filesystem::path& whole,
                                             const std::vector<std::filesystem::path>& parts, int& compared) {
    namespace fs = std::filesystem;
    std::vector<std::string> differ;
    compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(whole / "output")) {
        if (!entry.is_regular_file()) continue;
        const fs::path rel = fs::relative(entry.path(), whole / "output");
        const std::string w = ReadFile(entry.path().string());
        ++compared;
        std::vector<std::string> texts;
        for (const fs::path& part : parts)
            if (fs::exists(part / "output" / rel)) texts.push_back(ReadFile((part / "output" / rel).string()));
        if (!texts.empty() && texts.back() == w) continue;
        if (texts.size() >= 2) {
            std::string rows = texts.front();
            for (std::size_t k = 1; k < texts.size(); ++k) {
                const std::string& a = texts.front();
                const std::string& b = texts[k];
                std::size_t header = 0;
                while (header < a.size() && header < b.size() && a[header] == b[header]) ++header;
                header = b.rfind('\n', header - (header > 0 ? 1 : 0));
                header = header == std::string::npos ? 0 : header + 1;
                rows += b.substr(header);
            }
            if (rows == w) continue;
        }
        differ.push_back(rel.string() + (fs::exists(parts.back() / "output" / rel) ? "" : " (an earlier part)"));
    }
    return differ;
}

// The same for a run cut in two.
inline std::vector<std::string> CompareSplitRun(const std::filesystem::path& whole, const std::filesystem::path& first,
                                                const std::filesystem::path& second, int& compared) {
    return CompareChain(whole, {first, second}, compared);
}

// A split of the tests: the period from start to end cut after last, the
// second part starting at split.
struct Split {
    const char* what;
    const char* control;
    SplitDate start, last, split, end;
    // What the first part must show for the split to test what it is meant
    // to: binary state grids whose largest cell exceeds a least value, or a
    // text of its diagnostics file.
    std::vector<std::pair<const char*, double>> stateGrids;
    const char* diagText;
    // Whether the demo's tracer runs along.
    bool tracer;
    // A statistic of the run in one piece (its last column, the basin's) that
    // must be above zero on the first part's last day and on the day of the
    // split: what must go on across the restart.
    const char* goingOn = nullptr;
    // Files of a value over the whole of each part, which neither part can
    // continue: the TOPMODEL soil model's largest direct runoff of the run.
    std::vector<std::string> ofEachPart = {};
};

// The splits of the demo, each a few days from a cold start: in the frost of
// January after the snow of the 17th and 18th, with snow in the layers on the
// soil; at the beginning of May, when 70 mm of rain fall on the snow left from
// the end of April and water stands on the land; on the day after the
// glaciers' annual update (the end of 30 September) of the dynamic-glacier
// variant; and while the sprinklers take river water (from the afternoon of 1
// July on: the irrigation by soil moisture keeps its amount until the root
// zone is filled, the rivers' supply of a step is set by the routing of the
// step before).
inline const std::vector<Split>& DemoSplits() {
    static const std::vector<Split> splits = {
        {"deep winter, snow in the layers", "demo.ctl", {0, 15, 1}, {23, 18, 1}, {0, 19, 1}, {23, 20, 1},
         {{"swes.stack", 20}}, nullptr, true},
        {"melt, water on the land", "demo.ctl", {0, 19, 4}, {23, 1, 5}, {0, 2, 5}, {23, 3, 5},
         {{"ssolid.asc", 5}, {"surfstor.asc", 1}, {"trc_chlSilti.stk", 0.01}}, nullptr, true},
        {"the day after the glaciers' update", "glacier.ctl", {0, 25, 9}, {23, 30, 9}, {0, 1, 10}, {23, 2, 10}, {},
         "New Volume:", true},
        {"irrigation from the rivers", "demo.ctl", {0, 27, 6}, {23, 1, 7}, {0, 2, 7}, {23, 2, 7}, {}, nullptr, true,
         "irr_sw.sta"},
    };
    return splits;
}

// Cuts inside a day, a few days from a cold start: at 13:00 on 19 January in
// daylight with the snow of the 17th and 18th on the ground (the next step's
// evapotranspiration reads the albedo the snow model set in the last one),
// and at 20:00 with the aquifer and the tracer (the columns mix the
// concentration of the aquifer's first layer into their saturated layers).
inline const std::vector<Split>& InDaySplits() {
    static const std::vector<Split> splits = {
        {"13:00 in daylight, snow on the ground", "demo.ctl", {0, 16, 1}, {12, 19, 1}, {13, 19, 1}, {23, 19, 1},
         {{"ssolid.asc", 5}}, nullptr, false},
        {"20:00, the aquifer and the tracer", "demo.ctl", {0, 18, 1}, {19, 19, 1}, {20, 19, 1}, {23, 19, 1},
         {{"trc_chl1grou.stk", 0.1}}, nullptr, true},
    };
    return splits;
}

// The largest value of a binary double grid or stack (its twelve header
// values left out).
inline double BinaryGridMax(const std::string& file) {
    const std::string bytes = ReadFile(file);
    double most = -1e300;
    for (std::size_t at = 12 * 8; at + 8 <= bytes.size(); at += 8) {
        double v;
        std::memcpy(&v, bytes.data() + at, 8);
        if (v > -9999 && v > most) most = v;
    }
    return most;
}

// The start of the WARNING of a run whose state is not of the step before
// its start, as the diagnostics file gives it (level 2).
inline const std::string kStateOfAnotherStep = "level=\"2\" description= \"the state in ";

// The diagnostics files of a run in dir (one per process under MPI).
inline std::string Diagnostics(const std::filesystem::path& dir) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind("Fluvor_Diag", 0) == 0) text += ReadFile(entry.path().string());
    return text;
}

// Runs the split with run (which runs a control file in a directory and
// returns the result) in three copies of basin: in one piece, the first
// part, and the second part from the first part's state.
inline void CheckSplitRun(const std::filesystem::path& basin, const Split& s,
                          const std::function<RunResult(const std::filesystem::path&, const std::string&)>& run,
                          const std::string& prepareExtra = "") {
    SCOPED_TRACE(s.what);
    ScratchDir whole("whole"), first("first"), second("second");
    const bool stepRows = s.split.hour != 0;
    PrepareSplitRun(basin, whole.path(), s.control, s.start, s.end, false, s.tracer, stepRows);
    PrepareSplitRun(basin, first.path(), s.control, s.start, s.last, false, s.tracer, stepRows);
    PrepareSplitRun(basin, second.path(), s.control, s.split, s.end, true, s.tracer, stepRows);
    if (!prepareExtra.empty())
        for (const ScratchDir* dir : {&whole, &first, &second}) WriteFile(dir->file(prepareExtra), "1\n");
    for (const ScratchDir* dir : {&whole, &first}) {
        const auto r = run(dir->path(), s.control);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    for (const auto& [grid, least] : s.stateGrids)
        EXPECT_GT(BinaryGridMax(first.file(std::string("output/") + grid)), least) << grid;
    if (s.diagText) {
        EXPECT_NE(Diagnostics(first.path()).find(s.diagText), std::string::npos);
    }
    if (s.goingOn) {
        // The basin's sum of the statistic on each day.
        std::map<std::pair<int, int>, double> daily;
        std::istringstream rows(ReadFile(whole.file(std::string("output/") + s.goingOn)));
        for (std::string row; std::getline(rows, row);) {
            std::istringstream values(row);
            int year = 0, month = 0, day = 0;
            if (!(values >> year >> month >> day) || year < 1000) continue;
            double last = 0;
            for (double v; values >> v;) last = v;
            daily[{month, day}] += last;
        }
        EXPECT_GT((daily[{s.last.month, s.last.day}]), 0.0) << s.goingOn;
        EXPECT_GT((daily[{s.split.month, s.split.day}]), 0.0) << s.goingOn;
    }
    CarryState(first.path(), second.path());
    const auto r = run(second.path(), s.control);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int compared = 0;
    std::vector<std::string> differ = CompareSplitRun(whole.path(), first.path(), second.path(), compared);
    for (const std::string& file : s.ofEachPart) std::erase(differ, file);
    EXPECT_EQ(differ, std::vector<std::string>{});
    EXPECT_GT(compared, 50);
}

// A control file prepared by PrepareSplitRun that writes its grids and
// stacks in another format as well: switch is "WriteNetcdfGrids" or
// "WriteAsciiGrids" (still in double precision).
inline void AddOutputSwitch(const std::filesystem::path& dir, const std::string& control, const std::string& name) {
    std::string text = ReadFile((dir / control).string());
    const std::string binary = "WriteDoubleGrids = 1\n";
    const std::size_t at = text.find(binary);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + binary.size(), name + " = 1\n");
    WriteFile((dir / control).string(), text);
}

// A run into a folder that an earlier run wrote into, as forecasting systems
// and re-runs do: the earlier run (from the start to the end of its day, so
// that its state differs), then the first part (from start to last) into the
// same folder, and the second part continued from the state the first part
// left there; against the first part run in a fresh folder and the second
// part continued from that. adjust edits the control file of every run
// (switching a model off, say); prepareExtra names a file that holds "1" in
// every run's folder, as for CheckSplitRun. Each run writes its state anew,
// so the storage content files and everything both second parts write are
// equal, and the second parts take a state of the step before their start
// without a WARNING.
inline void CheckRerunIntoOneFolder(const std::filesystem::path& basin, const Split& s,
                                    const std::function<RunResult(const std::filesystem::path&, const std::string&)>& run,
                                    const std::function<void(std::string&)>& adjust,
                                    const std::string& prepareExtra = "") {
    namespace fs = std::filesystem;
    SCOPED_TRACE(s.what);
    ScratchDir reused("reused"), fresh("fresh"), second("second"), freshSecond("fresh-second");
    const auto prepare = [&](const ScratchDir& dir, SplitDate from, SplitDate to, bool read) {
        PrepareSplitRun(basin, dir.path(), s.control, from, to, read, s.tracer);
        std::string text = ReadFile(dir.file(s.control));
        adjust(text);
        WriteFile(dir.file(s.control), text);
        if (!prepareExtra.empty()) WriteFile(dir.file(prepareExtra), "1\n");
    };
    prepare(reused, s.start, {23, s.start.day, s.start.month}, false);
    const RunResult earlier = run(reused.path(), s.control);
    ASSERT_EQ(earlier.exitCode, 0) << earlier.output;
    std::string text = ReadFile(reused.file(s.control));
    split_detail::SetNumberBefore(text, "end hour", s.last.hour);
    split_detail::SetNumberBefore(text, "end day", s.last.day);
    split_detail::SetNumberBefore(text, "end month", s.last.month);
    WriteFile(reused.file(s.control), text);
    prepare(fresh, s.start, s.last, false);
    for (const ScratchDir* dir : {&reused, &fresh}) {
        const RunResult r = run(dir->path(), s.control);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    int storageFiles = 0;
    for (const auto& entry : fs::directory_iterator(fresh.path() / "output"))
        if (entry.path().filename().string().rfind("storage_content", 0) == 0) {
            ++storageFiles;
            const fs::path name = entry.path().filename();
            EXPECT_TRUE(ReadFile(reused.file("output/" + name.string())) == ReadFile(entry.path().string())) << name;
        }
    EXPECT_GT(storageFiles, 0);
    for (const auto& [dir, from] : {std::pair{&second, &reused}, std::pair{&freshSecond, &fresh}}) {
        prepare(*dir, s.split, s.end, true);
        CarryState(from->path(), dir->path());
        const RunResult r = run(dir->path(), s.control);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Diagnostics(dir->path()).find(kStateOfAnotherStep), std::string::npos);
    }
    int compared = 0;
    EXPECT_EQ(CompareChain(freshSecond.path(), {second.path()}, compared), std::vector<std::string>{});
    EXPECT_GT(compared, 20);
}

// A daily chain whose state (netCDF, float64) is read from and written back
// into one folder (InitialStateDirectory and DefaultOutputDirectory both
// state/), three days, against the three days run in one piece. Each day
// takes the state the day before left there, and the folder after each day
// holds what that day wrote. adjust edits every control file; prepareExtra
// names a file that holds "1" in every run's folder, as for CheckSplitRun.
inline void CheckNetcdfChainInOneFolder(
    const std::filesystem::path& basin, const std::string& control,
    const std::function<RunResult(const std::filesystem::path&, const std::string&)>& run,
    const std::function<void(std::string&)>& adjust = nullptr, const std::string& prepareExtra = "") {
    namespace fs = std::filesystem;
    SCOPED_TRACE(control + ", a netCDF chain in one folder");
    ScratchDir whole("whole"), chain("chain"), days("days");
    const auto edit = [&](const fs::path& dir, bool oneFolder) {
        AddOutputSwitch(dir, control, "WriteNetcdfGrids");
        std::string text = ReadFile((dir / control).string());
        if (oneFolder) split_detail::Replace(text, "DefaultOutputDirectory = output/", "DefaultOutputDirectory = state/");
        if (adjust) adjust(text);
        WriteFile((dir / control).string(), text);
        if (!prepareExtra.empty()) WriteFile((dir / prepareExtra).string(), "1\n");
    };
    PrepareSplitRun(basin, whole.path(), control, {0, 1, 1}, {23, 3, 1}, false);
    edit(whole.path(), false);
    const RunResult made = run(whole.path(), control);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    PrepareSplitRun(basin, chain.path(), control, {0, 1, 1}, {23, 1, 1}, false);
    std::vector<fs::path> parts;
    for (int day = 1; day <= 3; ++day) {
        SCOPED_TRACE("day " + std::to_string(day));
        const fs::path controls = days.path() / ("controls" + std::to_string(day));
        if (day > 1) {
            // The control file of the day, made beside the folder.
            fs::create_directories(controls);
            PrepareSplitRun(basin, controls, control, {0, day, 1}, {23, day, 1}, true);
            fs::copy_file(controls / control, chain.path() / control, fs::copy_options::overwrite_existing);
        }
        edit(chain.path(), true);
        const RunResult r = run(chain.path(), control);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Diagnostics(chain.path()).find(kStateOfAnotherStep), std::string::npos);
        const fs::path part = days.path() / ("day" + std::to_string(day));
        fs::create_directories(part);
        fs::copy(chain.path() / "state", part / "output", fs::copy_options::recursive);
        parts.push_back(part);
    }
    int compared = 0;
    EXPECT_EQ(CompareChain(whole.path(), parts, compared), std::vector<std::string>{});
    EXPECT_GT(compared, 20);
}

// A daily chain whose state lives in one folder (InitialStateDirectory and
// DefaultOutputDirectory both state/), whose second day ends on a disk that
// takes no file beyond limit bytes (runLimited runs a control file under
// that limit): the run ends with exit code 18 having written some of the
// state, and leaves the first day's state whole (each of stateFiles byte for
// byte) and no draft (unless draftsMayStay). The second day run again from
// the folder then equals the second day run from a copy of the folder taken
// before the failure, in every file. prepareExtra names a file that holds
// "1" in every run's folder, as for CheckSplitRun.
inline void CheckFailedEndInOneFolder(
    const std::filesystem::path& basin, const std::string& control,
    const std::function<RunResult(const std::filesystem::path&, const std::string&)>& run,
    const std::function<RunResult(const std::filesystem::path&, const std::string&)>& runLimited,
    const std::vector<std::string>& stateFiles, bool draftsMayStay = false, const std::string& prepareExtra = "") {
    namespace fs = std::filesystem;
    ScratchDir folder("folder"), untouched("untouched"), controls("controls"), compared("compared");
    const auto oneFolder = [&](const fs::path& dir) {
        std::string text = ReadFile((dir / control).string());
        split_detail::Replace(text, "DefaultOutputDirectory = output/", "DefaultOutputDirectory = state/");
        WriteFile((dir / control).string(), text);
        if (!prepareExtra.empty()) WriteFile((dir / prepareExtra).string(), "1\n");
    };
    PrepareSplitRun(basin, folder.path(), control, {0, 1, 1}, {23, 1, 1}, false);
    oneFolder(folder.path());
    const RunResult first = run(folder.path(), control);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    PrepareSplitRun(basin, controls.path(), control, {0, 2, 1}, {23, 2, 1}, true);
    fs::copy_file(controls.path() / control, folder.path() / control, fs::copy_options::overwrite_existing);
    oneFolder(folder.path());
    fs::copy(folder.path(), untouched.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const RunResult failed = runLimited(folder.path(), control);
    ASSERT_EQ(failed.exitCode, 18) << failed.output;
    for (const std::string& name : stateFiles)
        EXPECT_TRUE(ReadFile(folder.file("state/" + name)) == ReadFile(untouched.file("state/" + name)))
            << name << " is not the first day's";
    // Under MPI a process cannot know that the others have no draft left:
    // drafts may stay, the storage content file of process 0 with its own,
    // which tells a reader that the state beside them is the earlier one.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path() / "state"))
        if (entry.path().extension() == ".part") {
            EXPECT_TRUE(draftsMayStay) << entry.path();
            EXPECT_TRUE(fs::exists(folder.path() / "state" / "storage_content_0.part")) << entry.path();
        }
    for (const ScratchDir* dir : {&folder, &untouched}) {
        const RunResult again = run(dir->path(), control);
        ASSERT_EQ(again.exitCode, 0) << again.output;
        EXPECT_EQ(Diagnostics(dir->path()).find(kStateOfAnotherStep), std::string::npos);
    }
    for (const char* name : {"from-folder", "from-untouched"})
        fs::create_directories(compared.path() / name);
    fs::copy(folder.path() / "state", compared.path() / "from-folder" / "output", fs::copy_options::recursive);
    fs::copy(untouched.path() / "state", compared.path() / "from-untouched" / "output", fs::copy_options::recursive);
    int count = 0;
    EXPECT_EQ(CompareChain(compared.path() / "from-untouched", {compared.path() / "from-folder"}, count),
              std::vector<std::string>{});
    EXPECT_GT(count, 20);
}

// A state folder as a run killed between the renames of its state leaves
// it, made by a rename that fails: first's output/ holds the state of day 1
// (written by first's control); dir is prepared for day 2 from it (read as
// by PrepareSplitRun, edit changes the control file, extra names a file that
// holds "1"), and its
// output/ holds day 1's state and the grids the runs read. Day 2 then runs
// (by run) with a folder in the place of target, whose rename fails (exit
// code 18), and target is put back as day 1 wrote it: output/ is the folder
// left half replaced. Returns the run of day 2.
inline RunResult LeaveStateHalfReplaced(
    const std::filesystem::path& basin, const std::filesystem::path& first, const std::filesystem::path& dir,
    const std::string& control, const std::string& target, bool read, const std::function<void(std::string&)>& edit,
    const std::function<RunResult(const std::filesystem::path&, const std::string&)>& run,
    const std::string& extra = "") {
    namespace fs = std::filesystem;
    PrepareSplitRun(basin, dir, control, {0, 2, 1}, {23, 2, 1}, read);
    std::string text = ReadFile((dir / control).string());
    edit(text);
    WriteFile((dir / control).string(), text);
    if (!extra.empty()) WriteFile((dir / extra).string(), "1\n");
    CarryState(first, dir);
    fs::copy(basin / "grids", dir / "output" / "grids", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::recursive_directory_iterator(first / "output"))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), dir / "output" / fs::relative(entry.path(), first / "output"),
                          fs::copy_options::overwrite_existing);
    fs::remove(dir / "output" / target);
    fs::create_directories(dir / "output" / target / "kept");
    const RunResult r = run(dir, control);
    fs::remove_all(dir / "output" / target);
    fs::copy_file(first / "output" / target, dir / "output" / target);
    return r;
}

}  // namespace fluvor::test
