#include "app/special_output.h"

#include <string_view>

#include "app/braced_block.h"
#include "app/optional_section.h"
#include "framework/control_file.h"
#include "framework/diag_writer.h"
#include "framework/key_spelling.h"
#include "framework/key_value_block.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

const char* const kSection = "special_output";
// A failure without a code of its own: a required key missing, the control
// file ending inside a block.
constexpr int kMalformedSection = 104;

ModuleContext SpecialOutputContext(int& errorCode, const ModuleContext& context) {
    errorCode = 0;
    ModuleContext own = WithOptionalSection(context);
    own.sectionName = kSection;
    return own;
}

}  // namespace

// The base may fail before this object exists; the function try block still
// reports its code through errorCode.
SpecialOutputClass::SpecialOutputClass(const ModuleContext& context, int& errorCode, int subStepCountIn) try
    : teilmodellklasse(SpecialOutputContext(errorCode, context)), subStepCount(subStepCountIn) {
    if (flowControl == 0) return;
    try {
        ReadFiles();
    } catch (int code) {
        errorCode = code;
    } catch (const std::exception& e) {
        errorCode = RefuseBlock(writer, kSection, e, kMalformedSection);
    }
    controlFile.Close();
} catch (int code) {
    errorCode = code;
}

void SpecialOutputClass::ReadFiles() {
    const auto bind = [&](double**& member, const char* gridName) {
        if (member) return;
        if (const int index = FindGrid(gridName, true)) member = (*gridTable)[index].grid;
    };
    bind(mpiRegions, "MPIRegions");
    bind(mpiStripTable, "MPIHelper");
    if (processNumber == 0) *writer << "file teilmod, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";

    ControlTextPlace place{controlFile.Path(), controlFile.LineNumber()};
    std::string line;
    if (!controlFile.ReadRestOfLine(line)) throw kMalformedSection;
    RefuseKeyInOtherCase(writer, line, {"numfiles"}, "[special_output]", ControlFilePlace(place.file, place.line));
    ReadKeyInt(line, "numfiles", fileCount, {writer, kMalformedSection, place});
    for (int i = 0; i < fileCount; ++i) {
        place.line = controlFile.LineNumber();
        const std::string block = ReadBracedBlock(controlFile);
        files.push_back(std::make_unique<SpecialOutputFile>(*this, writer, block, gridTable, ncols, xll, yll, cellsize,
                                                            nrows, DefaultOutputDirectory, subStepCount, place));
    }
}

void SpecialOutputClass::RecordStep(long minute, long hour, long day, long month, long year, bool subStepCall,
                                    int subStep) {
    for (const auto& file : files) file->RecordStep(minute, hour, day, month, year, subStepCall, subStep);
}

void SpecialOutputClass::FlushAll() {
    for (const auto& file : files) file->FlushPending();
}

void SpecialOutputClass::DeleteModule() {
    // A run that ends early (the application has silenced the module) keeps
    // the rows it computed when one process can write them; several processes
    // would have to meet in the reduction, which a failed process never
    // reaches. A failing flush of one file does not keep the others from
    // theirs.
    const bool finished = writer != nullptr;
    const bool keepRows = finished || parallel::size() == 1;
    int failure = 0;
    for (auto& file : files) {
        file->writer = writer;
        if (keepRows) {
            try {
                file->FlushPending();
            } catch (int code) {
                if (failure == 0) failure = code;
            }
        }
        file.reset();
    }
    files.clear();
    teilmodellklasse::DeleteModule();
    if (failure != 0 && finished) throw failure;
}

}  // namespace fluvor
