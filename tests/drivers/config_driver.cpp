// Reads the configuration of a control file the way a model run does and
// writes the settings it arrived at, one per line, into a file, so that the
// configuration can be checked from outside before the model application
// exists. Given a number of steps, it then runs the configuration's per-step
// operations as the time loop will (periodic re-reading, output of the
// standard and variable grids, their statistics) for that many steps from the
// start of the model time, each of the given minutes (60 by default).
// Diagnostics go to the console and to "config_driver_diag.xml" in the
// working directory.
//
//   config_driver <control file> <settings file> [steps [minutes per step]]
//
// The soil-model variant is 2 (Richards equation) unless the environment
// variable FLUVOR_SOIL_MODEL_VARIANT gives another (1: TOPMODEL approach).
//
// Exits with 0, or with the code the configuration threw.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>

#include "config/defaultini.h"
#include "framework/diag_writer.h"
#include "framework/grid_table.h"
#include "framework/statistics_registry.h"
#include "parallel/process.h"

namespace {

using fluvor::defaultini;
using fluvor::ModelSettings;

void WriteDate(std::ostream& out, const char* key, std::int64_t year, std::int64_t month, std::int64_t day,
               std::int64_t hour, std::int64_t minute) {
    out << key << " = " << std::setfill('0') << std::setw(4) << year << '-' << std::setw(2) << month << '-'
        << std::setw(2) << day << ' ' << std::setw(2) << hour << ':' << std::setw(2) << minute << std::setfill(' ')
        << '\n';
}

void WriteSettings(std::ostream& out, const defaultini& config, const ModelSettings& settings) {
    const fluvor::ModuleContext& s = settings.context;
    out << std::setprecision(12);
    out << "controlFile = " << s.controlFilePath << '\n';
    out << "outputControl = " << s.logInterval << '\n';
    out << "warningSwitch = " << settings.warningSwitch << '\n';
    out << "thirdOutputSwitch = " << settings.thirdOutputSwitch << '\n';
    out << "minToIntEnd = " << s.minToIntEnd << '\n';
    out << "timestep = " << settings.timestep << '\n';
    out << "WriteAsciiGrids = " << s.WriteAsciiGrids << '\n';
    out << "WriteDoubleGrids = " << s.WriteDoubleGrids << '\n';
    out << "WriteNetcdfGrids = " << s.WriteNetcdfGrids << '\n';
    out << "InitialStateDirectory = " << s.InitialStateDirectory << '\n';
    out << "DefaultOutputDirectory = " << s.DefaultOutputDirectory << '\n';
    out << "outputList = " << s.outputListCount;
    for (int k = 1; k <= s.outputListCount; ++k) out << ' ' << s.outputListCodes[k];
    out << '\n';
    out << "coordinates = " << s.latitude << ' ' << s.longitude << ' ' << s.referenceMeridian << ' '
        << s.localTimeShift << '\n';
    out << "meteoNames = " << settings.meteoCount;
    for (int k = 1; k <= settings.meteoCount; ++k) out << ' ' << (*settings.meteoNames)[static_cast<std::size_t>(k)];
    out << '\n';
    WriteDate(out, "start", s.startYear, s.startMonth, s.startDay, s.startHour, s.startMinute);
    WriteDate(out, "end", s.endYear, s.endMonth, s.endDay, s.endHour, s.endMinute);
    out << "dateKey = " << config.dateKey << '\n';
    out << "radiationCorrection = " << config.radiationCorrectionSwitch << '\n';
    out << "grid = " << s.ncols << ' ' << s.nrows << ' ' << s.xll << ' ' << s.yll << ' ' << s.cellsize << ' '
        << s.nodata << '\n';
    out << "ownRows = " << s.firstOwnRow << ' ' << s.lastOwnRow << '\n';
    out << "zones = " << s.zoneCount << ' ' << s.maxZoneCode << ' ' << s.zoneRecords[0].areaShare << '\n';
    for (int z = 1; z <= s.zoneCount; ++z) {
        const fluvor::ZoneSum& r = s.zoneRecords[z];
        int code = 0;
        fluvor::ZoneCodeOf(r.code, 0, code);
        out << "zone " << r.code << ' ' << s.zoneIndex[code] << ' ' << r.valueSum << ' ' << r.weightSum << ' '
            << r.areaShare << '\n';
    }
    for (int row = 0; row <= s.nrows; ++row)
        out << "columns " << row << ' ' << s.rowColumnRange[row].firstColumn << ' '
            << s.rowColumnRange[row].lastColumn << '\n';
    out << "gridCount = " << settings.standardGridCount << '\n';
    const fluvor::GridTable& table = *config.gridTable;
    for (int index = 1; index <= settings.standardGridCount + 2; ++index) {
        const fluvor::GridEntry& e = table[index];
        out << "entry " << index << ' ' << e.gridName.value_or("-") << ' ' << e.fileName.value_or("-") << ' '
            << e.baseFileName.value_or("-") << ' ' << e.firstRow << ' ' << e.lastRow << '\n';
    }
    out << "variableGrids = " << config.firstVariableGrid << ' ' << config.variableGridCount << '\n';
    out << "maxElevation = " << config.maxElevation << '\n';
    out << "regions = " << settings.regionCount << ' ' << settings.maxRegionCode << '\n';
    for (int n = 1; n <= settings.regionCount; ++n) {
        const fluvor::RegionRecord& r = settings.regionList[n];
        out << "region " << n << ' ' << r.centreRow << ' ' << r.centreColumn << ' ' << r.meanRow << ' '
            << r.meanColumn << ' ' << r.cellCount << '\n';
    }
    for (int code = 0; code <= settings.maxRegionCode; ++code)
        if (settings.regionIndex[code] != 0) out << "regionIndex " << code << ' ' << settings.regionIndex[code] << '\n';
}

// The steps of the time loop that belong to the configuration. Every step
// also reports the value that each periodic grid holds at its first valid
// cell.
void RunSteps(std::ostream& out, defaultini& config, long steps, long minutesPerStep) {
    using namespace std::chrono;
    const sys_days startDay = year_month_day{year{static_cast<int>(config.startYear)},
                                             month{static_cast<unsigned>(config.startMonth)},
                                             day{static_cast<unsigned>(config.startDay)}};
    const sys_time<minutes> start = startDay + hours{config.startHour} + minutes{config.startMinute};
    config.CreateStandardGridStatistics(static_cast<int>(minutesPerStep));
    int probeRow = 0, probeCol = 0;
    for (int row = 1; row <= config.nrows && probeRow == 0; ++row)
        if (config.rowColumnRange[row].firstColumn > 0) {
            probeRow = row;
            probeCol = config.rowColumnRange[row].firstColumn;
        }
    for (long step = 0; step < steps; ++step) {
        const sys_time<minutes> now = start + minutes{step * minutesPerStep};
        const sys_days today = floor<days>(now);
        const year_month_day date{today};
        const hh_mm_ss<minutes> time{now - today};
        const long y = static_cast<int>(date.year()), mo = static_cast<unsigned>(date.month()),
                   d = static_cast<unsigned>(date.day()), h = time.hours().count(), mi = time.minutes().count();
        config.ReadPeriodicGrids(mi, h, d, mo, y, minutesPerStep);
        config.WriteStandardGrids(mi, h, d, mo, y);
        config.WriteVariableGrids(mi, h, d, mo, y);
        config.ResetStandardGridStatistics();
        config.AccumulateStandardGridStatistics();
        config.StoreStandardGridStatistics(mi, h, d, mo, y);
        for (int index = 3; index <= config.standardGridCount + 2; ++index) {
            const fluvor::GridEntry& e = (*config.gridTable)[index];
            if (e.periodCount > 0 && e.grid && probeRow > 0)
                WriteDate(out << "step " << e.gridName.value_or("") << ' ' << e.grid[probeRow][probeCol] << ' ',
                          "at", y, mo, d, h, mi);
        }
    }
    config.WriteStandardGridStatistics();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::cerr << "usage: config_driver <control file> <settings file> [steps [minutes per step]]\n";
        return 2;
    }
    const long steps = argc > 3 ? std::atol(argv[3]) : 0;
    const long minutesPerStep = argc > 4 ? std::atol(argv[4]) : 60;
    fluvor::parallel::init(&argc, &argv);
    fluvor::DiagWriter writer("config_driver_diag.xml", 5);
    fluvor::GridTable table;
    fluvor::StatisticsRegistry registry;
    int code = 0;
    const char* variantText = std::getenv("FLUVOR_SOIL_MODEL_VARIANT");
    const int variant = variantText ? std::atoi(variantText) : 2;
    defaultini config(code, &writer, argv[1], registry.entries.data(), fluvor::StatisticsRegistry::kCapacity, variant,
                      &table);
    try {
        if (code != 0) throw code;
        char done = 0;
        while (!done) config.ReadConfiguration(done);
        ModelSettings settings;
        config.GetModelSettings(settings);
        std::ofstream out(argv[2]);
        WriteSettings(out, config, settings);
        RunSteps(out, config, steps, minutesPerStep);
        config.DeleteModule();
    } catch (int thrown) {
        writer << "FATAL: Program aborted with exit code " << thrown << "[end-entry]";
        config.DeleteModule();
        code = thrown;
    }
    fluvor::parallel::finalize();
    return code;
}
