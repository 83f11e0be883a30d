// The configuration of one model run. The application creates it before any
// process model and calls ReadConfiguration until it reports done; each call
// performs one step of a fixed sequence: preprocessing of the control file,
// the general sections, the grid sections, the model time, the parameter
// tables, the reference grid header, the zone grid and the elevation model,
// the MPI decomposition, the zone ranking, the standard and variable grids,
// the derived grids, the land-use layers and code checks, and the coupling
// settings. The results then reach every model through GetModelSettings and
// ModuleContext. Every MPI process runs the same sequence in lockstep.
#pragma once

#include <string>
#include <vector>

#include "config/control_file_preprocessor.h"
#include "config/model_settings.h"
#include "framework/model_object.h"
#include "framework/row_column_range.h"
#include "framework/zone_ranking.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class defaultini : public modelobject {
public:
    // The step after the last one: closes the control file and reports done.
    static constexpr int kFinalStep = 23;

    // errorCode is 0 on success; an int thrown inside becomes the error code,
    // any other exception 103. soilModelVariant: 1 TOPMODEL approach, 2
    // Richards equation.
    defaultini(int& errorCode, DiagWriter* writer, const std::string& controlFile,
               StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity, int soilModelVariant,
               GridTable* gridTable);
    ~defaultini() override = default;

    // Performs the step readingStep names and advances it; after the last one
    // closes the control file, sets initialised and done. Throws the int codes
    // of the step.
    virtual void ReadConfiguration(char& done);
    // Hands the settings over; the name of the preprocessed file is released
    // here. Returns 0.
    virtual int GetModelSettings(ModelSettings& settings);
    void DeleteModule() override;

    // Writes controlFile + ".intern" and returns its name in internName.
    virtual void CompileSymbols(const std::string& controlFile, std::string& internName);
    // Reads [output_interval], [output_list], [coordinates], [meteo_data_count]
    // and [meteo_names] from path.
    virtual void ReadGeneralSections(const std::string& path);
    virtual std::string& SubstituteSymbols(std::string& text, long lineNumber, const SymbolTable& symbols);
    // Parameter tables of the land-use and soil subsystem. Until that
    // subsystem exists, only empty tables (count or switch 0) are accepted.
    virtual void ReadMultiLayerLanduseTable(int variant);
    virtual void ReadLanduseTable(int variant);
    virtual void ReadSoilTable(int variant);
    // Evaluates the land-use table on the step's date and refreshes the
    // land-use parameter grids; stepMinutes is the interval of the
    // evapotranspiration model (1440 when it is off). Once per step.
    virtual void UpdateLanduseParameterGrids(long minute, long hour, long day, long month, long year,
                                             int stepMinutes);
    // First value of [radiation_correction] (required).
    virtual void ReadRadiationCorrectionSwitch();
    // [model_time], legacy or keyed form, then completion of the dates.
    virtual void ReadModelTime();
    virtual void ReadGridSections();
    virtual void ReadIrrigationTable();
    // Geometry of the zone grid's file (process 0).
    virtual void ReadReferenceGridHeader(int& ncolsOut, int& nrowsOut, double& xllOut, double& yllOut,
                                         double& cellsizeOut, double& nodataOut);
    // Zone list, zone-index table and valid column ranges of the zone grid
    // (entry 1, all rows on process 0), distributed to every process.
    virtual void RankZones(GridTable* table, double** relCellAreaGrid, int ncolsIn, int nrowsIn, double nodataIn);

    // Reading state.
    int readingStep = 0;
    int soilModelVariant = 0;
    std::string internName;
    StatisticsRegistryEntry* statisticsRegistry = nullptr;
    int statisticsCapacity = 0;

    // General settings.
    int outputControl = 0;
    int warningSwitch = 0;
    int thirdOutputSwitch = 0;
    int meteoCount = 0;
    std::vector<std::string> meteoNames;  // entries 1..meteoCount
    double latitude = 0;
    double longitude = 0;
    double referenceMeridian = 0;
    double localTimeShift = 0;
    std::vector<int> outputList;  // entry 0 is 0, codes from 1

    // Grids.
    int standardGridCount = 0;
    double** zoneGrid = nullptr;
    double** elevationModel = nullptr;
    double** relCellAreaGrid = nullptr;
    double maxElevation = 0;
    int radiationCorrectionSwitch = 0;
    bool irrigationOn = false;
    // Entries of the parameter tables read so far (the tables themselves come
    // with their subsystem); -1 for a multilayer table that is absent.
    int multiLayerLanduseCount = -1;
    int landuseCount = 0;
    int soilCount = 0;

    // Zones of the run.
    ZoneRanking zones;
    std::vector<RowColumnRange> columnRanges;

private:
    void PreprocessAndReadGeneralSections();
    void OpenControlFileAndReadGridSections();
    void ReadModelTimeStep();
    void ReadLanduseTables();
    void ReadSoilTableStep();
    void ReadIrrigationAndRadiation();
    void ReadReferenceGrids();
    void RankZonesStep();
    void LoadStandardGridsStep();
    void KeepRelCellArea();
    void MakeCellSizeGridsStep();
    void MakeCoordinateGridsStep();
    void MaxElevationStep();
    void LanduseLayersStep();
    void LanduseParameterGridsStep();
    void IrrigationCodesStep();
    void SoilCodesStep();
    void TopmodelSoilGridsStep();
    void SlopeAndAspectStep();
    void IceFirnStep();
    void RegionWeightsStep();
    void NoAction();
    void CouplingStep();
    void CloseControlFile();

    // Reads the zone grid and the elevation model whole on process 0.
    void LoadReferenceGrid(int index);
    // Reads one integer from the current position with the control-file
    // error of the general sections on failure; the rest of the line stays.
    void ReadCount(const char* description, int& value);
    // Reads the keyed lines of [output_interval].
    void ReadOutputKeys();
};

}  // namespace fluvor
