// A reservoir or lake built alone, outside a routing model: small grids for
// the lake cells, a control file with its rule section and a scratch
// directory that is the working directory while it lives.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/control_file.h"
#include "framework/tracer_settings.h"
#include "routing/sp_class.h"
#include "support/test_support.h"
#include "unit/framework/diag_capture.h"
#include "unit/routing/routing_fixture.h"

namespace fluvor::test {

// A grid of rows 1..nrows and columns 1..ncols as the grid table holds it.
struct TestGrid {
    TestGrid(int nrows, int ncols, double value)
        : cells(static_cast<std::size_t>(nrows + 1), std::vector<double>(static_cast<std::size_t>(ncols + 1), value)) {
        for (auto& row : cells) rows.push_back(row.data());
    }
    double** data() { return rows.data(); }
    double& at(int r, int c) { return cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; }
    std::vector<std::vector<double>> cells;
    std::vector<double*> rows;
};

struct ReservoirFixture {
    // A grid of nrows x ncols cells of size cs, all in sub-basin 5.
    ReservoirFixture(int nrowsIn = 5, int ncolsIn = 5, double cs = 10)
        : nrows(nrowsIn), ncols(ncolsIn), lakeCodes(nrows, ncols, -9999), maxPonding(nrows, ncols, 0),
          ponding(nrows, ncols, 0), zones(nrows, ncols, 5), elevation(nrows, ncols, 500),
          transpiration(nrows, ncols, 0), precipitation(nrows, ncols, 0), concentration(nrows, ncols, 0) {
        zoneIndex.assign(100, 0);
        zoneIndex[5] = 1;
        zoneIndex[6] = 2;
        grids.nrows = nrows;
        grids.ncols = ncols;
        grids.cellsize = cs;
        grids.lakeCodes = lakeCodes.data();
        grids.maxPonding = maxPonding.data();
        grids.ponding = ponding.data();
        grids.zones = zones.data();
        grids.elevation = elevation.data();
        grids.transpiration = transpiration.data();
        grids.precOnLakes = precipitation.data();
        grids.pondSolute = {nullptr, concentration.data()};
        tracerSpecs.resize(2);
        tracerSpecs[1].name = "chl";
    }

    // Links, reads the entry and sets up the reservoir the way the routing
    // element does; the code it throws, or 0.
    int Make(const std::string& entry, int lakeFlag = 0, int tracers = 0, int timeStep = 60) {
        WorkingDirectory here(diag.dir.path());
        reservoir = std::make_unique<SP_class>();
        ReservoirContext c;
        c.writer = &diag.writer;
        c.tracers = tracerSpecs.data();
        c.tracerCount = tracers;
        c.subbasinCode = 5;
        c.zoneIndex = zoneIndex.data();
        c.maxZoneCode = 99;
        c.lakeFlag = lakeFlag;
        c.timeStepMinutes = timeStep;
        c.outputDirectory = diag.dir.path().string() + "/";
        c.grids = &grids;
        const int thrown = ThrownCode([&] {
            reservoir->SetLinks(c);
            std::size_t pos = entry.find("SP") + 2;
            const int code = std::atoi(entry.c_str() + pos);
            while (pos < entry.size() && (entry[pos] == ' ' || std::isdigit(static_cast<unsigned char>(entry[pos]))))
                ++pos;
            reservoir->ReadDescription(code, entry, pos);
            reservoir->InitLake();
            reservoir->WriteOutputHeader();
            reservoir->CheckStartVolume();
            reservoir->SetLakeVolume(reservoir->storage[0]);
        });
        return thrown == -1 ? 0 : thrown;
    }

    // Reads the rules from a control file with the given text.
    int Rules(const std::string& text) {
        WriteFile(diag.dir.file("rules.ctl"), text);
        ControlFile file;
        EXPECT_TRUE(file.Open(diag.dir.file("rules.ctl")));
        const int code = ThrownCode([&] {
            reservoir->ReadOperatingRules(file);
            reservoir->RegisterReservoir(map);
        });
        return code == -1 ? 0 : code;
    }

    // One step of the balance with inflow Qin (m3/s).
    void Step(double Qin, int year, int month, int day, int hour, double irrigation = 0, double abstraction = 0,
              int timeStep = 60) {
        WorkingDirectory here(diag.dir.path());
        inflow[0] = Qin;
        reservoir->WaterBalance(timeStep, irrigation, abstraction, nullptr, stepFlows.data(), inflow, nullptr, 0,
                                year, month, day, hour, 0);
        reservoir->RecordOutput(year, month, day, hour, 0);
    }

    int nrows, ncols;
    DiagCapture diag;
    std::vector<int> zoneIndex;
    TestGrid lakeCodes, maxPonding, ponding, zones, elevation, transpiration, precipitation, concentration;
    ReservoirGridSet grids;
    std::vector<TracerSpec> tracerSpecs;
    ReservoirMap map;
    std::unique_ptr<SP_class> reservoir;
    double inflow[10] = {};
    std::vector<double> stepRow = std::vector<double>(3, 0.0);
    std::vector<double*> stepFlows = {stepRow.data(), stepRow.data()};
};

}  // namespace fluvor::test
