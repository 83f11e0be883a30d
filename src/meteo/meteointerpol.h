// One meteorological input (temperature, precipitation, ...): its section, its
// station, grid-list or regression file, and the record of every time step. The
// first input is the clock of the run: the time loop takes the date of every
// step from it and ends when every input has reached the end of its data.
//
// This build reads the dates of the input and steps, ends and rewinds exactly
// as the interpolating model will, but interpolates nothing: it registers no
// result grid, and an input whose section asks for its result grid or its
// statistics to be written is refused at construction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/model_object.h"
#include "framework/module_context.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class meteointerpol : public modelobject {
public:
    // A record date; a field not read yet holds -N - 1 (N the validity bound of
    // the section).
    struct Date {
        std::int64_t year = 0;
        std::int64_t month = 0;
        std::int64_t day = 0;
        std::int64_t hour = 0;
        std::int64_t minute = 0;
        bool operator==(const Date&) const = default;
    };

    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own). gridIndex is the
    // free grid-table entry the application chose for the result grid.
    meteointerpol(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                  int statisticsCapacity, const std::string& variableName, int gridIndex);
    ~meteointerpol() override;

    // Writes "DEBUG: deleting interpolator for <name>", releases the input.
    void DeleteModule() override;
    virtual void SetWarningsEnabled(int enabled);
    // Shift between the hour stamp of the data and the end of the step, hours.
    virtual void SetTimeShiftHours(double hours);
    // The date of the current record: the record the step interpolates.
    virtual void GetCurrentDate(long& minute, long& hour, long& day, long& month, long& year);
    virtual void InterpolateStep(long minute, long hour, long day, long month, long year);
    // Moves every input file to its next record; sets the end of data at the
    // end of the files or when the record reaches the end date of the run.
    virtual void ReadNextRecord();
    virtual bool IsEndOfData();
    // Makes the current record the last one: the next ReadNextRecord ends the
    // data without reading.
    virtual void SetDateToCurrentRecord();
    virtual void FlushStatistics();
    // Back to the record of the start date (read again by the next
    // ReadNextRecord); clears the end of data.
    virtual void RewindInput();
    virtual void ComputeElevationRegression(int mode);
    virtual void WriteResultGrid();

    // Interpolation method of the section, 1..12.
    int interpolationMethod = 0;
    int warningsEnabled = 0;
    int resultGridIndex = 0;

private:
    struct StationFile;
    struct RegressionFile;
    struct GridList;

    // The section of the input, read as the interpolating model reads it.
    void ReadSection();
    void ReadMethodParameterLine();
    void ReadScenarios();
    // An input whose result grid or statistics the section asks for cannot be
    // served yet.
    void RefuseRequestedOutputs() const;
    void CheckAnisotropy() const;

    // Station files (methods 1, 3 to 8, 10 to 12).
    void ReadStationHeader(StationFile& file);
    void SeekStationStart(StationFile& file);
    void FillStationBlock(StationFile& file);
    void TakeStationRecord(StationFile& file);
    void CompareStations() const;
    void CheckStationDates() const;
    // Regression file (methods 2 and 3).
    void SeekRegressionStart();
    void FillRegressionBlock();
    void TakeRegressionRecord();
    // Grid list (method 9).
    void SeekGridListStart();
    void ReadGridListLine();

    bool IsStationMethod() const;
    bool IsRegressionMethod() const;
    // The start date of the run.
    Date StartDate() const;
    static std::int64_t Key(const Date& date);
    // The key of the input's end date (the run's, until SetDateToCurrentRecord).
    std::int64_t EndKey() const;
    // The value that marks a missing value or a date not yet read: -N - 1.
    std::int64_t Unread() const;

    // Validity bound N of the section: values outside -N..N are missing.
    double validityBound = 0;
    std::string resultGridName;
    int resultWriteCode = 0;
    std::string statisticsFileName;
    int statisticsWriteCode = 0;
    double anisotropySlope = 0;
    double anisotropyRatio = 1;

    std::vector<std::unique_ptr<StationFile>> stationFiles;
    std::unique_ptr<RegressionFile> regression;
    std::unique_ptr<GridList> gridList;

    // The start date of the run.
    Date runStart;
    // The record the current step interpolates.
    Date current;
    bool endOfData = false;
};

}  // namespace fluvor
