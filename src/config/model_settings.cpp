/*
 * Copies the run-wide settings, field by field, into the context a model receives. Nothing is
 * computed or checked on the way, and the assignments do not depend on each other's order. Context
 * fields not named here keep what they held before, so a caller may set its per-model fields
 * before or after the call.
 */
#include "config/model_settings.h"

#include "framework/module_context.h"

namespace fluvor {

// A run-wide field added to both types also needs its own assignment here; without one the context
// silently keeps its former value.
void FillModuleContext(const ModelSettings& settings, ModuleContext& context) {
    context.controlFilePath = settings.controlFilePath;
    // The one pair whose names differ.
    context.logInterval = settings.outputControl;
    context.latitude = settings.latitude;
    context.longitude = settings.longitude;
    context.referenceMeridian = settings.referenceMeridian;
    context.minToIntEnd = settings.minToIntEnd;
    context.xll = settings.xll;
    context.yll = settings.yll;
    context.cellsize = settings.cellsize;
    context.nodata = settings.nodata;
    context.outputListCount = settings.outputListCount;
    context.outputListCodes = settings.outputListCodes;
    context.zoneIndex = settings.zoneIndex;
    context.zoneRecords = settings.zoneRecords;
    context.rowColumnRange = settings.rowColumnRange;
    context.zoneCount = settings.zoneCount;
    context.maxZoneCode = settings.maxZoneCode;
    context.ncols = settings.ncols;
    context.nrows = settings.nrows;
    context.firstOwnRow = settings.firstOwnRow;
    context.lastOwnRow = settings.lastOwnRow;
    // The ten date parts, start and then end, are the only values converted explicitly.
    context.startMinute = static_cast<long>(settings.startMinute);
    context.startHour = static_cast<long>(settings.startHour);
    context.startDay = static_cast<long>(settings.startDay);
    context.startMonth = static_cast<long>(settings.startMonth);
    context.startYear = static_cast<long>(settings.startYear);
    context.endMinute = static_cast<long>(settings.endMinute);
    context.endHour = static_cast<long>(settings.endHour);
    context.endDay = static_cast<long>(settings.endDay);
    context.endMonth = static_cast<long>(settings.endMonth);
    context.endYear = static_cast<long>(settings.endYear);
    context.localTimeShift = settings.localTimeShift;
    // Tables remain the property of the configuration object, which therefore has to outlive the
    // contexts filled from it.
    context.landuseTable = settings.landuseTable;
    context.soilTable = settings.soilTable;
    context.multiLayerLanduseTable = settings.multiLayerLanduseTable;
    context.WriteAsciiGrids = settings.WriteAsciiGrids;
    context.WriteDoubleGrids = settings.WriteDoubleGrids;
    context.WriteNetcdfGrids = settings.WriteNetcdfGrids;
    context.InitialStateDirectory = settings.InitialStateDirectory;
    context.DefaultOutputDirectory = settings.DefaultOutputDirectory;
    context.cellsPerProcess = settings.cellsPerProcess;
    context.sendStrips = settings.sendStrips;
    context.receiveStrips = settings.receiveStrips;
}

}  // namespace fluvor
