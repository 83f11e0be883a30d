// The regional superposition: new grids, the entities, built every step as
// sums of registered grids (for instance scenarios of the interpolated
// meteorological inputs) whose weights depend on the region of the cell.
// Cells near a region border blend the weights of up to three regions by the
// region levels of the configuration ("regression_regions", ...,
// "regression_weights3"). Every entity registers its result under its own
// name, writes it by its write code and keeps zone statistics of it.
//
// The section holds, after the switch and the interval, a line with
// "NumberOfEntities = n;" and then n blocks, each a name and settings in
// braces:
//
//   precip_total {
//     entityinputgrid = precip_a ; regions = 1 2 3 ; weights = 0.8 1.0 1.2 ;
//     entityinputgrid = precip_b ; regions = 1 2 3 ; weights = 0.2 0.0 -0.2 ;
//     outputgrid = precip_total.grd ; writecode = 1 ; outputtable = precip_total.txt ; statcode = 1001 ;
//   }
//
// Each key is searched after the previous one, so the keys stand in this
// order. The region list names every region of the region grid in ascending
// rank; the weight of the region of rank r is the r-th weight.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/model_statistic.h"
#include "framework/module_context.h"
#include "framework/teilmodellklasse.h"

namespace fluvor {

struct StatisticsRegistryEntry;
class RegionalSuperposition;
class EntityKeyReader;

// One "entityinputgrid" of an entity: a registered grid and its weight per
// region rank (rank r at index r - 1).
struct SuperpositionInput {
    std::string gridName;
    int gridIndex = 0;
    double** grid = nullptr;
    std::vector<int> regionCodes;
    std::vector<double> weights;
};

class cSuperposition {
public:
    // Reads one entity block (its name, then the settings in braces) and
    // registers its output grid; throws the code of a failure after its FATAL
    // entry, having released what it made.
    cSuperposition(RegionalSuperposition& owner, const std::string& entityText);
    // Frees the output grid's memory if Release did not (the grid table may
    // be gone by now).
    virtual ~cSuperposition();
    cSuperposition(const cSuperposition&) = delete;
    cSuperposition& operator=(const cSuperposition&) = delete;

    virtual void WriteOutputs();
    virtual void FlushStatistics();
    virtual void Superpose(long minute, long hour, long day, long month, long year);
    // Frees the output grid and its grid-table entry and ends the statistics.
    virtual void Release();

    const std::string& Name() const { return entityName; }
    const std::vector<SuperpositionInput>& Inputs() const { return inputs; }
    int OutputIndex() const { return outputIndex; }
    double** OutputGrid() const { return output; }
    const std::string& OutputFileName() const { return outputFileName; }
    int WriteCode() const { return writeCode; }
    const std::string& TableFileName() const { return tableFileName; }
    int StatisticsCode() const { return statisticsCode; }
    const zonalstatistic* Statistics() const { return statistics.writer.get(); }

private:
    void ReadInputs(EntityKeyReader& keys);
    void ReadRegions(const std::string& value, SuperpositionInput& input);
    void ReadWeights(const std::string& value, SuperpositionInput& input);
    void RegisterOutput();
    void FreeOutput();

    RegionalSuperposition& owner;
    std::string entityText;
    std::string entityName;
    long year = 0, month = 0, day = 0, hour = 0, minute = 0;
    std::vector<SuperpositionInput> inputs;
    // The grids and weights of the inputs side by side, for the cell loop.
    std::vector<double**> inputGrids;
    std::vector<const double*> inputWeights;
    std::string outputFileName;
    int writeCode = 0;
    std::string tableFileName;
    int statisticsCode = 0;
    double** output = nullptr;
    int outputIndex = 0;
    ModelStatistic statistics;
    // Set once the entity warned of cells whose region has no rank.
    bool unrankedWarned = false;
};

class RegionalSuperposition : public teilmodellklasse {
public:
    // The region table of the configuration: the number of regions, the largest
    // region code and the rank of every code 0..maxRegionCode (may be none).
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown.
    RegionalSuperposition(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                          int statisticsCapacity, const std::string& sectionName, int regionCount, int maxRegionCode,
                          const int* regionRank);
    ~RegionalSuperposition() override;

    virtual void WriteOutputs();
    virtual void FlushStatistics();
    virtual void SuperposeStep(long minute, long hour, long day, long month, long year);
    // The model keeps no tracer grids.
    virtual void DeleteTracerGrids();
    void DeleteModule() override;

    // The rank (1..regionCount) of a region code; 0 for a code that is no
    // region of the region grid.
    int RankOf(long code) const {
        return regionRank != nullptr && code >= 0 && code <= maxRegionCode ? regionRank[code] : 0;
    }
    const std::vector<std::unique_ptr<cSuperposition>>& Entities() const { return entities; }

    int regionCount = 0;
    int maxRegionCode = 0;
    const int* regionRank = nullptr;
    // Region and weight grids of levels 1 to 3 (index 0 to 2); bound for the
    // levels the number of regions has.
    double** levelRegions[3] = {nullptr, nullptr, nullptr};
    double** levelWeights[3] = {nullptr, nullptr, nullptr};
    int minutesPerStep = 0;
    StatisticsRegistryEntry* statisticsRegistry = nullptr;
    int statisticsCapacity = 0;

private:
    void ReadEntities();
    void BindRegionLevels();

    std::vector<std::unique_ptr<cSuperposition>> entities;
};

}  // namespace fluvor
