// Reading [ice_firn] and [permafrost] behind [snow_model]: the glacier method,
// the per-sub-basin glacier parameters (one value for all, or a table whose
// columns serve groups of sub-basins), the glacier output names, the values
// of the dynamic glaciers, the share of glacier in every sub-basin, and the
// thaw-depth settings of permafrost soils.
#include <cmath>

#include "framework/grid_table.h"
#include "framework/out_of_range.h"
#include "framework/process_model_support.h"
#include "framework/zone_ranking.h"
#include "framework/zone_sum.h"
#include "gridio/row_exchange.h"
#include "snow/schneemodellklasse.h"

namespace fluvor {

namespace {

// These codes are thrown as plain int values, so a caller has to catch int. The throw sites in
// this file first write an entry that explains the refusal.
constexpr int kOpenError = 28;
constexpr int kCloseError = 11;
constexpr int kTableError = 10;
constexpr int kGlacierSettingError = 80;

// The example lists one row per parameter in the order in which ReadGlacierParameterTable fills
// glacierParameters. A parameter added to that array or moved in it needs the same change here, or
// the help shows a table the reader takes differently.
const char* const kTableHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
    "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and the "
    "largest code is 8)\n1\t8\n5.0\t6.0\n4.0\t4.5\n3.0\t3.4\n1.4\t1.45\n-0.0001\t-0.0000970\n0.0003\t0.00032\n0."
    "00006\t0.00007\n0.00025\t0.00025\n12.0\t13.0\n240.0\t220.0\n24.0\t23.0\n0.01\t0.012\n0.01\t0.012\n0.01\t0."
    "012\n3200\t2800\n1.80\t1.9\nThen, to all subcatchments with zone-codes ranging from 1 to 7 the \nparameters of "
    "subbasin 1 will be assigned!";

// The parameters of the table that take no negative value: the recession
// constants (hours) of the glacier runoff storages and their first outflows
// (mm per step): a negative constant makes a storage grow without end, a
// negative outflow a discharge below zero.
const char* NonNegativeGlacierParameter(int parameter) {
    // The returned text doubles as the key shown in the refusal. A null result means the parameter
    // may be negative, as Aice_min is in the example table with -0.0001.
    switch (parameter) {
        case schneemodellklasse::kKice: return "kice_els";
        case schneemodellklasse::kKfirn: return "kfirn_els";
        case schneemodellklasse::kKsnow: return "ksnow_els";
        case schneemodellklasse::kQiceStart: return "initial Qice_els";
        case schneemodellklasse::kQfirnStart: return "initial Qfirn_els";
        case schneemodellklasse::kQsnowStart: return "initial Qsnow_els";
        default: return nullptr;
    }
}

// Tests the method after ReadGlacierSettings has taken off the 100 that marks the table form.
// Values below 10 are the static methods, values above 10 the dynamic ones, and later branches
// rely on that split alone.
bool IsGlacierMethod(int method) {
    return method == 1 || method == 2 || method == 11 || method == 12 || method == 13;
}

// A day and month that every year holds. 29 February is not one: the
// annual update would run in leap years only, which no one asking for an
// annual balance expects.
bool IsDayOfEveryYear(int day, int month) {
    // Entry 0 fills the place before January, so the month is the index itself. The month is
    // tested first because && stops there, which keeps a month of 0 or 13 from reading outside the
    // table. 30.9. passes, 31.4. fails because 31 is above 30.
    static const int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 1 && month <= 12 && day >= 1 && day <= kDays[month];
}

}  // namespace

// Reads the section strictly in sequence: method, parameters, names, then the dynamic block. The
// derived arrays, statistics and shares follow once the file is closed. Without either glacier
// grid it returns before glacierFraction is bound, and AddGlacierStatistics and RouteGlacierMelt
// do nothing while that pointer is null.
void schneemodellklasse::ReadGlacierSettings(StatisticsRegistryEntry* registry, int capacity) {
    if (!FindGrid("ice_firn", false) && !FindGrid("GlacierizedCells", false)) return;
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    FindSection("[ice_firn]", true);
    ReadValue(controlFile, "%d", &glacierMethod, "Glacier-Method for ", scratch2);
    // The hundred is a flag for the table form: 101 becomes method 1 and 113 becomes method 13,
    // both with a table. A plain 100 is not above 100, so it stays as it is and the check below
    // refuses it.
    if (glacierMethod > 100) {
        glacierMethod -= 100;
        glacierTableForm = true;
    }
    if (!IsGlacierMethod(glacierMethod)) {
        WriteEntry("FATAL: \n-----------Fatal Error:----------\nMethod for glacier melt must be 1(resp 11 for dynamic "
                   "model; t-index)\n or 2 (resp. 12 for dynamic model; t-index with correction by radiation) or 13 "
                   "(dynamic glaciers with T-Index for ice and firn and the melt method used for snow as in the snow "
                   "model)",
                   "[end-entry]");
        throw kGlacierSettingError;
    }
    // Index 0 means the grid is absent, so debris is bound only for a grid that was found.
    // GlacierCellStep takes a factor of 1 where there is no debris grid.
    if (const int i = FindGrid("debris_on_glaciers", false)) debris = (*gridTable)[i].grid;
    // The entry test is content with either grid, but each group of methods needs its own: the
    // static ones ice_firn, the dynamic ones GlacierizedCells together with GlacierCodes. The
    // codes are checked here, before anything is computed from them.
    if (glacierMethod < 10) {
        glacierFraction = (*gridTable)[GetGridIndex("ice_firn")].grid;
    } else {
        glacierFraction = (*gridTable)[GetGridIndex("GlacierizedCells")].grid;
        glacierCodes = (*gridTable)[GetGridIndex("GlacierCodes")].grid;
        CheckGlacierCodes();
    }
    // Sub-basins are addressed by a rank that starts at 1, hence the extra entry. Entry 0 belongs
    // to no sub-basin and keeps its zeros.
    const std::size_t size = static_cast<std::size_t>(subbasinCount) + 1;
    for (std::vector<double>& p : glacierParameters) p.assign(size, 0.0);
    glacierColumnCodes.assign(size, 0);
    if (glacierTableForm)
        ReadGlacierParameterTable();
    else
        ReadGlacierSingleValues();
    // The names stand behind the parameters in the section, and reading goes on from where the
    // parameters ended. Swapping the calls would take parameter lines for names.
    ReadGlacierNames();
    if (glacierMethod > 10) ReadDynamicGlacierSettings();
    controlFile.Close();
    if (controlFile.IsOpen()) {
        WriteEntry("FATAL: cannot close ", controlFilePath, "[end-entry]");
        throw kCloseError;
    }
    if (glacierMethod > 10) {
        // Process 0 computes the glacier balance over the whole domain: its
        // glacier grids hold every row.
        wholeGrid = true;
        // Only the model rows widen. firstOwnRow and lastOwnRow stay as they were, so loops over
        // the own rows, such as the one in AddGlacierStatistics, still do not count another
        // process's rows on process 0.
        firstModelRow = processNumber == 0 ? 1 : firstOwnRow;
        lastModelRow = processNumber == 0 ? nrows : lastOwnRow;
    }

    snowRadiationMean.assign(size, 0.0);
    snowRadiationHalfRange.assign(size, 0.0);
    iceRadiationMean.assign(size, 0.0);
    iceRadiationHalfRange.assign(size, 0.0);
    daySnowRadiation.assign(size, 0.0);
    dayIceRadiation.assign(size, 0.0);
    for (std::size_t i = 1; i < size; ++i) {
        // Each pair of limits is turned into a middle and a half range, so that middle minus half
        // range gives the minimum and middle plus half range the maximum. With Aice_min -0.0001
        // and Aice_max 0.0003 the half range is 0.0002 and the mean 0.0001.
        snowRadiationHalfRange[i] = (glacierParameters[kAsnowMax][i] - glacierParameters[kAsnowMin][i]) * 0.5;
        snowRadiationMean[i] = snowRadiationHalfRange[i] + glacierParameters[kAsnowMin][i];
        iceRadiationHalfRange[i] = (glacierParameters[kAiceMax][i] - glacierParameters[kAiceMin][i]) * 0.5;
        iceRadiationMean[i] = iceRadiationHalfRange[i] + glacierParameters[kAiceMin][i];
    }
    // Methods 1 and 11 work without radiation and leave the pointer alone. GlacierCellStep uses a
    // radiation of 0 when it is null.
    if (glacierMethod == 2 || glacierMethod == 12 || glacierMethod == 13)
        glacierRadiation = (*gridTable)[GetOneOfThreeGrids("global_radiation", "Ieff_max", "Ieff_max")].grid;
    // The first outflows seed the three storages. RouteGlacierMelt then computes each new outflow
    // from the one before, so these arrays carry the state of the glacier runoff from step to
    // step.
    Qice = glacierParameters[kQiceStart];
    Qfirn = glacierParameters[kQfirnStart];
    Qsnow = glacierParameters[kQsnowStart];

    struct SubbasinRow {
        Statistic statistic;
        const Output* out;
        const char* caption;
    };
    // Each row ties a statistic to the Output whose file name and code the readers above have
    // filled. The table must therefore come after ReadGlacierNames and, for the dynamic methods,
    // after ReadDynamicGlacierSettings, which names the file of the snow melt.
    const SubbasinRow rows[] = {
        {kFirnMeltStat, &firnOut, "glacier_melt_from_firn_areas__"},
        {kIceMeltStat, &iceOut, "glacier_melt_from_ice_areas__"},
        {kSnowOnIceStat, &snowOnIceOut, "snow_melt_from_ice_areas__"},
        {kGlacierTotalStat, &glacierTotalOut, "glacier_melt_total(firn+ice)__"},
    };
    for (const SubbasinRow& row : rows)
        statistics[row.statistic].OpenOver(*this, subbasinRecords, subbasinCount, timeInterval,
                                           row.out->statFileName, row.out->statCode, row.caption, name, 5, registry,
                                           capacity);
    // The static glaciers name no file for the snow beside the glaciers: the
    // statistic is kept, inactive.
    statistics[kWithoutGlacierStat].Open(*this, timeInterval, snowOnGlacierStat.statFileName,
                                         snowOnGlacierStat.statCode, "snow_storage_in_mm_WITHOUT_GLACIERS_", name, 3,
                                         registry, capacity);
    ComputeGlacierShares();
    if (glacierMethod > 10) OpenDynamicGlacierStatistics(registry, capacity);
    // One flat array holds kGlacierSumCount sums for each rank: sum k of sub-basin i stands at i *
    // kGlacierSumCount + k. AddGlacierStatistics and RouteGlacierMelt use the same layout.
    glacierMeltSums.assign(kGlacierSumCount * size, ExactSum{});
}

// Makes one pass over the domain and stops at the first glacier cell without a code. The two
// findings about the whole grid, no glacier at all and no usable code, can be judged only after
// the loop.
void schneemodellklasse::CheckGlacierCodes() {
    if (processNumber != 0) return;
    bool anyGlacier = false;
    bool anyCode = false;
    for (int r = 1; r <= nrows; ++r)
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (glacierFraction[r][c] > 0) {
                anyGlacier = true;
                if (glacierCodes[r][c] == nodata) {
                    WriteEntry("FATAL: \n-----------Fatal Error:----------\nThere is a cell in the "
                               "GlacierizedCells-grid having no valid value in \n",
                               "GlacierCodes", " (must be an integer ID for each separate glacier) at row ", r,
                               " and col ", c, "[end-entry]");
                    throw kGlacierSettingError;
                }
            }
            // This counts every sub-basin cell with a code above 0, with ice or without, so the
            // test below asks for one positive code somewhere inside the sub-basins. Codes outside
            // them do not count.
            if (subbasinGrid[r][c] != nodata && glacierCodes[r][c] > 0) anyCode = true;
        }
    if (!anyGlacier) {
        WriteEntry("FATAL: \n-----------Fatal Error:----------\nThere are no glacierized cells in "
                   "GlacierizedCells-grid (all nodata or equal to 0)!",
                   "[end-entry]");
        throw kGlacierSettingError;
    }
    if (!anyCode) {
        WriteEntry("FATAL: \n----------- Fatal Error: ----------\nThe ", "GlacierCodes", " grid (",
                   *(*gridTable)[GetGridIndex("GlacierCodes")].fileName, ")contains nodata values only. \n",
                   "Dynamic glacier modelling will not be possible without \n",
                   "distinct glacier codes for each glacier", "[end-entry]");
        throw kGlacierSettingError;
    }
}

// The first line lists sub-basin codes, and every later row holds one value per listed code. A
// rank without a column copies the rank before it. With codes 1 and 8 and a first row of 5.0 and
// 6.0, ranks 1 to 7 get 5.0 and rank 8 gets 6.0, if the ranks equal the codes.
void schneemodellklasse::ReadGlacierParameterTable() {
    // Every sub-basin follows the one before it unless a listed code makes
    // it a column of its own.
    for (int i = 1; i <= subbasinCount; ++i) glacierColumnCodes[static_cast<std::size_t>(i)] = -1;
    int code = 0;
    int firstListed = 0;
    // The list carries no count: it ends when the largest code has been read. A list that leaves
    // this code out would run on into the first parameter row, and the checks below would then
    // meet numbers that are no codes.
    while (code < maxSubbasinCode) {
        int next = 0;
        if (controlFile.Scan("%d", {&next}) != 1) {
            WriteEntry("FATAL: \n-----------------error------------\nerror reading code[", code, "] for ", name,
                       kTableHelp, "[end-entry]");
            throw kTableError;
        }
        code = next;
        // The range is tested before the code serves as an index, and a rank of 0 marks a number
        // that no sub-basin has.
        if (code < 1 || code > maxSubbasinCode || subbasinIndex[code] == 0) {
            WriteEntry("FATAL: \n-----------------error------------\nerror! there is no code ", code, " (from ",
                       controlFilePath, ") for a subbasin in ", name, kTableHelp, "[end-entry]");
            throw kTableError;
        }
        const int rank = subbasinIndex[code];
        glacierColumnCodes[static_cast<std::size_t>(rank)] = code;
        if (firstListed == 0) firstListed = rank;
    }
    controlFile.ReadRestOfLine(scratch2);
    // The first column serves every sub-basin up to the first listed code.
    if (firstListed > 1) {
        // The first column moves to rank 1, and its old place becomes a follower. If the first
        // listed code has rank 4, entry 1 takes its code, entry 4 becomes -1, and ranks 1 to 4 all
        // end up with that column. Without the move rank 1 would copy the zero of entry 0.
        glacierColumnCodes[1] = glacierColumnCodes[static_cast<std::size_t>(firstListed)];
        glacierColumnCodes[static_cast<std::size_t>(firstListed)] = -1;
    }
    for (std::vector<double>& values : glacierParameters) {
        // Values are scanned in rising rank, not in the order of the list, so the columns have to
        // stand in rank order. Rising rank also makes sure that the entry a follower copies is
        // already filled.
        for (int i = 1; i <= subbasinCount; ++i) {
            const auto at = static_cast<std::size_t>(i);
            if (glacierColumnCodes[at] < 0) {
                values[at] = values[at - 1];
                continue;
            }
            if (controlFile.Scan("%lf", {&values[at]}) != 1) {
                WriteEntry("FATAL: \n-----------------error------------\nerror reading kelsqd[",
                           glacierColumnCodes[at], "] for ", name, kTableHelp, "[end-entry]");
                throw kTableError;
            }
            // The parameter number is the distance of this element from the start of the array.
            // That works only because the loop variable is a reference; a copy would have an
            // unrelated address.
            const int parameter = static_cast<int>(&values - glacierParameters.data());
            // Written as a negated comparison so that a value that is not a number is refused as
            // well.
            if (const char* key = NonNegativeGlacierParameter(parameter); key && !(values[at] >= 0))
                RefuseOutOfRange(writer, controlFile,
                                 std::string("[ice_firn] ") + key + "[" + std::to_string(glacierColumnCodes[at]) + "]",
                                 values[at], "it must not be below 0", kGlacierSettingError, true);
        }
        controlFile.ReadRestOfLine(scratch2);
    }
}

void schneemodellklasse::ReadGlacierSingleValues() {
    // The texts are indexed by the parameter number, so their order has to match the enumerators
    // from kDDFice to kQsnowStart, which is also the order of the lines in the section.
    const char* const texts[] = {"DDFice  for ",         "DDFfirn for ",       "DDFsnow for ",
                                 "MF  for ",             "Aice_min for ",      "Aice_max for ",
                                 "Asnow_min for ",       "Asnow_max for ",     "kice_els for ",
                                 "kfirn_els ",           "ksnow_els for ",     "initial Qice_els for ",
                                 "initial Qfirn_els ",   "initial Qsnow_els for "};
    for (int p = kDDFice; p <= kQsnowStart; ++p) {
        double value = 0;
        ReadValue(controlFile, "%lf", &value, texts[p], scratch2);
        if (const char* key = NonNegativeGlacierParameter(p); key && !(value >= 0))
            RefuseOutOfRange(writer, controlFile, std::string("[ice_firn] ") + key, value, "it must not be below 0",
                             kGlacierSettingError);
        // In this form every sub-basin gets the same value, so later code can read
        // glacierParameters by rank without asking which form was used.
        for (int i = 1; i <= subbasinCount; ++i) glacierParameters[p][static_cast<std::size_t>(i)] = value;
    }
}

// Reads the names both groups of methods share. The dynamic methods return early because their
// file for the snow melt on glaciers is named in the block that ReadDynamicGlacierSettings reads
// next.
void schneemodellklasse::ReadGlacierNames() {
    ReadGridName(firnOut.fileName, firnOut.writeCode, "name of the firn grid for ", "write code for firn grid for ");
    ReadTwoValues(controlFile, "%s%d", &firnOut.statFileName, &firnOut.statCode,
                  "name of the qfirn-statistic-file for ", scratch2);
    ReadGridName(iceOut.fileName, iceOut.writeCode, "name of the ice grid for ", "write code for ice grid for ");
    ReadTwoValues(controlFile, "%s%d", &iceOut.statFileName, &iceOut.statCode, "name of the qice-statistic-file for ",
                  scratch2);
    ReadTwoValues(controlFile, "%s%d", &glacierTotalOut.statFileName, &glacierTotalOut.statCode,
                  "name of the qglac-statistic-file for ", scratch2);
    if (glacierMethod > 10) return;
    // The snow melt on the glaciers goes to a file named after qglac.
    const std::string& total = glacierTotalOut.statFileName;
    // The last dot is taken, so earlier dots in the name stay in the stem. The insertion goes
    // right before it: qglac.stat becomes qglac_qsgl_.stat.
    const std::size_t dot = total.rfind('.');
    if (dot == std::string::npos) {
        WriteEntry("FATAL: the name of the qglac-statistic-file ", total, " of ", name,
                   " has no extension (\".\"), from which the name of the snow melt statistics on glaciers is made",
                   "[end-entry]");
        throw kUnexpectedConstructionError;
    }
    snowOnIceOut.statFileName = total.substr(0, dot) + "_qsgl_" + total.substr(dot);
    snowOnIceOut.statCode = glacierTotalOut.statCode;
}

// Goes through the dynamic block line by line in a fixed order, and each group of values is
// checked right after it is read. A new entry has to be placed at the same position here and in
// the control file.
void schneemodellklasse::ReadDynamicGlacierSettings() {
    ReadTwoValues(controlFile, "%s%d", &snowOnIceOut.statFileName, &snowOnIceOut.statCode,
                  "name of the qSnowOnGlac-statistic-file for ", scratch2);
    ReadValue(controlFile, "%d", &glacierReadSwitch, "read grid parameter for glacier model ", scratch2);
    double firnBase = 0, deltaFirn = 0;
    // The scan returns how many values it could take, so a short or malformed line is noticed here
    // and not by a later read that has lost its place.
    if (controlFile.Scan("%d%lf%lf", {&firnLevels, &firnBase, &deltaFirn}) != 3) {
        WriteEntry("FATAL: \n------------- Fatal Error: -------------\n",
                   "Could not read the three parameters firn_levels (int),\n",
                   "firn_base (double), and deltafirnper100m (double)  \n", "for dynamic glacier modelling ",
                   "[end-entry]");
        throw kGlacierSettingError;
    }
    // Each evaluation day lays the year's glacier snow down as firn layer 1.
    if (firnLevels < 1) {
        WriteEntry("FATAL: \n------------- Fatal Error: -------------\n", "firn_levels is ", firnLevels,
                   ", but dynamic glacier modelling needs at least one firn level", "[end-entry]");
        throw kGlacierSettingError;
    }
    controlFile.ReadRestOfLine(scratch2);
    // With a table, kFirnBase and kDeltaFirn already hold a value for each sub-basin. The two
    // numbers of this line must still be present, but they are read and dropped so that they do
    // not overwrite the table.
    if (!glacierTableForm)
        for (int i = 1; i <= subbasinCount; ++i) {
            glacierParameters[kFirnBase][static_cast<std::size_t>(i)] = firnBase;
            glacierParameters[kDeltaFirn][static_cast<std::size_t>(i)] = deltaFirn;
        }
    if (controlFile.Scan("%d%d", {&GMBEvalDay, &GMBEvalMonth}) != 2) {
        WriteEntry("FATAL: \n------------- Fatal Error: -------------\n",
                   "Could not read the two parameters GMBEvalDay (int 1...31)\n",
                   "and GMBEvalMonth (int 1..12) for dynamic glacier modelling ", "[end-entry]");
        throw kGlacierSettingError;
    }
    controlFile.ReadRestOfLine(scratch2);
    // A date that does not come every year would silently skip the annual
    // update for years.
    if (!IsDayOfEveryYear(GMBEvalDay, GMBEvalMonth)) {
        WriteEntry("FATAL: the glacier evaluation date ", GMBEvalDay, ".", GMBEvalMonth, ". (GMBEvalDay ", GMBEvalDay,
                   ", GMBEvalMonth ", GMBEvalMonth, ") in section [ice_firn] of ", name,
                   " is not a day of every year, so the annual glacier update would not run every year: "
                   "the month must be 1 to 12 and the day one that month has (29 February only in leap years)",
                   "[end-entry]");
        throw kGlacierSettingError;
    }
    // These four share one line. The extra weight of band 0 has no range check, while the other
    // three are tested below before the rest of the line is read.
    if (controlFile.Scan("%lf%lf%d%d", {&VAscaling, &VAexponent, &numElevBands, &extraWeightFactorBand0}) != 4) {
        WriteEntry("FATAL: \n------------- Fatal Error: -------------\n",
                   "Could not read the four parameters VAscaling, VAexponent, numElevBands and "
                   "extraWeightFactorBand0\n",
                   "for Volume-Area-Relation in dynamic glacier modelling ", "[end-entry]");
        throw kGlacierSettingError;
    }
    // V = c A^gamma and A = (V / c)^(1 / gamma): c and gamma above 0. The
    // balance moves a glacier's extent through its elevation bands.
    if (!(VAscaling > 0))
        RefuseOutOfRange(writer, controlFile, "[ice_firn] VAscaling", VAscaling, "it must be above 0",
                         kGlacierSettingError, true);
    if (!(VAexponent > 0))
        RefuseOutOfRange(writer, controlFile, "[ice_firn] VAexponent", VAexponent, "it must be above 0",
                         kGlacierSettingError, true);
    if (numElevBands < 1)
        RefuseOutOfRange(writer, controlFile, "[ice_firn] numElevBands", numElevBands, "it must be at least 1",
                         kGlacierSettingError, true);
    controlFile.ReadRestOfLine(scratch2);
    ReadGridName(firnStackOut.fileName, firnStackOut.writeCode, "name of the firn stack for ",
                 "write code for the firn stack in ");
    ReadTwoValues(controlFile, "%s%d", &firnStackOut.statFileName, &firnStackOut.statCode,
                  "name of the firn-statistic-file for ", scratch2);
    ReadGridName(massBalanceOut.fileName, massBalanceOut.writeCode, "name of the glacier mass balance grid for ",
                 "write code for glacier mass balance grid in ");
    ReadGridName(oldMassBalanceOut.fileName, oldMassBalanceOut.writeCode,
                 "name of the glacier mass balance grid (old reference) for ",
                 "write code for glacier mass balance grid (old reference) in ");
    ReadTwoValues(controlFile, "%s%d", &massBalanceStat1.statFileName, &massBalanceStat1.statCode,
                  "name of the glacier mass balance statistics file (1) for ", scratch2);
    ReadTwoValues(controlFile, "%s%d", &massBalanceStat2.statFileName, &massBalanceStat2.statCode,
                  "name of the glacier mass balance statistics file (2) for ", scratch2);
    // GlacierCellStep multiplies the ice melt by this factor with or without a debris grid, so a
    // value other than 1 changes the melt of clean ice too.
    ReadValue(controlFile, "%lf", &debrisScaling,
              "global debris scaling factor (requirede when using a debris_on_glaciers grid) ", scratch2);
    ReadTwoValues(controlFile, "%s%d", &snowOnGlacierStat.statFileName, &snowOnGlacierStat.statCode,
                  "name of the snow statistics for snow on glacier for ", scratch2);
    struct Pair {
        Output* out;
        const char* what;
        const char* code;
    };
    const Pair pairs[] = {
        {&solidOnGlacierOut,
         "name of the snow storage grid (solid fraction of WE, glacierized fraction of cell) for ",
         "write code for snow storage grid (solid fraction of WE, glacierized fraction of cell) in "},
        {&liquidOnGlacierOut,
         "name of the snow storage grid (liquid fraction of WE, glacierized fraction of cell) for ",
         "write code for snow storage grid (liquid fraction of WE, glacierized fraction of cell) in "},
        {&totalOnGlacierOut, "name of the snow storage grid (total on glacierized fraction of cell) for ",
         "write code for snow storage grid (total on glacierized fraction of cell) in "},
        {&meltOnGlacierOut,
         "name of the snow snow melt grid (incl. rain, total on glacierized fraction of cell) for ",
         "write code for snow melt grid (incl. rain, total on glacierized fraction of cell) in "},
        {&surfTempOnGlacierOut,
         "name of the snow surface temperature grid (incl. rain, total on glacierized fraction of cell) for ",
         "write code for snow surface temperature  (incl. rain, total on glacierized fraction of cell) in "},
        {&snowTempOnGlacierOut,
         "name of the snow temperature grid (incl. rain, total on glacierized fraction of cell) for ",
         "write code for snow temperature grid (incl. rain, total on glacierized fraction of cell) in "},
        {&evaporationOnGlacierOut,
         "name of the snow evaporation grid (incl. rain, total on glacierized fraction of cell) for ",
         "write code for snow evaporation grid (incl. rain, total on glacierized fraction of cell) in "},
    };
    // The order of the pairs is the order of the entries in the section, so exchanging two rows
    // here would send the output of one grid to the name of another.
    for (const Pair& p : pairs) ReadGridName(p.out->fileName, p.out->writeCode, p.what, p.code);
    // The members' present values serve as defaults. A count of 1 replaces the snow limit only, a
    // count of 2 replaces both, and a failed scan replaces neither.
    double values[2] = {maxSnowPackToCreateGlacier, relSizeNewGlacier};
    const int read = controlFile.Scan("%lf%lf", {&values[0], &values[1]});
    if (read >= 1) maxSnowPackToCreateGlacier = values[0];
    if (read >= 2) relSizeNewGlacier = values[1];
    // A new glacier takes the snow above the limit onto its share of the
    // cell: a snow pack below 0 would turn every cell into glacier, and the
    // share is a part of the cell that holds the glacier.
    if (read >= 1 && !(maxSnowPackToCreateGlacier >= 0))
        RefuseOutOfRange(writer, controlFile, "[ice_firn] maxSnowPackToCreateGlacier", maxSnowPackToCreateGlacier,
                         "it must not be below 0", kGlacierSettingError, true);
    if (read >= 2 && !(relSizeNewGlacier > 0 && relSizeNewGlacier <= 1))
        RefuseOutOfRange(writer, controlFile, "[ice_firn] relSizeNewGlacier", relSizeNewGlacier,
                         "it must lie above 0 and not above 1", kGlacierSettingError, true);
    // The warning comes for one missing value as well as for two, and the run goes on.
    if (read < 2)
        WriteEntry("WARNING: \n------------- warning: -------------\n",
                   "Could not read the two optional parameters maxSnowPackToCreateGlacier (double),\n",
                   "and relSizeNewGlacier (double) for dynamic glacier modelling that will be used for creating new "
                   "glaciers\n",
                   "Setting default values of 1000 and 0.25, i.e. 1000 mm SWE will rmain on a cell that is partly "
                   "glacierized already, the rest is put into the glacier.\n",
                   "For cells with no existing glacier, the amount > 1000 will be used to create a glacier that "
                   "encompasses 25% of the cell",
                   "[end-entry]");
}

// Adds up the glacier and the glacier-free part of the cells for each sub-basin on process 0 and
// sends the result to the others. RouteGlacierMelt later forms the glacier share from the two
// sums.
void schneemodellklasse::ComputeGlacierShares() {
    // Process 0 counts over the whole domain, which the other processes hold
    // in part: the two grids are gathered first.
    const GatheredGrid fractions(*this, MPIGatherGridCopy(*this, GetOneOfThreeGrids("ice_firn", "GlacierizedCells",
                                                                                    "GlacierizedCells")));
    const GatheredGrid subbasins(*this, MPIGatherGridCopy(*this, GetGridIndex("zonegrid_soilmodel")));
    std::vector<ZoneSum> records(static_cast<std::size_t>(subbasinCount) + 1, ZoneSum{0, 0, 0, 0, 0});
    if (processNumber == 0) {
        // If no gathered copy was handed back, the process's own grid is used.
        double** const f = fractions.get() ? fractions.get() : glacierFraction;
        double** const z = subbasins.get() ? subbasins.get() : subbasinGrid;
        for (int r = 1; r <= nrows; ++r)
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
                const double code = z[r][c];
                // The code is checked against its range while it is still a double, so that the
                // cast and the index below stay within subbasinIndex.
                if (!ValidZoneCell(code, nodata) || code < 1 || code > maxSubbasinCode) continue;
                const int i = subbasinIndex[static_cast<int>(code)];
                if (i == 0) continue;
                ZoneSum& s = records[static_cast<std::size_t>(i)];
                double g = f[r][c];
                // The fraction is held within 0 to 1, and a negative value counts as no glacier.
                // This keeps both parts of the cell from going below 0.
                if (g > 1) g = 1;
                if (g < 0) g = 0;
                if (g > 0) s.weightSum = 1;
                // Each cell adds 1 in total, split between the two sums and not weighted by its
                // area. Fractions of 0.5, 1 and 0 give 1.5 glacierized and 1.5 free.
                s.valueSum += g;
                s.areaSum += 1 - g;
            }
    }
    // The flag and the two sums travel in the three fields the broadcast of
    // statistic records carries.
    MPIBroadcastRecords(*this, records.data(), subbasinCount);
    glacierShares.assign(records.size(), GlacierSubbasinShare{});
    for (std::size_t i = 0; i < records.size(); ++i)
        glacierShares[i] = {records[i].weightSum > 0, records[i].valueSum, records[i].areaSum};
}

// Needs both the coefficient and the depth grid. With one missing it returns without setting
// permafrostOn, and LimitRootsToThawDepth then has no effect unless that switch was set elsewhere.
void schneemodellklasse::ReadPermafrostSettings(StatisticsRegistryEntry* registry, int capacity) {
    if (!FindGrid("ThawCoeffPermaFrost", false) || !FindGrid("PermafrostThawDepth", false)) return;
    // The two counters hold days, not steps: PermafrostCellStep adds 1 / stepsPerDay to one of
    // them and carries both from step to step.
    BindOrMake(kSnowFreeDays, "SnowFreeDaysGrid", "", 0, false, false, 0.0, 0.0);
    BindOrMake(kSnowCoverDays, "SnowCoverDaysGrid", "", 0, false, false, 0.0, 0.0);
    thawCoefficient = (*gridTable)[GetGridIndex("ThawCoeffPermaFrost")].grid;
    thawDepth = (*gridTable)[GetGridIndex("PermafrostThawDepth")].grid;
    rootDepth1 = (*gridTable)[GetGridIndex("root_depth1")].grid;
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    FindSection("[permafrost]", true);
    ReadValue(controlFile, "%d", &permafrostMethod, "Permafrost-Method for ", scratch2);
    if (permafrostMethod != 1) {
        WriteEntry("FATAL: method for permafrost melt must be 1 (alpha*sqrt(time))", "[end-entry]");
        throw kGlacierSettingError;
    }
    // This age is in days, since it is compared with the snow cover counter. The limit read next
    // is compared with solid plus liquid snow water and decides whether a cell counts as free of
    // snow.
    ReadValue(controlFile, "%lf", &minSnowAgeRefreeze, "Min_Snow_Age_Refreeze for ", scratch2);
    ReadValue(controlFile, "%lf", &maxSweSnowFree, "Max_SWE_SnowFree for ", scratch2);
    ReadTwoValues(controlFile, "%s%d", &thawDepthOut.statFileName, &thawDepthOut.statCode,
                  "name of thaw depth statistics file ", scratch2);
    ReadValue(controlFile, "%lf", &reducedKsat, "reduced k_sat (in m/s)", scratch2);
    statistics[kThawDepthStat].Open(*this, timeInterval, thawDepthOut.statFileName, thawDepthOut.statCode,
                                    "thaw_depth_in_m_", name, 4, registry, capacity);
    controlFile.Close();
    if (controlFile.IsOpen()) {
        WriteEntry("FATAL: cannot close ", controlFilePath, "[end-entry]");
        throw kCloseError;
    }
    // Set last, after the grids are bound and the settings read, so that an error on the way does
    // not leave the switch on with half of its data.
    permafrostOn = true;
}

}  // namespace fluvor
