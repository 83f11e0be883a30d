// A reservoir rule of the data assimilation: at every date of its list file a
// lake or reservoir of the routing model takes an observed water level, the
// volume of that level and the matching ponding water on its lake cells. It
// lives on process 0, which holds the routing network.
#pragma once

#include <array>
#include <string>

#include "app/data_assimilation_entity.h"
#include "routing/reservoir_list.h"

namespace fluvor {

class data_assimilation_reservoir_entity : public data_assimilation_entity {
public:
    // Throws 1220 (no reservoir with the code, or an unknown format), 1200
    // (list file not opened), 1205 (the first entry holds no date), 1299
    // (anything else: a missing key, a fixed-column line too short for a
    // date).
    data_assimilation_reservoir_entity(data_assimilation& owner, DiagWriter* writer, const std::string& ruleText,
                                       GridTable* gridTable, int ncols, double xll, double yll, double cellsize,
                                       double minToIntEnd, int nrows, int firstOwnRow, int lastOwnRow,
                                       long startMinute, long startHour, long startDay, long startMonth,
                                       long startYear, int stepLength, const ReservoirList& reservoirs);

    int lakeId = 0;
    SP_class* reservoir = nullptr;
    double averageWaterTable = 0;
    std::string format;
    int skipRows = 0;
    double observedLevel = 0;
    std::string currentLine;
    std::string firstLine;
    std::array<double, 3> headingValues{};
    std::string headingName;
    double nodata = 0;
    // One warning per reservoir without lake cells.
    bool warnedWithoutLakeCells = false;
    // A spin-up computes no lakes: the lake's observed levels are left
    // aside, not laid on the relation of a reservoir without cells.
    bool lakeOutsideSpinUp = false;

protected:
    EntryRead ReadEntry() override;
    void ApplyEntry() override;
    std::string RuleName() const override { return "reservoir rule for lake " + std::to_string(lakeId); }

private:
    void Construct(const ReservoirList& reservoirs);
    bool FixedColumns() const { return format.find("bafu") != std::string::npos; }
    // One line of the fixed-column format; short lines are malformed (too short
    // for the date: tooShortForDate is set).
    EntryRead ReadFixedColumnEntry();
    EntryRead ReadTableEntry();
    // The observed level, its volume and the lake's ponding water; a level
    // outside the reservoir's relation is a gap with a WARNING.
    void SetObservedLevel();

    bool tooShortForDate = false;
    [[noreturn]] void RefuseShortLine();
};

}  // namespace fluvor
