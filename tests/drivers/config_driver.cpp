// Reads the configuration of a control file the way a model run does and
// writes the settings it arrived at, one per line, into a file, so that the
// configuration can be checked from outside before the model application
// exists. Diagnostics go to the console and to "config_driver_diag.xml" in the
// working directory.
//
//   config_driver <control file> <settings file>
//
// Exits with 0, or with the code the configuration threw.
#include <fstream>
#include <iomanip>
#include <iostream>

#include "config/defaultini.h"
#include "framework/diag_writer.h"
#include "framework/grid_table.h"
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
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: config_driver <control file> <settings file>\n";
        return 2;
    }
    fluvor::parallel::init(&argc, &argv);
    fluvor::DiagWriter writer("config_driver_diag.xml", 5);
    fluvor::GridTable table;
    int code = 0;
    defaultini config(code, &writer, argv[1], nullptr, 200, 2, &table);
    try {
        if (code != 0) throw code;
        char done = 0;
        while (!done) config.ReadConfiguration(done);
        ModelSettings settings;
        config.GetModelSettings(settings);
        std::ofstream out(argv[2]);
        WriteSettings(out, config, settings);
        config.DeleteModule();
    } catch (int thrown) {
        writer << "FATAL: Program aborted with exit code " << thrown << "[end-entry]";
        config.DeleteModule();
        code = thrown;
    }
    fluvor::parallel::finalize();
    return code;
}
