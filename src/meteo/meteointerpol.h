// One meteorological input (temperature, precipitation, ...): its section, its
// station, grid-list or regression file, the record of every time step and the
// grid interpolated from it, registered under the variable's name for the
// models that consume it. The first input is the clock of the run: the time
// loop takes the date of every step from it and ends when every input has
// reached the end of its data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/model_object.h"
#include "framework/module_context.h"
#include "framework/record_sequence.h"
#include "framework/thread_share.h"
#include "framework/zone_sum.h"
#include "meteo/station_kernels.h"

namespace fluvor {

struct StatisticsRegistryEntry;
class zonalstatistic;
class TSplines;

class meteointerpol : public modelobject {
public:
    // A record date; a field not read yet holds -N - 1 (N the validity bound of
    // the section).
    using Date = CalendarDate;

    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own). gridIndex is the
    // free grid-table entry the application chose for the result grid.
    meteointerpol(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                  int statisticsCapacity, const std::string& variableName, int gridIndex);
    ~meteointerpol() override;

    // Writes "DEBUG: deleting interpolator for <name>", releases the input.
    void DeleteModule() override;
    virtual void SetWarningsEnabled(int enabled);
    // For an input given only where it applies (irrigation amounts): a cell
    // that no station value reaches takes 0 instead of ending the run.
    void SetCellsWithoutValueTakeZero() { cellsWithoutValueTakeZero = true; }
    // Shift between the hour stamp of the data and the end of the step, hours.
    virtual void SetTimeShiftHours(double hours);
    // The date of the current record: the record the step interpolates.
    virtual void GetCurrentDate(long& minute, long& hour, long& day, long& month, long& year);
    virtual void InterpolateStep(long minute, long hour, long day, long month, long year);
    // The rows of this process cut among the threads of the step's cell loop
    // for the current record.
    RowShares CellShare() const;
    // Moves every input file to its next record; sets the end of data at the
    // end of the files or when the record reaches the end date of the run.
    virtual void ReadNextRecord();
    virtual bool IsEndOfData();
    // Minutes from each record to the next: the model's time step. 0 where
    // it is not known; the records then only have to go forward in time.
    void SetRecordStep(int minutes) { recordStep = runStepMinutes = minutes; }
    // What follows the current record, asked before the step of the record
    // is computed: a record within the run (Follows), or none, at the end of
    // the run (RunEnds: the next step would lie after the end date) or before
    // it (RunsOut: the input has no data for the next step; a WARNING names
    // the input and its last record). Reads ahead without taking a record.
    using Continuation = fluvor::Continuation;
    virtual Continuation LookAhead();
    // Makes the current record the last one: the next ReadNextRecord ends the
    // data without reading.
    virtual void SetDateToCurrentRecord();
    virtual void FlushStatistics();
    // Back to the record of the start date (read again by the next
    // ReadNextRecord); clears the end of data.
    virtual void RewindInput();
    // Fits the elevation regression to the values of station set set + 1
    // (methods 10 and 11, each step before the interpolation).
    virtual void ComputeElevationRegression(int set);
    virtual void WriteResultGrid();

    // The regression value at a cell of coordinates x, y and elevation z.
    double EvaluateRegression(double x, double y, double z) const;
    static double Determinant3(const double* r1, const double* r2, const double* r3);
    // Break elevations, intercepts a[0..3] and slopes b[0..3] of the
    // regression; -N - 1 for methods without one.
    void GetRegressionParameters(int index, double& h1, double& h2, double* a, double* b) const;
    // Replaces intercepts, slopes and the upper break elevation; the trend
    // plane keeps its trend.
    void SetRegressionParameters(int index, const double* a, const double* b, double h2);
    // Methods 5 and 6 and the grids take the value at a point from the
    // point's cell (its look-up stations, elevation or result), which only
    // the process holding that cell has: true there, with the value before
    // scaling, limits and scenario change. A cell of the model domain is held
    // by its owner; a cell outside the domain, in the domain's rows, by
    // process 0, which keeps the elevation model whole (such a cell has no
    // look-up stations and no result). No process holds a cell of the other
    // rows: there every process takes the same inverse distances. A point
    // whose x or y is the grids' no-data value has no coordinates and lies in
    // no cell. z, the point's elevation, stands in for an elevation model
    // without a value at the cell.
    bool HeldCellValueAtPoint(double x, double y, double z, double& value) const;
    // Whether the value at a point is taken from the point's cell.
    bool ValueAtPointReadsCell() const;
    // The value of the input at the point (x, y) of elevation z, as the
    // interpolation of the current record gives it. A point without
    // coordinates stands at the mean position of the stations (of the
    // scenario records for its change); a regression takes it at z alone.
    // cellValue is what HeldCellValueAtPoint gave on the process holding the
    // point's cell, null when no process holds it or the method does not
    // read it.
    double GetValueAtPoint(double x, double y, double z, const double* cellValue);
    // The last record with a value of every input file, which a record
    // without one repeats: part of the state a run hands to the next, in a
    // section "[meteo_last_record <name>]" of the storage content file.
    // Writing appends the section (the input may already be released).
    // Reading, at the start, takes what the file holds (a file without the
    // section: an INFO line, and nothing is repeated before a record with a
    // value comes) and lets a start record without a value repeat it, on
    // the stations it can be matched to by name (a line says how when the
    // station files differ); a changed network never refuses the run.
    void WriteLastRecords(const std::string& storageFileName);
    void ReadLastRecords(const std::string& storageFileName);

    // Station values of the current record (set 0 or 1), 1..n.
    int StationCount(int set = 0) const;
    double* StationValues(int set = 0);
    const double* StationAltitudes(int set = 0) const;
    const double* StationX(int set = 0) const;
    const double* StationY(int set = 0) const;
    double ValidityBound() const { return validityBound; }
    // After the values of a record changed: whether all valid values are
    // equal (or none is valid).
    void RefreshCommonValue(int set);

    // Interpolation method of the section, 1..12.
    int interpolationMethod = 0;
    int warningsEnabled = 0;
    bool cellsWithoutValueTakeZero = false;
    int resultGridIndex = 0;
    // The interpolated field (rows of this process; all rows on process 0 for
    // the grid list).
    double** result = nullptr;

private:
    // Ends the set-up when a cell of the domain has no scaling factor.
    void CheckScalingGrid() const;
    struct StationFile;
    struct RegressionFile;
    struct GridList;
    struct Mesh;
    // The elevation regression: below h1 segment 1, up to h2 segment 2, above
    // segment 3; a trend plane c0 + cx x + cy y of the residuals. Valid when
    // a[1] >= -N, the plane when c0 >= -N.
    struct Regression {
        double h1 = 0, h2 = 0;
        double a[4] = {0, 0, 0, 0};
        double b[4] = {0, 0, 0, 0};
        double c0 = 0, cx = 0, cy = 0;
    };
    void TakeRegressionParameters(const double* parameters);

    void Construct(const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity,
                   const std::string& variableName);
    // The section of the input.
    void ReadSection();
    void ReadStationLine(int index);
    void ReadMethodParameterLine();
    void ReadValidityBound();
    void ReadScenarios();
    void LoadScenarioGrid(long month);
    void ReleaseScenarioGrid();
    // Releases the grids of the input and their entries (also after a failed
    // construction).
    void ReleaseGrids();

    // Station files (methods 1, 3 to 8, 10 to 12).
    void ReadStationHeader(StationFile& file);
    void SeekStationStart(StationFile& file);
    void FillStationBlock(StationFile& file);
    void WarnUnreadableValues(const StationFile& file, int count) const;
    void TakeStationRecord(StationFile& file);
    void CompareStations() const;
    void CheckStationDates() const;
    // A record date outside the calendar ends the run with code 49, naming
    // the file and the line (or binary record) where it stands.
    void RefuseRecordDate(const std::string& fileName, const std::string& place, long line, const Date& date) const;
    // The grid name of a grid list's line (the word after the date and the
    // additional columns); a line without one (an empty or blank cell of a
    // table) ends the run with code 49, naming the list, the line and the
    // cell's column.
    std::string GridNameOfLine(const std::string& line, long lineNumber, std::size_t offset,
                               std::size_t length) const;
    // A record dated after the end of the run: the model clock never reaches
    // it, so it ends the input's data, with a WARNING that names it.
    bool EndsBeyondRun(const std::string& fileName, const std::string& place, long line, const Date& date);
    void WarnBeyondRun(const std::string& fileName, const std::string& place, long line, const Date& date) const;
    // A record whose date is not the previous record's plus the time step (a
    // gap, a repeated or swapped record, records of another step) ends the
    // run with code 52, naming the file, the line and both dates.
    void RefuseOutOfStep(const std::string& fileName, const std::string& place, long line, const Date& previous,
                         const Date& date) const;
    // The date of the record the next take would make current, without
    // taking it; none at the end of the data.
    struct Peek {
        bool found = false;
        Date date;
        long line = 0;
    };
    Peek PeekStationRecord(StationFile& file);
    Peek PeekRegressionRecord();
    Peek PeekGridListLine();
    // Regression file (methods 2 and 3).
    void SeekRegressionStart();
    void FillRegressionBlock();
    void TakeRegressionRecord();
    // Grid list (method 9).
    void SeekGridListStart();
    void ReadGridListLine();

    // Result grid, statistics and the grids the interpolation reads.
    void CreateResultGrid();
    void CreateStatistics(StatisticsRegistryEntry* registry, int capacity);
    std::string Caption() const;
    void BindInputGrids();

    // Anisotropy and the station lattice of the mesh methods.
    void DetectMeshOrientation();
    void MakeRotatedCoordinateGrids();
    void PrepareAnisotropy();
    void ComputeMeanStationDistances();
    void ChooseLookUpStations();
    int FindStationInRectangle(double x, double y, double dx1, double dx2, double dy1, double dy2) const;
    // Spline methods: the stations sorted into the columns of a lattice, and
    // per step the splines of a station set into a grid.
    void BuildStationMesh();
    void EvaluateSplines(int set, double** out);

    // The per-step work.
    void CheckStepDate(long minute, long hour, long day, long month, long year) const;
    void WriteProgressLine(long minute, long hour, long day, long month, long year);
    void PrepareScenarios();
    void ReadStepGrid();
    void InterpolateCells();
    // Whether the cell lies in the zone grid and on this process: a cell of
    // the model area the step must give a value.
    bool OwnsCell(int row, int col) const;
    // Whether the cell's coordinates lie in the box of the station-file line.
    bool InBox(int row, int col) const;
    // The value of one inside cell; false when the cell keeps its value.
    bool CellValue(int row, int col, double x, double y, double& value) const;
    // Scaling, limits, scenario change and scaling grid of a cell's value.
    double PostProcess(int row, int col, double value) const;
    // Scaling, limits and scenario change (change: that of the cell or point).
    double ScaleLimitAndChange(double value, double change) const;
    double GetScenarioChange(int row, int col, double x, double y) const;
    // The change that leaves a value as it is: 0 added, or a factor of 1.
    double NoScenarioChange() const;
    double InverseDistanceAt(int set, double x, double y) const;
    // The inverse distances' settings in the frame the stations lie in.
    InverseDistanceSettings FrameSettings() const;
    // Whether a valid station of set 1 lies within the maximum distance of
    // the point (x, y) of that frame.
    bool StationWeighs(double x, double y) const;
    // A record taken: when it has a value it becomes the one a record
    // without a value repeats, otherwise the last one with a value (if any)
    // takes its place, raw as read (the precipitation correction and the
    // interpolation then work on it as on the record itself). k counts the
    // station files from 0.
    void KeepOrRepeatStationRecord(std::size_t k);
    // A relative humidity is a fraction of saturation: the first record
    // taken with a station value above 1 (after the scaling factor), as a
    // file in per cent holds them, is named with a WARNING, once per input.
    void WarnHumidityAboveOne(const StationFile& file);
    bool humidityAboveOneNamed = false;
    void KeepOrRepeatRegressionRecord();
    // Marks the regression of a record (parameters 1 to 11) missing when any
    // of its intercepts is, and its trend plane when its constant is.
    void MarkMissingRegression(double* p) const;
    bool HasStationValue(const std::vector<double>& values, int count) const;
    // The point in the frame the station methods interpolate in, and its cell
    // (the nearest one of the grid for a point outside it).
    void PointInFrame(double x, double y, double& xr, double& yr) const;
    void CellOfPoint(double x, double y, int& row, int& col) const;
    bool HoldsCell(int row, int col) const;
    // First and last row of the model domain (on the other processes than 0
    // their own rows).
    void FindDomainRows();
    double InterpolateBilinear(int set, int row, int col, double x, double y) const;
    // Method 5 at a cell, or method 6: the intercept plus the gradient times
    // the elevation z.
    double BilinearAtCell(int row, int col, double x, double y, double z) const;
    // Neither x nor y is the grids' no-data value.
    bool HasCoordinates(double x, double y) const;
    double MethodTwelve(double x, double y, double z) const;
    void WarnNoStation(double x, double y, const char* prefix) const;
    // Ends the run when a cell of the step, on any process, holds no valid
    // value: no model may take the missing-value marker for an amount.
    void RequireValueInEveryCell(long minute, long hour, long day, long month, long year);
    long CountCellsWithoutValue() const;
    // Ends the run when a cell of the step, on any process, holds a value
    // the input's quantity cannot take and the models' formulas cannot
    // compute with: an air temperature below absolute zero or above 100
    // deg C, a relative humidity (a fraction) below 0 or above 100. Named by
    // the first such cell in row order, whatever the number of processes.
    void RequirePhysicalValues(long minute, long hour, long day, long month, long year);
    void AddStepToStatistics(long minute, long hour, long day, long month, long year);

    StationSet Stations(int set, bool rotated) const;
    bool IsStationMethod() const;
    bool IsRegressionMethod() const;
    // The start date of the run.
    Date StartDate() const;
    static std::int64_t Key(const Date& date);
    // The key of the input's end date (the run's, until SetDateToCurrentRecord).
    std::int64_t EndKey() const;
    // The value that marks a missing value or a date not yet read: -N - 1.
    std::int64_t Unread() const;
    double Missing() const { return -validityBound - 1; }
    // A value the section accepts (not below -N); any other marks a value
    // that is missing. Beyond 2^53 (or infinite) -N - 1 is -N itself: the
    // marker stays missing all the same.
    bool IsValid(double value) const { return value >= -validityBound && value != Missing(); }

    // Validity bound N of the section: values outside -N..N are missing.
    double validityBound = 0;
    std::string resultGridName;
    int resultWriteCode = 0;
    std::string statisticsFileName;
    int statisticsWriteCode = 0;
    double scalingFactor = 1;
    InverseDistanceSettings idw;
    double idwFraction = 0;
    // The maximum distance as the section gives it.
    double maxDistanceRead = 0;
    double anisotropySlope = 0;
    double anisotropyRatio = 1;
    double lowerLimit = 0, lowerReplacement = 0, upperLimit = 0, upperReplacement = 0;
    // Settings of the regressions computed from the stations (methods 10, 11).
    double lowerInversion = 0, upperInversion = 0, regressionTolerance = 0, clusterRange = 0;
    double upperRegressionLapseRate = -9999;
    int regressionOverlap = 0;
    // Method 12.
    LapseRates lapseRates;
    // Where a point without coordinates stands: the mean position of the
    // stations of set 1, and that of the scenario records.
    double meanStationX = 0, meanStationY = 0;
    double meanRecordX = 0, meanRecordY = 0;
    void PlacePointsWithoutCoordinates();
    // Cells whose coordinates lie outside the box get no value. Without a
    // bound on the station-file line the box is open on that side: cell sizes
    // of their own carry the summed coordinates beyond the grid's extent.
    double boxXmin = 0, boxXmax = 0, boxYmin = 0, boxYmax = 0;

    // Scenarios: per month a grid (methods 5, 6) or a table of records with
    // x, y, the twelve monthly values and the value of the day.
    int scenarioUse = 0;
    int scenarioMethod = 0;
    std::vector<std::string> scenarioGridNames;
    std::vector<std::array<double, 16>> scenarioTable;
    long scenarioMonth = 0;
    // Rows 1..nrows on every process, and which of its cells the file left
    // without a value (row 1 first, ncols a row): there is no change there.
    double** scenarioGrid = nullptr;
    std::vector<char> scenarioHoles;
    int scenarioGridIndex = 0;

    std::vector<std::unique_ptr<StationFile>> stationFiles;
    std::unique_ptr<RegressionFile> regression;
    std::unique_ptr<GridList> gridList;
    std::unique_ptr<Mesh> mesh;
    Regression elevationRegression;
    // Station of every lattice node [row][column], and the splines over them.
    std::vector<std::vector<int>> meshStations;
    std::unique_ptr<TSplines> splines;
    // Method 8: the interpolated gradients (this process's rows).
    double** gradientGrid = nullptr;

    // Grids read by the interpolation.
    double** zoneGrid = nullptr;
    double** elevation = nullptr;
    // Cell coordinates, and the coordinates in the frame of the anisotropy or
    // the station lattice.
    double** coordX = nullptr;
    double** coordY = nullptr;
    double** interpX = nullptr;
    double** interpY = nullptr;
    double** scalingGrid = nullptr;
    bool responseUnits = false;
    int rotatedXIndex = -1;
    int rotatedYIndex = -1;
    double** rotatedX = nullptr;
    double** rotatedY = nullptr;
    int resultFirstRow = 0;
    int resultLastRow = 0;
    int domainFirstRow = 0;
    int domainLastRow = -1;

    std::vector<ZoneSum> statisticsZones;
    std::unique_ptr<zonalstatistic> statistics;

    // The start date of the run.
    Date runStart;
    // The record the current step interpolates.
    Date current;
    bool endOfData = false;
    int recordStep = 0;
    // Set by RewindInput: the next take reads the start record again, which
    // follows no record.
    bool rewound = false;
    // The last record with a value of every input file: station values
    // (per station file, 1..n; empty before one came), regression parameters
    // (1..11) and the grid the list named last.
    struct RecordValues {
        std::vector<std::vector<double>> stations;
        std::vector<double> regression;
        std::string gridName;
    };
    // Kept when the input is released: the state is written after.
    struct LastRecords {
        // The input's name, which names the section.
        std::string input;
        // Stations of each station file (none for the grid list), and their
        // names (1..n; empty when the file names none, and then why not).
        std::vector<int> stationCounts;
        std::vector<std::vector<std::string>> stationNames;
        // Up to the record last taken: what a record without a value repeats.
        RecordValues taken;
        // Up to the record of the last step interpolated: the state's. The
        // record taken for the next step is not, until that step is
        // computed: a run that ends with the step before (stopped while it
        // waits for a coupled partner) hands on the record of its last step.
        RecordValues computed;
        std::vector<std::string> stationNamesMissing;
    };
    LastRecords lastRecords;
};

}  // namespace fluvor
