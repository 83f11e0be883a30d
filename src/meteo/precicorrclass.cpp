#include "meteo/precicorrclass.h"

#include "framework/unavailable_model.h"

namespace fluvor {

namespace {

const char* const kSectionName = "precipitation_correction";
constexpr int kOpenError = 28;

}  // namespace

precicorrclass::precicorrclass(int& errorCode, const ModuleContext& context, meteointerpol* const*, const std::string*,
                               int) try
    : modelobject(context.writer, context.controlFilePath, context.WriteAsciiGrids, context.WriteDoubleGrids,
                  context.WriteNetcdfGrids, context.InitialStateDirectory, context.DefaultOutputDirectory,
                  context.cellsPerProcess, context.sendStrips, context.receiveStrips, context.spinUpSwitch,
                  context.hruList) {
    errorCode = 0;
    name = kSectionName;
    gridTable = context.gridTable;

    // The section must exist and be complete also when the correction is off.
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    FindSection("[" + name + "]", true);
    double threshold = 0;
    double rainConstant = 0;
    double rainSlope = 0;
    double snowConstant = 0;
    double snowSlope = 0;
    ReadValue(controlFile, "%d", &correctionSwitch, "do_it fuer ", scratch2);
    ReadValue(controlFile, "%lf", &threshold, "Grenztemperatur fuer ", scratch2);
    ReadValue(controlFile, "%lf", &rainConstant, "Konstante Regen fuer ", scratch2);
    ReadValue(controlFile, "%lf", &rainSlope, "Anstieg Regen fuer ", scratch2);
    ReadValue(controlFile, "%lf", &snowConstant, "Konstante Schnee fuer ", scratch2);
    ReadValue(controlFile, "%lf", &snowSlope, "Anstieg Schnee fuer ", scratch2);
    controlFile.Close();

    if (context.routingOnly) correctionSwitch = 0;
    if (correctionSwitch != 0) ReportUnavailableModel(*this, "precipitation correction", kSectionName);
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

void precicorrclass::CorrectStationValues() {}

void precicorrclass::CorrectGrid() {}

void precicorrclass::SetMaxElevation(double elevation) { maxElevation = elevation; }

void precicorrclass::DeleteModule() { modelobject::DeleteModule(); }

}  // namespace fluvor
