#include "meteo/meteointerpol.h"

#include "framework/unavailable_model.h"

namespace fluvor {

struct meteointerpol::StationFile {};
struct meteointerpol::RegressionFile {};
struct meteointerpol::GridList {};

meteointerpol::meteointerpol(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                             const std::string& variableName, int gridIndex) try
    : modelobject(context.writer, context.controlFilePath, context.WriteAsciiGrids, context.WriteDoubleGrids,
                  context.WriteNetcdfGrids, context.InitialStateDirectory, context.DefaultOutputDirectory,
                  context.cellsPerProcess, context.sendStrips, context.receiveStrips, context.spinUpSwitch,
                  context.hruList),
      resultGridIndex(gridIndex) {
    errorCode = 0;
    name = variableName;
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

meteointerpol::~meteointerpol() = default;

void meteointerpol::DeleteModule() { modelobject::DeleteModule(); }

void meteointerpol::SetWarningsEnabled(int enabled) { warningsEnabled = enabled; }

void meteointerpol::SetTimeShiftHours(double hours) { timeShiftHours = hours; }

void meteointerpol::GetCurrentDate(long& minute, long& hour, long& day, long& month, long& year) {
    minute = currentDate[0];
    hour = currentDate[1];
    day = currentDate[2];
    month = currentDate[3];
    year = currentDate[4];
}

void meteointerpol::InterpolateStep(long, long, long, long, long) {}

void meteointerpol::ReadNextRecord() { endOfData = true; }

bool meteointerpol::IsEndOfData() { return endOfData; }

void meteointerpol::SetDateToCurrentRecord() {}

void meteointerpol::FlushStatistics() {}

void meteointerpol::RewindInput() { endOfData = false; }

void meteointerpol::ComputeElevationRegression(int) {}

void meteointerpol::WriteResultGrid() {}

}  // namespace fluvor
