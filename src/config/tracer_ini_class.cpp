#include "config/tracer_ini_class.h"

#include <exception>

#include "framework/unavailable_model.h"

namespace fluvor {

namespace {

constexpr int kUnexpectedError = kUnexpectedConstructionError;
constexpr int kTooManyTracers = 58;

}  // namespace

tracer_ini_class::tracer_ini_class(int& errorCode, const ModuleContext& context, int& tracerCountOut,
                                   TracerSpec*& tracerSpecsOut)
    : modelobject(context.writer, context.controlFilePath, context.WriteAsciiGrids, context.WriteDoubleGrids,
                  context.WriteNetcdfGrids, context.InitialStateDirectory, context.DefaultOutputDirectory,
                  context.cellsPerProcess, context.sendStrips, context.receiveStrips, context.spinUpSwitch,
                  context.hruList) {
    errorCode = 0;
    tracerCountOut = 0;
    tracerSpecsOut = nullptr;
    try {
        name = "tracer_ini";
        ReadSection();
        tracerCountOut = tracerCount;
        tracerSpecsOut = tracerCount > 0 ? tracerSpecs.data() : nullptr;
    } catch (int code) {
        errorCode = code;
    } catch (const std::exception&) {
        errorCode = kUnexpectedError;
    }
}

void tracer_ini_class::ReadSection() {
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw 28;
    }
    FindSection("[substance_transport]", true);
    ReadValue(controlFile, "%i", &tracerCount, " number of tracers in ", scratch2);
    // The file is held in memory: closing cannot fail.
    controlFile.Close();
    if (tracerCount > kMaxTracers) {
        WriteEntry("FATAL: not more than 9 tracer species are allowed at one time (they need a very lot of memory!)",
                   "[end-entry]");
        throw kTooManyTracers;
    }
    if (tracerCount < 0) tracerCount = 0;
    if (tracerCount > 0) {
        // The tracer lines and the transport through every model come with
        // the substance-transport subsystem; a run that silently carried no
        // substance would misreport its results.
        ReportUnavailableModel(*this, "substance transport", "substance_transport");
    }
    tracerSpecs.assign(1, TracerSpec{});
}

void tracer_ini_class::DeleteModule() {
    tracerSpecs.clear();
    tracerCount = 0;
    modelobject::DeleteModule();
}

}  // namespace fluvor
