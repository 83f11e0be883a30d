// The base of every configurable object: run-wide settings (grid geometry,
// dates, output switches and directories, MPI layout, the shared table of
// named grids), positional access to the control file, the program's fixed
// messages for control-file and file errors, the end date of the run with its
// date key, the model log, running statistics and linear interpolation.
//
// Control-file model: a section is a line whose first word is the section
// name in square brackets; its values follow on the next lines in a fixed
// order, one value (or two) at the start of a line, the rest of the line being
// free text for the reader of the file.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/control_file.h"
#include "framework/grid_table.h"
#include "framework/local_time.h"
#include "framework/memory_handling.h"
#include "framework/model_types.h"

namespace fluvor {

// An object owned through a pointer whose type only its creator knows fully;
// the creator supplies the deleter.
template <typename T>
using OwnedComponent = std::unique_ptr<T, void (*)(T*)>;

class modelobject : public memory_handling {
public:
    // Multipliers of the date key: 31-day months and 372-day years, so the key
    // orders dates but does not count real minutes.
    static constexpr long kMinutesPerYear = 535680;
    static constexpr long kMinutesPerMonth = 44640;
    static constexpr long kMinutesPerDay = 1440;
    static constexpr long kMinutesPerHour = 60;

    // An empty object, filled later by the object it is embedded in.
    modelobject();
    modelobject(DiagWriter* diagWriter, const std::string& controlFileName, bool writeAscii, bool writeDouble,
                bool writeNetcdf, const std::string& initialStateDirectory, const std::string& defaultOutputDirectory,
                std::int64_t* cellsPerProcessIn, std::vector<MPIHaloStrip>* sendStripsIn,
                std::vector<MPIHaloStrip>* receiveStripsIn, int spinUpSwitchIn, HRUList* hruListIn);
    ~modelobject() override = default;

    // Appends "<local time>: text" to "modell_<process>.log" (process 0 only).
    virtual void WriteModelLog(const std::string& text);
    // Stores the last date of the run and its key.
    virtual void SetEndTime(long year, long month, long day, long hour, long minute);
    virtual void SetLogInterval(int hours);
    virtual int GetLogInterval();
    virtual double GetTimeShiftHours();
    // The date of the current step's interval (DateOfStepInterval of the
    // step time and the time shift): every table read by the day of the year
    // or the month takes its day from here, so that the same data stamped at
    // the start or the end of their steps, the last of a day 24 h or 00 h,
    // read the same values.
    StepDate StepIntervalDate() const;
    // The same for the run's first step (the start date).
    StepDate StartIntervalDate() const;

    // Named-grid registry.
    // Index of the entry named name, or 0. The scan stops at the first entry
    // after entry 1 that has no file name, or no grid unless anyState is set.
    virtual int FindGrid(const std::string& gridName, bool anyState);
    // Index of the entry named name among entries 1..999 up to the first one
    // without a name; fatal (33) when absent.
    virtual int GetGridIndex(const std::string& gridName);
    // The same scan as GetGridIndex, 0 when absent: for a grid of another
    // model that may not exist (an entry without a file name before it does
    // not hide it, as it does from FindGrid). With last, the last entry of
    // that name (a model that is off may have registered it before).
    int FindNamedGrid(const std::string& gridName, bool last = false) const;
    // Index of the first of the names present; fatal (33) when none is.
    virtual int GetOneOfThreeGrids(const std::string& a, const std::string& b, const std::string& c);
    virtual int GetOneOfFourGrids(const std::string& a, const std::string& b, const std::string& c,
                                  const std::string& d);

    // Fatal reports: "FATAL: error in control file, <what>; <where>not found!"
    // (17), "FATAL: write error <file> ! (<code>)" (18) and the same for
    // "read error" (19).
    [[noreturn]] virtual void ControlFileError(const std::string& what, const std::string& where);
    [[noreturn]] virtual void WriteError(const std::string& fileName, int code);
    [[noreturn]] virtual void ReadError(const std::string& fileName, int code);

    // Reads one value with a scanf-style format, then the rest of its line into
    // restOfLine. A value that cannot be read is refused by RefuseValue with
    // description and the module. Returns 1.
    virtual int ReadValue(ControlFile& file, std::string_view format, ScanTarget target,
                          const std::string& description, std::string& restOfLine);
    // The same for two values read with one format; returns 2.
    virtual int ReadTwoValues(ControlFile& file, std::string_view format, ScanTarget target1, ScanTarget target2,
                              const std::string& description, std::string& restOfLine);
    // After a read of file that failed: the word standing where it stopped is
    // refused as "FATAL: " + DescribeNoNumber(its place, context) with 17
    // (context: what + where when empty); where none stands (the file ended),
    // ControlFileError(what, where).
    [[noreturn]] void RefuseValue(ControlFile& file, const std::string& what, const std::string& where,
                                  const std::string& context = "");
    // Rewinds controlFile and reads it line by line until the first word of a
    // line equals sectionName; the file then stands at the start of the next
    // line. A section whose header line ends the file counts as missing:
    // returns false, and with failAtEnd reports ControlFileError
    // (sectionName, "(EOF)").
    virtual bool FindSection(const std::string& sectionName, bool failAtEnd);

    // Running statistics of the values above statNodata + 1.
    virtual void ResetStatistics(double nodataValue);
    virtual void AddStatisticsValue(double value, double weight);
    // The base AddStatisticsValue for values[0..count), in order, each with
    // weights[i] (1 without weights): the same sums in one tight loop.
    void AddStatisticsValues(const double* values, const double* weights, int count);
    // Mean -9999 without values; standard deviation -9999 with at most two.
    virtual void GetStatistics(double& count, double& min, double& max, double& sum, double& mean,
                               double& stdDev);

    // Grid and stack files; the bodies are in the grid input/output layer.
    // Reads a stack file (ASCII, binary or netCDF) of the model geometry into a
    // new stack over this process's rows (all rows on process 0 with
    // keepWholeStack); returns its last level L (levels 0..L).
    virtual int ReadStackFile(const std::string& fileName, double***& stack, bool keepWholeStack);
    // Reads a grid file of any format onto the model grid (resampling one of
    // another geometry) over this process's rows, filling no-data holes with
    // fillMode 1 (from a near valid cell when nearestValue is set, else
    // defaultValue) or 2 (defaultValue). With allocate a new grid is made,
    // every cell no-data before the read; otherwise grid must hold the rows.
    virtual void ReadGridFile(const std::string& fileName, double**& grid, int fillMode, bool allocate,
                              bool verbose, double defaultValue, bool nearestValue, bool keepWholeGrid,
                              bool rootOnly, bool withHalo);
    // ReadGridFile on process 0 alone into grid (rows 1..nrows present), no
    // hole filling; holes then tells which cells the file left without a
    // value (row 1 first, ncols cells a row): those holding its own no-data
    // value and those resampling found no value for. They hold the model's
    // no-data value, as a cell may that the file gives that value.
    void ReadWholeGridMarkingHoles(const std::string& fileName, double** grid, std::vector<char>& holes);
    // A state grid from fileName in a new grid of this process's rows
    // firstOwnRow..lastOwnRow (every cell no-data before the read), the rows
    // the model frees it with: a process that reads the whole file keeps
    // only its own.
    double** ReadOwnRowsGrid(const std::string& fileName);
    // A state grid that a run before this one may not have written, into
    // grid (rows firstOwnRow..lastOwnRow at least, no-data outside the
    // cells the model computes): a missing file leaves grid as it is with an
    // INFO line naming what starts afresh (false). A grid of other rows and
    // columns, or one without a value of at least least in a cell that had
    // one, is refused: "FATAL: error reading <file> (<what>): its values do
    // not fit the rows and columns of this run", exit code 71.
    bool ReadStateGridIfWritten(const std::string& fileName, double** grid, double least, const std::string& what,
                                const std::string& missing);
    // Write a stack (levels 0..lastLevel) or a whole grid in the format the
    // switches choose (netCDF, else ASCII, else binary float64 or float32),
    // below DefaultOutputDirectory.
    virtual void WriteStackFile(const std::string& fileName, double*** stack, int lastLevel, bool asciiSwitch,
                                bool doubleSwitch, bool netcdfSwitch);
    virtual void WriteGridFile(const std::string& fileName, double** grid, bool asciiSwitch, bool doubleSwitch,
                               bool netcdfSwitch);
    // As WriteGridFile, after setting the cells of grid outside each row's
    // valid columns to nodata.
    virtual void WriteGridFileMasked(const std::string& fileName, double** grid, bool asciiSwitch,
                                     bool doubleSwitch, bool netcdfSwitch);
    // Output of registered entries, called once per step and entry after
    // computing, by every process together. The ones digit of the write code
    // says when the field itself is written (each step, at the end of a day,
    // month, year or the run) and whether under its plain or a dated name.
    // Writes the stack of entry n (1..1000) when that digit (1 to 5) says so.
    virtual void WriteRegisteredStack(int n);
    // For the grid of entry n (1..1000): also accumulates what the other
    // digits ask for (sums or means over the run, a year, a month or a day;
    // minimum and maximum over the run; sums or means over the vegetation
    // period) and writes each when its interval ends. distributed: the grid
    // is split over the processes. accumulateOnly: accumulate, but write no
    // interval grid and reset nothing.
    virtual void WriteIntervalOutput(int n, bool distributed, bool accumulateOnly);
    // What WriteIntervalOutput and WriteRegisteredStack of the step already
    // made would have written had the run ended with it (the field of write
    // code 3, the plain name of dated fields and stacks, minimum, maximum,
    // sum and mean over the run), after the end date was set to that step;
    // nothing is accumulated. Every process together, for every entry.
    static void WriteRunEndOutputs(GridTable& table);
    // Geo-reference and mask of the foreign rasters (GIF, netCDF) read next.
    void SetInputGridGeoReference(double** mask, double xllcorner, double yllcorner, double cellsizeValue);

    // Fills entry index: names, data, write-code digits, valid rows, and the
    // extra grids the write code asks for. An index outside 1..999 is fatal
    // (12). A grid is registered with stack none and levels 0, a stack with
    // grid none.
    virtual void RegisterGrid(int index, const std::string& fileName, double** grid, double*** stack, long levels,
                              const std::string& gridName, int writeCode, long firstRow, long lastRow);
    // Releases what entry index owns and clears it; the data grid or stack
    // stays with its owner. Indices outside 0..1000 are ignored.
    virtual void FreeGrid(int index);

    // Linear interpolation through (x0, y0) and (x1, y1); y0 when x1 == x0.
    virtual double Interpolate(double x0, double y0, double x1, double y1, double x);
    virtual void SetInitialised(int value);
    // Reports "DEBUG: deleting module <name>", closes a control file left
    // open and releases the name, path, scratch texts and netCDF objects.
    // Overrides release their own data first and call it last.
    virtual void DeleteModule();

    // Sub-basin codes of the output list (entry 0 = count); shared.
    int outputListCount = 0;
    int* outputListCodes = nullptr;
    // Minutes from the hour of the meteorological data to the end of the step.
    double minToIntEnd = 0;
    double timeShiftHours = 0;
    // Days per month, index 1..12 (February always 28).
    std::array<int, 13> monthLength{};
    // Work texts for control-file lines.
    std::string scratch1;
    std::string scratch2;
    std::string controlFilePath;
    ControlFile controlFile;
    double statCount = 0;
    double statMin = 0;
    double statMax = 0;
    double statSum = 0;
    double statSumSq = 0;
    double statNodata = 0;
    int ncols = 0;
    int nrows = 0;
    int firstOwnRow = 0;
    int lastOwnRow = 0;
    double xll = 0;
    double yll = 0;
    double cellsize = 0;
    double nodata = 0;
    double** relCellArea = nullptr;
    // Geo-reference of foreign rasters (GIF, netCDF) and the mapping of GIF
    // values v to f1 exp(x1 v) up to the threshold and f2 exp(x2 v) above it.
    double foreignXll = 0;
    double foreignYll = 0;
    double foreignCellsize = 0;
    double** foreignMask = nullptr;
    double gifF1 = 0;
    double gifX1 = 0;
    int gifThreshold = 0;
    double gifF2 = 0;
    double gifX2 = 0;
    // Header of the last binary grid read or written: value k at index k - 1.
    std::array<double, 12> gridFileHeader{};
    ZoneSum* zoneRecords = nullptr;
    int* zoneIndex = nullptr;
    RowColumnRange* rowColumnRange = nullptr;
    int zoneCount = 0;
    int maxZoneCode = 0;
    long stepMinute = 0, stepHour = 0, stepDay = 0, stepMonth = 0, stepYear = 0;
    long startMinute = 0, startHour = 0, startDay = 0, startMonth = 0, startYear = 0;
    long endMinute = 0, endHour = 0, endDay = 0, endMonth = 0, endYear = 0;
    long minutesPerYear = 0, minutesPerMonth = 0, minutesPerDay = 0, minutesPerHour = 0, minutesPerMinute = 0;
    long dateKey = 0;
    MultiLayerLanduseEntry* multiLayerLanduseTable = nullptr;
    LanduseTableEntry* landuseTable = nullptr;
    SoilTableEntry* soilTable = nullptr;
    IrrigationTableEntry* irrigationTable = nullptr;
    bool WriteAsciiGrids = false;
    bool WriteDoubleGrids = false;
    bool WriteNetcdfGrids = false;
    std::string DefaultOutputDirectory;
    std::string InitialStateDirectory;
    int timeStep = 0;
    // The length of the run's steps (minutes) where this object's timeStep
    // need not be it (the configuration's and the meteorological inputs' are
    // 0 without "timestep" in [output_interval]); 0 while timeStep stands for
    // it. The interval output ends days by it.
    int runStepMinutes = 0;
    GridTable* gridTable = nullptr;
    // Binds the process-owner grid "MPIRegions" and the strip table
    // "MPIHelper" where they are registered and not bound yet.
    void BindMpiGrids();
    double** mpiRegions = nullptr;
    double** mpiStripTable = nullptr;
    int processNumber = 0;
    int processCount = 0;
    std::int64_t* cellsPerProcess = nullptr;
    std::vector<MPIHaloStrip>* sendStrips = nullptr;
    std::vector<MPIHaloStrip>* receiveStrips = nullptr;
    int spinUpSwitch = 0;
    HRUList* hruList = nullptr;
    double** hruGrid = nullptr;
    double** masterHruGrid = nullptr;
    int logInterval = 0;
    // Created by the grid input/output layer, which alone knows their types.
    OwnedComponent<NetcdfGridWriter> netcdfWriter{nullptr, nullptr};
    OwnedComponent<NetcdfGridReader> netcdfReader{nullptr, nullptr};

private:
    int FirstPresentGrid(std::initializer_list<const std::string*> names);
    [[noreturn]] void ReportMissingGrids(std::initializer_list<const std::string*> names);

    // Set by ResetStatistics: the next value counted is the first one.
    bool statFirstPending = true;
};

}  // namespace fluvor
