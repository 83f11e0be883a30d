// A routing model built from a [routing_model] section in a scratch directory:
// sub-basins with given codes and areas (the zone list of the run), a runoff
// array Qg to route, and helpers to step the model. The working directory is
// the scratch directory while the model is built, so the table files land
// there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_table.h"
#include "framework/module_context.h"
#include "framework/tracer_settings.h"
#include "framework/zone_sum.h"
#include "routing/abflussmodellklasse.h"
#include "routing/routingclass.h"
#include "support/test_support.h"
#include "unit/framework/diag_capture.h"

namespace fluvor::test {

// Runs in dir while it lives.
struct WorkingDirectory {
    explicit WorkingDirectory(const std::filesystem::path& dir) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

// One channel entry's ten values with the given storage constant, widths,
// depth, Strickler coefficients, slope, length and catchment area.
inline std::string ChannelValues(double k, double b, double bf, double d, double kst, double kstf, double slope,
                                 double length, double area) {
    return "(kh=" + std::to_string(k) + ", kv=" + std::to_string(k) + ", Bm=" + std::to_string(b) +
           ", Bv=" + std::to_string(bf) + ", Tm=" + std::to_string(d) + ", Km=" + std::to_string(kst) +
           ", Kv=" + std::to_string(kstf) + ", I=" + std::to_string(slope) + ", L=" + std::to_string(length) +
           ", A=" + std::to_string(area) + ")";
}

struct RoutingFixture {
    // codes[i - 1] and areas[i - 1] (km2) of sub-basin i. head: the section
    // lines 1 to 3 (switch, interval, table range and sub-intervals).
    RoutingFixture(std::vector<int> codesIn, std::vector<double> areasIn) : codes(codesIn), areas(areasIn) {
        const int n = static_cast<int>(codes.size());
        zoneIndex.assign(32768, 0);
        records.assign(static_cast<std::size_t>(n + 1), ZoneSum{0, 0, 0, 0, 0});
        double total = 0;
        for (double a : areas) total += a;
        records[0].areaShare = total;
        for (int i = 1; i <= n; ++i) {
            zoneIndex[static_cast<std::size_t>(codes[static_cast<std::size_t>(i - 1)])] = i;
            records[static_cast<std::size_t>(i)].code = codes[static_cast<std::size_t>(i - 1)];
            records[static_cast<std::size_t>(i)].areaShare = areas[static_cast<std::size_t>(i - 1)] / total;
        }
        context.writer = &diag.writer;
        context.controlFilePath = diag.dir.file("run.intern");
        context.gridTable = &table;
        context.zoneIndex = zoneIndex.data();
        context.zoneRecords = records.data();
        context.zoneCount = n;
        context.maxZoneCode = 32767;
        context.DefaultOutputDirectory = diag.dir.path().string() + "/";
        context.startYear = 2025;
        context.startMonth = 1;
        context.startDay = 1;
        context.endYear = 2025;
        context.endMonth = 12;
        context.endDay = 31;
        context.endHour = 23;
        qgRows.assign(static_cast<std::size_t>(tracers + 1), std::vector<double>(static_cast<std::size_t>(n + 1)));
    }

    // The section: head lines, then the descriptions; [output_interval] with
    // the measure. Builds the model; the code it fails with, or 0.
    int Build(const std::string& head, const std::string& descriptions, int measure = 0,
              const std::string& observed = "none.txt", const std::string& descriptors = "0\n",
              const std::string& extra = "") {
        WriteFile(diag.dir.file("run.intern"),
                  "[output_interval]\n24\n0\n" + std::to_string(measure) + " measure\n0\n\n[routing_model]\n" + head +
                      "Qstat.tab 2001 Qstat\n" + observed + " observed\n" + descriptors + "0 offset\n" +
                      descriptions + "\nend of descriptions\n" + extra);
        WorkingDirectory here(diag.dir.path());
        qgRows.assign(static_cast<std::size_t>(tracers + 1), std::vector<double>(codes.size() + 1, 0.0));
        qg.clear();
        for (auto& row : qgRows) qg.push_back(row.data());
        int errorCode = 0;
        try {
            model = std::make_unique<abflussmodellklasse>(errorCode, context, nullptr, 0, "routing_model", tracers,
                                                          tracerSpecs.empty() ? nullptr : tracerSpecs.data(), 0);
        } catch (int code) {
            return code;
        }
        return errorCode;
    }

    // Binds Qg and routes the initial discharges.
    void Start() {
        WorkingDirectory here(diag.dir.path());
        model->SetQg(qg.data());
        model->BindLakeGrids();
        model->InitializeRouting();
        model->ShareLakeCells();
        model->SetInitialised(1);
    }

    void Step(long hourOfRun) {
        WorkingDirectory here(diag.dir.path());
        model->RouteStep(0, hourOfRun % 24, 1 + hourOfRun / 24, 1, 2025);
    }

    // Routed flow of sub-basin code, mm per step over its drained area.
    double Outflow(int code) const { return model->StepFlows[0][zoneIndex[static_cast<std::size_t>(code)]]; }
    routingclass& Element(int number) { return *model->elements[static_cast<std::size_t>(number)]; }
    std::string File(const std::string& name) const { return ReadFile(diag.dir.file(name)); }

    std::vector<int> codes;
    std::vector<double> areas;
    std::vector<int> zoneIndex;
    std::vector<ZoneSum> records;
    int tracers = 0;
    std::vector<TracerSpec> tracerSpecs;
    DiagCapture diag;
    GridTable table;
    ModuleContext context;
    std::vector<std::vector<double>> qgRows;
    std::vector<double*> qg;
    std::unique_ptr<abflussmodellklasse> model;
};

}  // namespace fluvor::test
