// The routing part of the storage file: a forecast chain ends each run with
// the water in its channels and starts the next from it. The routing model
// creates the file; the models deleted after it append their sections. Every
// value is written with 17 significant digits so that a run split in two with
// a restart routes exactly as the run in one piece.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/river_storage_record.h"
#include "framework/state_file_draft.h"
#include "framework/state_file_section.h"
#include "framework/stored_number.h"
#include "gridio/prefix_directory.h"
#include "routing/abflussmodellklasse.h"
#include "routing/description_values.h"
#include "routing/routingclass.h"

namespace fluvor {

namespace {

constexpr const char* kDefaultStorageName = "storage.ftz";
constexpr const char* kSectionV2 = "[routing_model_v2]";
constexpr const char* kSectionV1 = "[routing_model]";
// What the channels and the last reservoirs can give the irrigation in the
// next step, and the concentration of that water: the routing sets it at the
// end of a step, the irrigation takes from it in the next.
constexpr const char* kIrrigationSupplySection = "[routing_irrigation_supply]";
// The irrigation water the land took that an outlet did not yet give, and
// its solute: written only while an outlet owes some, so a run that owes
// nothing writes the file it always wrote.
constexpr const char* kIrrigationDebtSection = "[routing_irrigation_debt]";

// Reads numbers across line ends and keeps the count of lines consumed, the
// position the messages name.
struct StateReader {
    std::FILE* file;
    int line = 1;
    // Where a value that is no finite number is reported.
    DiagWriter* writer = nullptr;
    std::string path;

    void SkipBlanks() {
        int c;
        while ((c = getc_unlocked(file)) != EOF && std::isspace(c))
            if (c == '\n') ++line;
        if (c != EOF) std::ungetc(c, file);
    }
    bool Int(int& value) {
        SkipBlanks();
        return std::fscanf(file, "%d", &value) == 1;
    }
    // A state file holds hundreds of thousands of numbers; a word is taken up
    // to the next blank or parenthesis and converted without the scanf
    // machinery, as strtod would convert it.
    bool Double(double& value) {
        SkipBlanks();
        char word[64];
        std::size_t n = 0;
        int c;
        while ((c = getc_unlocked(file)) != EOF && !std::isspace(c) && c != '(' && c != ')' &&
               n + 1 < sizeof word)
            word[n++] = static_cast<char>(c);
        if (c != EOF) std::ungetc(c, file);
        const char* first = word;
        if (n > 0 && *first == '+') ++first;
        const auto [end, error] = std::from_chars(first, word + n, value);
        if (end == first) return false;
        // Beyond the double range strtod gives infinity or zero; keep that.
        if (error == std::errc::result_out_of_range) {
            word[n] = '\0';
            value = std::strtod(word, nullptr);
        }
        if (!std::isfinite(value))
            ReportStoredNotFinite(writer, "routing state", std::string(word, n), path, line);
        return true;
    }
    void SkipLine() {
        int c;
        while ((c = getc_unlocked(file)) != EOF && c != '\n') {
        }
        if (c == '\n') ++line;
    }
    // The first number of the next non-empty line; the rest of it is skipped.
    double FirstOfLine() {
        double value = 0;
        if (!Double(value)) value = 0;
        SkipLine();
        return value;
    }
};

// Whether the next line of the file holds marker; the file stays where it was.
bool NextLineHas(std::FILE* file, const std::string& marker) {
    const long at = std::ftell(file);
    std::string line;
    for (int c; (c = getc_unlocked(file)) != EOF && c != '\n';) line += static_cast<char>(c);
    std::fseek(file, at, SEEK_SET);
    return line.find(marker) != std::string::npos;
}

// The label of a line of the retention's solute: a sub-channel's
// concentrations of one tracer, one per sub-interval.
std::string RetentionSoluteLabel(int subChannel, int tracer) {
    return ".Caus[subchannel " + std::to_string(subChannel) + "][tracer " + std::to_string(tracer) + "]";
}
constexpr const char* kRetentionSoluteMarker = ".Caus[subchannel ";
constexpr const char* kRiverStorageMarker = "(riverflow_table[";

// 17 significant digits, the text of printf's "%.17g", followed by the
// separator; without the format parsing of printf per value.
void PutValue(std::FILE* file, double value, char separator) {
    char text[40];
    char* end = std::to_chars(text, text + 32, value, std::chars_format::general, 17).ptr;
    *end++ = separator;
    std::fwrite(text, 1, static_cast<std::size_t>(end - text), file);
}

}  // namespace

std::vector<double> routingclass::IrrigationDebt() const {
    std::vector<double> debt(static_cast<std::size_t>(nt) + 1, 0.0);
    debt[0] = irrigationDebt;
    for (std::size_t t = 1; t < debt.size() && t < irrigationDebtSolute.size(); ++t) debt[t] = irrigationDebtSolute[t];
    return debt;
}

void routingclass::SetIrrigationDebt(const std::vector<double>& debt) {
    irrigationDebt = debt.empty() ? 0.0 : debt[0];
    irrigationDebtSolute.assign(static_cast<std::size_t>(nt) + 1, 0.0);
    for (std::size_t t = 1; t < debt.size() && t < irrigationDebtSolute.size(); ++t) irrigationDebtSolute[t] = debt[t];
}

void routingclass::WriteState(std::FILE* file) {
    std::fprintf(file, "%d (routing subbasin with tributaries", ownCode);
    for (int k = 1; k <= nOL; ++k) std::fprintf(file, " %d", tributaryCode[static_cast<std::size_t>(k)]);
    std::fprintf(file, ")\n");
    const auto flowBlock = [&](int k, int d, char separator, const char* what, bool blankPerTracer) {
        const wqtab& w = tables[static_cast<std::size_t>(k)];
        const int L = a + w.maxDelta;
        for (int t = 0; t <= nt; ++t) {
            std::fprintf(file, "\n%d %d %d %d %.0lf (tracer/flow index and %s, subint, maxdelta, num-subchannels)\n",
                         t, d, a, w.maxDelta, w.nsub, what);
            const double* array = F[t][d];
            for (int q = 1; q <= a + w.nstore; ++q) {
                PutValue(file, array[q], separator);
                if (q == a || (q > a && (q - a) % L == 0)) std::fprintf(file, "\n");
            }
            if (blankPerTracer) std::fprintf(file, "\n");
        }
        if (!blankPerTracer) std::fprintf(file, "\n");
    };
    const auto outflows = [&](int k, int label, const char* what) {
        const wqtab& w = tables[static_cast<std::size_t>(k)];
        for (int s = 1; s <= static_cast<int>(w.nsub); ++s) {
            const auto S1 = static_cast<std::size_t>(s);
            for (int q = 1; q <= a; ++q) PutValue(file, w.Qaus[S1][static_cast<std::size_t>(q)], ' ');
            std::fprintf(file, " (wqtab[%s %d].Qaus[subchannel %d][1..%d])\n", what, label, s, a);
            PutValue(file, w.qvzuq[S1], ' ');
            std::fprintf(file, "(wqtab[%s %d].qvzuq[subchannel %d])\n", what, label, s);
            // The solutes the main channel and flood plain hold with that
            // water, as the concentration of each sub-interval's.
            for (int t = 1; t <= nt; ++t) {
                for (int q = 1; q <= a; ++q)
                    PutValue(file, w.Caus[static_cast<std::size_t>(t)][S1][static_cast<std::size_t>(q)], ' ');
                std::fprintf(file, " (wqtab[%s %d]%s[1..%d])\n", what, label, RetentionSoluteLabel(s, t).c_str(), a);
            }
        }
    };
    for (int k = 1; k <= nOL + nSUM; ++k) {
        const std::vector<int>& indices = ChannelIndices(k);
        for (std::size_t n = 0; n < indices.size(); ++n) {
            const int d = indices[n];
            flowBlock(k, d, n + 1 < indices.size() ? ' ' : '\t', "tributary subbasin", true);
            outflows(k, k, "local tributary");
            if (riverRecords != nullptr) {
                const RiverStorageRecord& r = riverRecords[d];
                for (int t = 0; t <= nt && t < 10; ++t) PutValue(file, r.routedFlow[t], ' ');
                std::fprintf(file, "(riverflow_table[%d].flow_mm[%d])\n", d, nt + 1);
                std::fprintf(file, "%.17g %.17g (riverflow_table[%d].flowm3s/speed\n", r.discharge, r.velocity, d);
            }
        }
    }
    for (int z = 1; z <= nZL; ++z) {
        const int k = nOL + nSUM + z;
        flowBlock(k, nSub + inflowNumber[static_cast<std::size_t>(z)], ' ', "external inflow", false);
        outflows(k, z, "inflow");
    }
    std::fprintf(file, "%d (number of reservoirs)\n", nSP);
    for (int n = 1; n <= nSP; ++n) {
        const SP_class& r = *reservoirs[static_cast<std::size_t>(n)];
        for (const double v : r.storage) PutValue(file, v, ' ');
        // The level of a reservoir without cells moves with its volume and
        // is kept; a lake's level follows from its cells.
        std::fprintf(file, " (reservoir %d) %.17g (water level)\n", n, r.waterLevel);
        std::fprintf(file, "%d (useRunningAvg reservoir %d)\n", r.runningAveragePeriod, n);
        if (r.runningAveragePeriod > 0) {
            for (const double v : r.volumeHistory) PutValue(file, v, ' ');
            std::fprintf(file, "\n");
        }
    }
    std::fprintf(file, "\n\n");
}

bool routingclass::ReadState(std::FILE* file, const std::string& path, int layout, double storedTimeStep) {
    StateReader in{file, 1, writer, path};
    const auto fail = [&](const std::string& message) {
        WriteEntry("FATAL: ", message, " in file ", path, " (position ", in.line, ")", "[end-entry]");
        throw 71;
    };
    int code = 0;
    if (!in.Int(code) || code != ownCode) {
        in.line = 1;
        fail("error reading subbasin code");
    }
    in.SkipLine();
    bool converting = false;
    // Whether the file holds the solute of the channels' retention: -1 not
    // known before the first sub-channel of a run with tracers.
    int retentionSolute = -1;
    // Files written before the retention kept solute: its water holds the
    // concentration the translation released last (what those runs gave
    // the outflow). A converted layout starts from it as well.
    const auto releasedConcentration = [&](int k, int d) {
        wqtab& w = tables[static_cast<std::size_t>(k)];
        const int L = a + w.maxDelta;
        for (int t = 1; t <= nt; ++t)
            for (int s = 1; s <= static_cast<int>(w.nsub); ++s)
                for (int q = 1; q <= a; ++q)
                    w.Caus[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)][static_cast<std::size_t>(q)] =
                        F[t][d][(s - 1) * L + q];
    };
    const auto readBlock = [&](int k, int d, bool channel) {
        wqtab& w = tables[static_cast<std::size_t>(k)];
        int storedCount = static_cast<int>(w.nsub);
        for (int t = 0; t <= nt; ++t) {
            int tracer = -1, index = -1;
            if (!in.Int(tracer) || tracer != t)
                fail("error reading tracer code (expected " + std::to_string(t) + ", read " + std::to_string(tracer) +
                     ")");
            if (!in.Int(index) || index != d)
                fail("error reading tributary index (expected " + std::to_string(d) + ", read " +
                     std::to_string(index) + ")");
            if (layout == 2) {
                int storedA = 0, storedDelta = 0;
                if (!in.Int(storedA) || !in.Int(storedDelta) || !in.Int(storedCount))
                    fail("error reading routing_model_v2 extensions src_subint, src_maxdelta and src_numchannels "
                         "for routing channel " + std::to_string(d));
                if (storedA != a || storedDelta != w.maxDelta || storedCount != static_cast<int>(w.nsub))
                    converting = true;
            }
            in.SkipLine();
            if (converting) {
                ConvertState(file, t, k, d, storedCount, storedTimeStep, 1);
            } else {
                double* array = F[t][d];
                for (int q = 1; q <= a + w.nstore; ++q)
                    if (!in.Double(array[q])) fail("error reading flow values of routing channel " + std::to_string(d));
            }
        }
        if (converting) {
            ConvertState(file, 0, k, d, storedCount, storedTimeStep, 2);
            releasedConcentration(k, d);
        } else {
            for (int s = 1; s <= static_cast<int>(w.nsub); ++s) {
                const auto S1 = static_cast<std::size_t>(s);
                auto& Qaus = w.Qaus[S1];
                for (int q = 1; q <= a; ++q)
                    if (!in.Double(Qaus[static_cast<std::size_t>(q)]))
                        fail("error reading sub-channel outflows of routing channel " + std::to_string(d));
                in.SkipLine();
                if (!in.Double(w.qvzuq[S1]))
                    fail("error reading flood-plain share of routing channel " + std::to_string(d));
                in.SkipLine();
                // A file of earlier runs holds none of these lines; one that
                // holds some holds them all, tracer by tracer.
                if (nt > 0 && retentionSolute < 0) retentionSolute = NextLineHas(file, kRetentionSoluteMarker) ? 1 : 0;
                for (int t = 1; t <= nt && retentionSolute == 1; ++t) {
                    auto& held = w.Caus[static_cast<std::size_t>(t)][S1];
                    bool read = NextLineHas(file, RetentionSoluteLabel(s, t));
                    for (int q = 1; q <= a && read; ++q) read = in.Double(held[static_cast<std::size_t>(q)]);
                    if (!read)
                        fail("error reading the retention's solute (tracer " + std::to_string(t) + ", sub-channel " +
                             std::to_string(s) + ") of routing channel " + std::to_string(d));
                    in.SkipLine();
                }
                if (retentionSolute == 0 && NextLineHas(file, kRetentionSoluteMarker))
                    fail("error reading the retention's solute (sub-channel " + std::to_string(s) +
                         ") of routing channel " + std::to_string(d) + ": earlier sub-channels hold none");
            }
            if (retentionSolute == 0) releasedConcentration(k, d);
        }
        // The river storage is written by runs with the groundwater model
        // (its exchange with the rivers reads it): a run without that model
        // passes over it, one with it keeps its records as set up where a
        // state of a run without it (a spin-up's) holds none.
        const bool riverStored = channel && NextLineHas(file, kRiverStorageMarker);
        if (riverStored && riverRecords == nullptr) {
            in.SkipLine();
            in.SkipLine();
        }
        if (channel && riverRecords != nullptr && !riverStored) riverStorageMissing = true;
        if (riverStored && riverRecords != nullptr) {
            RiverStorageRecord& r = riverRecords[d];
            for (int t = 0; t <= nt; ++t) {
                double value = 0;
                if (!in.Double(value)) fail("error reading river storage of routing channel " + std::to_string(d));
                if (t < 10) r.routedFlow[t] = value;
            }
            in.SkipLine();
            if (!in.Double(r.discharge) || !in.Double(r.velocity))
                fail("error reading river discharge of routing channel " + std::to_string(d));
            in.SkipLine();
        }
    };
    for (int k = 1; k <= nOL + nSUM; ++k)
        for (const int d : ChannelIndices(k)) readBlock(k, d, true);
    for (int z = 1; z <= nZL; ++z) readBlock(nOL + nSUM + z, nSub + inflowNumber[static_cast<std::size_t>(z)], false);
    int reservoirCount = -1;
    if (!in.Int(reservoirCount) || reservoirCount != nSP) fail("error reading reservoir code");
    in.SkipLine();
    for (int n = 1; n <= nSP; ++n) {
        SP_class& r = *reservoirs[static_cast<std::size_t>(n)];
        for (double& v : r.storage)
            if (!in.Double(v)) fail("error reading the state of reservoir " + std::to_string(n));
        char rest[256] = "";
        if (std::fgets(rest, sizeof rest, file) != nullptr) {
            if (std::strchr(rest, '\n') != nullptr) ++in.line;
            // Files of earlier runs end the line after the reservoir number.
            if (const char* close = std::strchr(rest, ')'); close != nullptr && std::strstr(rest, "(water level)"))
                if (r.waterLevel = std::strtod(close + 1, nullptr); !std::isfinite(r.waterLevel))
                    ReportStoredNotFinite(writer, "water level of reservoir " + std::to_string(n), rest, path,
                                          in.line);
        }
        const long at = std::ftell(file);
        const int lineAt = in.line;
        // Read whole as a number, not as an int that a long digit string
        // overflows; the description's range holds for it.
        double period = 0;
        char text[256] = "";
        if (in.Double(period) && std::fgets(text, sizeof text, file) != nullptr && std::strstr(text, "useRunningAvg")) {
            if (const std::string problem = SP_class::RunningAveragePeriodProblem(period); !problem.empty())
                ReportStoredValue(writer, "useRunningAvg of reservoir " + std::to_string(n), ShortNumber(period),
                                  problem, path, LineAt(file, at));
            ++in.line;
            r.runningAveragePeriod = static_cast<int>(period);
            r.volumeHistory.clear();
            if (period > 0) {
                std::string line;
                for (int c; (c = std::fgetc(file)) != EOF && c != '\n';) line += static_cast<char>(c);
                ++in.line;
                const char* p = line.c_str();
                for (char* end = nullptr;; p = end) {
                    const double v = std::strtod(p, &end);
                    if (end == p) break;
                    if (!std::isfinite(v))
                        ReportStoredNotFinite(writer, "volume history of reservoir " + std::to_string(n),
                                              std::string(p, static_cast<const char*>(end)), path, in.line);
                    r.volumeHistory.push_back(v);
                }
            }
        } else {
            std::fseek(file, at, SEEK_SET);
            in.line = lineAt;
        }
        // The lake is the volume it ended with: the soil model's grid of
        // ponds was written before the last step's routing and holds the
        // water of its cells before the lake's inflow, release and
        // levelling. Spread again, the cells hold what the run in one piece
        // hands the soil model's next step.
        if (r.lakeFlag != 0) {
            r.waterLevel = r.GetLevelFromVolume(r.storage[0]);
            r.SetLakeVolume(r.storage[0]);
        }
    }
    RestorePointers();
    return retentionSolute != 0;
}

void routingclass::ConvertState(std::FILE* file, int t, int k, int d, int storedCount, double storedTimeStep,
                                int mode) {
    StateReader in{file, 1, writer, {}};
    wqtab& w = tables[static_cast<std::size_t>(k)];
    const int nsub = static_cast<int>(w.nsub);
    const double r = storedCount > 0 ? static_cast<double>(nsub) / storedCount : 0.0;
    const double f = storedTimeStep != 0 ? static_cast<int>(timeStepMinutes) / storedTimeStep : 1.0;
    const int L = a + w.maxDelta;
    if (mode == 1) {
        double* array = F[t][d];
        // The stored inputs of the sub-intervals come first, on a line of their
        // own: the step's input in the new layout.
        const double input = f * in.FirstOfLine();
        for (int q = 1; q <= a; ++q) array[q] = input;
    }
    double sum = 0;
    int count = 0;
    for (int n = 1; n <= storedCount; ++n) {
        sum += in.FirstOfLine();
        if (mode == 2) {
            in.FirstOfLine();
            while (NextLineHas(file, kRetentionSoluteMarker)) in.SkipLine();
        }
        ++count;
        const int lo = static_cast<int>(std::floor((n - 1) * r));
        const int hi = static_cast<int>(std::floor(n * r));
        if (hi > lo) {
            const double value = f * sum / count;
            if (mode == 1) {
                for (int q = a + L * lo + 1; q <= a + L * hi; ++q) F[t][d][q] = value;
            } else if (a >= 1) {
                for (int s = lo + 1; s <= hi; ++s)
                    for (int q = 1; q <= a; ++q) w.Qaus[static_cast<std::size_t>(s)][static_cast<std::size_t>(q)] = value;
            }
            sum = 0;
            count = 0;
        }
    }
}

void routingclass::RestorePointers() {
    // The end of the water in a sub-channel follows from the travel time of
    // the inflow it took last: for a lower sub-channel the outflow of the one
    // above it, for the uppermost the inflow that sits at the end of its
    // segment.
    for (int k = 1; k <= ChannelCount(); ++k) {
        wqtab& w = tables[static_cast<std::size_t>(k)];
        const int nsub = static_cast<int>(w.nsub);
        const int L = w.maxDelta + a;
        const int i = ChannelIndices(k).back();
        for (int j = 1; j <= nsub; ++j) {
            const int base = a + (j - 1) * L;
            if (j < nsub) {
                const int row = GetTableRow(k, MaxOfSubIntervals(w.Qaus[static_cast<std::size_t>(j + 1)].data()));
                w.ptr[static_cast<std::size_t>(j)] = base + w.delta[static_cast<std::size_t>(row)];
                continue;
            }
            for (int delta = 0; delta <= w.maxDelta; ++delta) {
                const double* last = F[0][i] + base + delta - a;
                if (w.delta[static_cast<std::size_t>(GetTableRow(k, MaxOfSubIntervals(last)))] == delta) {
                    w.ptr[static_cast<std::size_t>(j)] = base + delta;
                    break;
                }
            }
        }
    }
}

void abflussmodellklasse::StorageMismatchError(const std::string& what, const std::string& controlValue,
                                               const std::string& storedValue) {
    WriteEntry("FATAL: error in storage file content reading ", what, ":\nvalue in actual control is:   ",
               controlValue, "\nbut value in storage file is: ", storedValue, "\nFluvor throws...", "[end-entry]");
    throw 72;
}

void abflussmodellklasse::WriteStorageFile() {
    std::string path = storageFileName.value_or(kDefaultStorageName);
    PrefixDirectory(DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    // A section cut short would be put in place with the rest of the state
    // and the state before lost: every failure ends the run (its drafts go).
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) WriteError(path, 18);
    std::fprintf(file, "%s\n", kSectionV2);
    std::fprintf(file, "%.3lf (timestep in minutes)\n", timeInterval);
    for (int e = 1; e <= nD; ++e) elements[static_cast<std::size_t>(e)]->WriteState(file);
    std::fprintf(file, "\n");
    if (irrigationRecords != nullptr) {
        std::fprintf(file, "%s\n%d %d (sub-basins and tracers)\n", kIrrigationSupplySection, nSub,
                     static_cast<int>(maxirrigRows.size()) - 1);
        for (const auto* rows : {&maxirrigRows, &maxirrigReservoirRows})
            for (std::size_t t = 0; t < rows->size(); ++t) {
                for (int i = 1; i <= nSub; ++i) PutValue(file, (*rows)[t][i], ' ');
                std::fprintf(file, "(%s[%zu][1..%d])\n", rows == &maxirrigRows ? "maxirrig" : "maxirrig_reservoirs",
                             t, nSub);
            }
        std::fprintf(file, "\n");
        bool owing = false;
        for (int e = 1; e <= nD; ++e)
            for (const double v : elements[static_cast<std::size_t>(e)]->IrrigationDebt()) owing = owing || v != 0;
        if (owing) {
            std::fprintf(file, "%s\n%d %d (elements and tracers)\n", kIrrigationDebtSection, nD,
                         static_cast<int>(maxirrigRows.size()) - 1);
            for (int e = 1; e <= nD; ++e) {
                for (const double v : elements[static_cast<std::size_t>(e)]->IrrigationDebt()) PutValue(file, v, ' ');
                std::fprintf(file, "(element %d: water, solute per tracer)\n", e);
            }
            std::fprintf(file, "\n");
        }
    }
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) WriteError(path, 18);
}

void abflussmodellklasse::ReadStorageFile(const std::optional<std::string>& fileName, int readFlag) {
    if (!fileName) return;
    storageFileName = fileName;
    if (readFlag == 0 || readFlag == 2 || readFlag == 4 || flowControl == 0 ||
        FlowArrayTable == nullptr || static_cast<int>(elements.size()) <= nD)
        return;
    std::string path = *fileName;
    PrefixDirectory(InitialStateDirectory, path);
    std::FILE* file = OpenStateFile(path);
    if (file == nullptr) Fail(64, "error opening storage content file " + path);
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};
    // A header counts only on a whole line, one that ends with a line end.
    const auto find = [&](const char* header) {
        std::rewind(file);
        std::string line;
        int c;
        while ((c = std::fgetc(file)) != EOF) {
            if (c != '\n') {
                line += static_cast<char>(c);
                continue;
            }
            if (line.find(header) != std::string::npos) return true;
            line.clear();
        }
        return false;
    };
    int layout = 2;
    double storedTimeStep = 0;
    if (find(kSectionV2)) {
        if (!ReadStoredNumber(file, storedTimeStep, writer, "timestep", path))
            storedTimeStep = static_cast<int>(timeInterval);
        CheckStoredTimeStep(storedTimeStep, writer, path);
        StateReader{file, 1, writer, path}.SkipLine();
    } else if (find(kSectionV1)) {
        layout = 1;
        storedTimeStep = static_cast<int>(timeInterval);
    } else {
        Fail(71, "error locking for the section [routing_model_v2] or [routing_model] in " + path);
    }
    bool retentionSolute = true;
    for (int e = 1; e <= nD; ++e)
        retentionSolute = elements[static_cast<std::size_t>(e)]->ReadState(file, path, layout, storedTimeStep) &&
                          retentionSolute;
    for (int e = 1; e <= nD; ++e)
        if (elements[static_cast<std::size_t>(e)]->riverStorageMissing) {
            WriteEntry("WARNING: the routing section of ", path,
                       " holds no river storage of the channels (a state of a run without the groundwater model, "
                       "such as a spin-up's): the groundwater model's exchange with the rivers starts from the "
                       "channels as this run set them up",
                       "[end-entry]");
            break;
        }
    if (!retentionSolute)
        WriteEntry("INFO: the routing section of ", path,
                   " holds no solute of the channels' main channel and flood plain storages (a file of earlier "
                   "runs): their water starts at the concentration of the water the channels released last",
                   "[end-entry]");
    if (irrigationRecords == nullptr) return;
    if (!find(kIrrigationSupplySection)) {
        WriteEntry("INFO: no section ", kIrrigationSupplySection, " in ", path,
                   " (a file of earlier runs): the irrigation takes no water from the rivers and reservoirs in the "
                   "first step",
                   "[end-entry]");
        return;
    }
    const int ownTracers = static_cast<int>(maxirrigRows.size()) - 1;
    // A section's head: how many of its units (sub-basins, elements) and
    // tracers it holds, each as this run has them.
    const auto head = [&](StateReader& in, const char* section, const char* units, int count) {
        int stored = -1, tracers = -1;
        if (!in.Int(stored) || !in.Int(tracers))
            Fail(71, std::string("error reading the ") + units + " and tracers of " + section + " in " + path);
        if (stored != count)
            StorageMismatchError(std::string("number of ") + units + " in " + section, std::to_string(count),
                                 std::to_string(stored));
        if (tracers != ownTracers)
            StorageMismatchError(std::string("number of tracers in ") + section, std::to_string(ownTracers),
                                 std::to_string(tracers));
        in.SkipLine();
    };
    const auto value = [&](StateReader& in, const char* section, double& v) {
        if (!in.Double(v))
            Fail(71, std::string("error reading ") + section + " in " + path + " (line " + std::to_string(in.line) +
                         " below its header)");
    };
    StateReader in{file, 1, writer, path};
    head(in, kIrrigationSupplySection, "sub-basins", nSub);
    for (const auto* rows : {&maxirrigRows, &maxirrigReservoirRows})
        for (double* row : *rows) {
            for (int i = 1; i <= nSub; ++i) value(in, kIrrigationSupplySection, row[i]);
            in.SkipLine();
        }
    if (!find(kIrrigationDebtSection)) return;
    StateReader debt{file, 1, writer, path};
    head(debt, kIrrigationDebtSection, "elements", nD);
    for (int e = 1; e <= nD; ++e) {
        std::vector<double> values(static_cast<std::size_t>(ownTracers) + 1, 0.0);
        for (double& v : values) value(debt, kIrrigationDebtSection, v);
        debt.SkipLine();
        elements[static_cast<std::size_t>(e)]->SetIrrigationDebt(values);
    }
}

}  // namespace fluvor
