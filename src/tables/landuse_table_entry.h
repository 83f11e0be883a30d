// One land-use class of [landuse_table]: its vegetation parameters per sample
// day, its constants for the process models and, for the dynamic phenology
// methods, the per-layer grids that the parameter grids link to it.
//
// Index base of the arrays: per-sample-day arrays hold n + 1 values, index
// 1..n the sample days and index 0 repeating index n (the last sample day of
// the previous year), so that interpolation across the turn of the year needs
// no special case; JulDays[0] = JulDays[n] - 366. The monthly arrays of the
// one-line form (rsc, rs_interception, rs_evaporation) hold 14 values: 1..12
// January..December, 0 = December, 13 = January.
//
// The entry is filled by one reader call while the configuration is read and
// is read-only afterwards (apart from the evaluation state linked to it).
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "framework/diag_writer.h"
#include "tables/table_block.h"

namespace fluvor {

class LanduseTableEntry {
public:
    static constexpr int kMaxNameLength = 199;
    static constexpr double kNotGiven = -9999.9;
    // IntercepCap of an entry without one.
    static constexpr double kCapacityNotGiven = -1;

    // Methods: 1 one-line form, 2..6 the block forms.
    enum Method { OneLine = 1, VariableDayCount, DynamicPhenology_1, DynamicPhenology_2, DynamicPhenology_3,
                  DynamicPhenology_4 };

    explicit LanduseTableEntry(int codeIn = 0) : code(codeIn) {}

    // One line of the one-line form; variant 1 (TOPMODEL approach) ends after
    // the root depths. Failure: the entry message and 29.
    void ReadLine(DiagWriter* writer, const std::string& line, int variant);
    // One block (first line to the line with "}") of the named method.
    // Failure: the message of the check (if any), then the entry message, 29;
    // a word the failure names is named with its place when place is given.
    void ReadEntry(DiagWriter* writer, const std::string& block, const std::string& methodName,
                   const ControlTextPlace& place = {});
    // The first count numbers of the key's value text into array[1..count],
    // array[0] = array[count]. Throws BlockValueError.
    static void ReadValues(const std::string& block, const std::string& key, double* array, int count);
    // JulDays: sets the sample-day count. Throws BlockValueError.
    void ReadJulDays(DiagWriter* writer, const std::string& block);
    void ReadSoilTillageDates(DiagWriter* writer, const std::string& block);

    // Evaluation by day. Julian day of a date (150 above 366 or below 0).
    static int GetJulDay(long day, long month, long year);
    // y0 when x1 == x0, else linear through (x0, y0) and (x1, y1) at x.
    static double Interpolate(double x0, double y0, double x1, double y1, double x) {
        if (x1 == x0) return y0;
        return (x - x0) / (x1 - x0) * y1 + (x1 - x) / (x1 - x0) * y0;
    }
    // The sample days shifted by altitude (and the phenology start) into
    // shifted[0..n]; index 0 is the last sample day of the previous year,
    // not shifted. 152 for a day of 1..n outside -1..366, its message naming
    // the cell (row, col) when row is above 0.
    void ApplyAltitudeCorrection(DiagWriter* writer, int start, double altitude, int* shifted, int row = 0,
                                 int col = 0) const;
    // The first sample day index whose shifted day is negative or not before
    // jd; n + 1 when there is none.
    int FindFixPoint(DiagWriter* writer, int jd, int start, double altitude) const;
    // Methods 3, 4, 6: the first-season flag and, after the latest start day
    // of the first season, the initial phenology start.
    void SetPhenologyStart(long day, long month, long year);
    // Where a Julian day falls for the cell (row, col) of a layer at an
    // altitude: the two sample days around it and the abscissae that every
    // per-sample-day array of the entry is interpolated between. It depends on
    // the entry, the day and the cell, not on the parameter.
    struct DayPosition {
        int lower = 0, upper = 0;
        // Interpolation from (x0, value[lower]) to (x1, value[upper]) at x.
        double x0 = 0, x1 = 0, x = 0;
        // The factors of value[upper] and value[lower] in Interpolate, which
        // depend on the abscissae alone.
        double upperWeight = 0, lowerWeight = 1;
        // value[lower] holds without interpolation.
        bool holdsLower = false;
        // From the cell's start-time stack; lowerDay is its lower sample day.
        bool perCellDays = false;
        double lowerDay = 0;
        // Sample-day path: the fix point of the day.
        int fixPoint = 0;
        void Place(double from, double to, double at) {
            x0 = from;
            x1 = to;
            x = at;
            if (x1 == x0) {
                holdsLower = true;
                return;
            }
            upperWeight = (x - x0) / (x1 - x0);
            lowerWeight = (x1 - x) / (x1 - x0);
        }
    };
    // Faults as FindFixPoint (152, 151).
    DayPosition PositionOnJulDay(DiagWriter* writer, int jd, int layer, int row, int col, double altitude) const;
    static double ValueAt(const std::vector<double>& value, const DayPosition& at) {
        const auto v = [&value](int k) { return value[static_cast<std::size_t>(k)]; };
        return at.holdsLower ? v(at.lower) : at.upperWeight * v(at.upper) + at.lowerWeight * v(at.lower);
    }
    // The balance vegetation period (see GetVegetationStartForJulDay) at a
    // position of jd.
    int VegetationStartAt(const DayPosition& at, int jd) const;
    int VegetationStopAt(const DayPosition& at, int jd) const;
    // The value of a per-sample-day array on a Julian day for the cell (row,
    // col) of a layer at an altitude.
    double ValueOnJulDay(const std::vector<double>& value, DiagWriter* writer, int jd, int layer, int row, int col,
                         double altitude) const;
    // The monthly arrays of the one-line form: the value of a month holds on
    // its 15th, linear in between (154 for a month outside 1..12).
    static double MonthlyValue(const std::vector<double>& value, long day, long month, long year);
    // The same on a Julian day of a common year (153 for a negative day).
    static double MonthlyValueOnJulDay(const std::vector<double>& value, int jd);
    double GetNFactorForJulDay(DiagWriter* writer, int jd) const;
    double GetNFactorForDate(DiagWriter* writer, long day, long month, long year) const;
    // Balance vegetation period: jd (or jd - 366) on a start (stop) day, -1 on
    // other days, 0 when the entry has no period.
    int GetVegetationStartForJulDay(DiagWriter* writer, int jd, int layer, int row, int col, double altitude) const;
    int GetVegetationStopForJulDay(DiagWriter* writer, int jd, int layer, int row, int col, double altitude) const;
    int GetVegetationStartForDate(DiagWriter* writer, long day, long month, long year, int layer, int row, int col,
                                  double altitude) const {
        return GetVegetationStartForJulDay(writer, GetJulDay(day, month, year), layer, row, col, altitude);
    }
    int GetVegetationStopForDate(DiagWriter* writer, long day, long month, long year, int layer, int row, int col,
                                 double altitude) const {
        return GetVegetationStopForJulDay(writer, GetJulDay(day, month, year), layer, row, col, altitude);
    }
    double GetZ0ForJulDay(DiagWriter* w, int jd, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(z0, w, jd, layer, row, col, altitude);
    }
    double GetZ0ForDate(DiagWriter* w, long d, long m, long y, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(z0, w, GetJulDay(d, m, y), layer, row, col, altitude);
    }
    double GetLAIForJulDay(DiagWriter* w, int jd, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(lai, w, jd, layer, row, col, altitude);
    }
    double GetLAIForDate(DiagWriter* w, long d, long m, long y, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(lai, w, GetJulDay(d, m, y), layer, row, col, altitude);
    }
    double GetVCFForJulDay(DiagWriter* w, int jd, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(vcf, w, jd, layer, row, col, altitude);
    }
    double GetVCFForDate(DiagWriter* w, long d, long m, long y, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(vcf, w, GetJulDay(d, m, y), layer, row, col, altitude);
    }
    double GetRootDepthForJulDay(DiagWriter* w, int jd, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(rootDepth, w, jd, layer, row, col, altitude);
    }
    double GetRootDepthForDate(DiagWriter* w, long d, long m, long y, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(rootDepth, w, GetJulDay(d, m, y), layer, row, col, altitude);
    }
    double GetAlbedoForJulDay(DiagWriter* w, int jd, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(albedo, w, jd, layer, row, col, altitude);
    }
    double GetAlbedoForDate(DiagWriter* w, long d, long m, long y, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(albedo, w, GetJulDay(d, m, y), layer, row, col, altitude);
    }
    double GetSR_StemDiameterForJulDay(DiagWriter* w, int jd, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(srStemDiameter, w, jd, layer, row, col, altitude);
    }
    double GetSR_StemDiameterForDate(DiagWriter* w, long d, long m, long y, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(srStemDiameter, w, GetJulDay(d, m, y), layer, row, col, altitude);
    }
    double GetSR_ResidCovrgForJulDay(DiagWriter* w, int jd, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(srResidCovrg, w, jd, layer, row, col, altitude);
    }
    double GetSR_ResidCovrgForDate(DiagWriter* w, long d, long m, long y, int layer, int row, int col, double altitude) const {
        return ValueOnJulDay(srResidCovrg, w, GetJulDay(d, m, y), layer, row, col, altitude);
    }
    double GetRscForJulDay(DiagWriter* w, int jd, int layer, int row, int col, double altitude) const {
        return ResistanceForJulDay(rsc, w, jd, layer, row, col, altitude);
    }
    double GetRscForDate(DiagWriter* w, long d, long m, long y, int layer, int row, int col, double altitude) const {
        return ResistanceForDate(rsc, w, d, m, y, layer, row, col, altitude);
    }
    double GetRsInterceptionForJulDay(DiagWriter* w, int jd, int layer, int row, int col, double altitude) const {
        return ResistanceForJulDay(rsInterception, w, jd, layer, row, col, altitude);
    }
    double GetRsInterceptionForDate(DiagWriter* w, long d, long m, long y, int layer, int row, int col, double altitude) const {
        return ResistanceForDate(rsInterception, w, d, m, y, layer, row, col, altitude);
    }
    double GetRsEvaporationForJulDay(DiagWriter* w, int jd, int layer, int row, int col, double altitude) const {
        return ResistanceForJulDay(rsEvaporation, w, jd, layer, row, col, altitude);
    }
    double GetRsEvaporationForDate(DiagWriter* w, long d, long m, long y, int layer, int row, int col, double altitude) const {
        return ResistanceForDate(rsEvaporation, w, d, m, y, layer, row, col, altitude);
    }

    // Accessors.
    int GetCode() const { return code; }
    void SetCode(int value) { code = value; }
    const std::string& GetName() const { return name; }
    int GetMethod() const { return method; }
    int GetSampleDayCount() const { return sampleDayCount; }
    const int* GetSampleDays() const { return julDays.data(); }
    int GetSampleDay(int i) const { return i < 0 || i > sampleDayCount ? -1 : julDays[static_cast<std::size_t>(i)]; }
    const double* GetAltDeps() const { return altDep.data(); }
    double GetAltDep(int i) const { return i < 0 || i > sampleDayCount ? 0 : altDep[static_cast<std::size_t>(i)]; }
    const double* GetForcingThresholds() const { return forcingThreshold.data(); }
    double GetForcingThreshold(int i) const {
        return method != DynamicPhenology_3 || i < 0 || i > sampleDayCount ? -1
                                                                            : forcingThreshold[static_cast<std::size_t>(i)];
    }
    double GetRootDist() const { return rootDist; }
    double GetHReduDry() const { return hReduDry; }
    double GetTReduWet() const { return tReduWet; }
    double GetLimitReduWet() const { return limitReduWet; }
    double GetETPHamonFactor() const { return etpHamonFactor; }
    double GetIntercepCap() const { return intercepCap; }
    double GetStressFactorDynPhen() const { return stressFactorDynPhen; }
    double GetFStar() const { return fStar; }
    int GetJDReset_TStart() const { return jdResetTStart; }
    int GetMaxStartJDforDP1() const { return maxStartJDforDP1; }
    int GetDP1_t1_dorm() const { return dp1_t1_dorm; }
    double GetDP1_T_Bf() const { return dp1_T_Bf; }
    int GetDP2_t0_dorm() const { return dp2_t0_dorm; }
    int GetDP2_t1_dorm() const { return dp2_t1_dorm; }
    double GetDP2_T_Bf() const { return dp2_T_Bf; }
    double GetDP2_T_Bc() const { return dp2_T_Bc; }
    double GetDP2_Par_a() const { return dp2_Par_a; }
    double GetDP2_Par_b() const { return dp2_Par_b; }
    double GetDP2_Offset_1() const { return dp2_Offset_1; }
    double GetDP2_Offset_2() const { return dp2_Offset_2; }
    int GetDP4_t0_dorm() const { return dp4_t0_dorm; }
    int GetDP4_t1_dorm() const { return dp4_t1_dorm; }
    double GetDP4_T0() const { return dp4_T0; }
    double GetDP4_T1() const { return dp4_T1; }
    double GetDP4_Par_a() const { return dp4_Par_a; }
    double GetDP4_Par_b() const { return dp4_Par_b; }
    double GetDP4_T_xylstop() const { return dp4_T_xylstop; }
    int GetDP4_t_xs1() const { return dp4_t_xs1; }
    int GetDP4_SPSLF() const { return dp4_SPSLF; }
    int GetDynamicSampleIndex() const { return dynamicSampleIndex; }
    int GetInitialPhenologyStart() const { return initialPhenologyStart; }
    void SetInitialPhenologyStart(int value) { initialPhenologyStart = value; }
    unsigned char GetFirstSeasonFlag() const { return firstSeasonFlag; }
    void SetFirstSeasonFlag(unsigned char value) { firstSeasonFlag = value; }
    void SetStartTimeStacks(std::vector<double***> stacks, int levels) {
        startTimeStacks = std::move(stacks);
        startTimeLevels = levels;
    }
    void SetPhenologyStartGrids(std::vector<double**> grids) { phenologyStartGrids = std::move(grids); }
    void SetForcingThresholdGrids(std::vector<double**> grids) { forcingThresholdGrids = std::move(grids); }
    void SetForcingSumGrids(std::vector<double**> grids) { forcingSumGrids = std::move(grids); }
    int GetStartVegetationPeriodForBalance() const { return startVegetationPeriodForBalance; }
    int GetStopVegetationPeriodForBalance() const { return stopVegetationPeriodForBalance; }
    int GetJDVegetationResetForBalance() const { return jdVegetationResetForBalance; }
    void SetJDVegetationResetForBalance(int value) { jdVegetationResetForBalance = value; }
    int GetJDVegetationWriteForBalance() const { return jdVegetationWriteForBalance; }
    void SetJDVegetationWriteForBalance(int value) { jdVegetationWriteForBalance = value; }
    int GetInternalParameterMask() const { return internalParameterMask; }
    void SetInternalParameterMask(int value) { internalParameterMask = value; }
    int TestInternalParameters(int bits) const { return internalParameterMask & bits; }
    std::string GetInternalParameterText() const { return internalParameterText; }
    void GetSoilTillageDates(int& count, const int*& dates) const {
        count = soilTillageCount;
        dates = soilTillage.data();
    }
    int GetSR_cultivation() const { return srCultivation; }
    double GetSR_CropDistX() const { return srCropDistX; }
    double GetSR_CropDistY() const { return srCropDistY; }
    double GetSR_K_ST() const { return srKST; }
    double GetSR_C_WR() const { return srCWR; }
    void GetSR_rough_coeff1(double& a, double& b, double& c) const { a = srRough1[1], b = srRough1[2], c = srRough1[3]; }
    void GetSR_rough_coeff2(double& a, double& b, double& c) const { a = srRough2[1], b = srRough2[2], c = srRough2[3]; }
    double GetNfFreezing() const { return nfFreezing; }
    double GetNfThawing() const { return nfThawing; }
    double GetArcVegInFactFull() const { return arcVeg[0]; }
    double GetArcVegInFactSome() const { return arcVeg[1]; }
    double GetArcVegInUDIceWdg() const { return arcVeg[2]; }
    double GetArcVegBNratio() const { return arcVeg[3]; }
    double GetArcVegSenesce() const { return arcVeg[4]; }
    double GetArcVegRetran() const { return arcVeg[5]; }
    double GetArcVegFoliarProp() const { return arcVeg[6]; }
    double GetArcVegPropN() const { return arcVeg[7]; }
    double GetArcVegAGProp() const { return arcVeg[8]; }
    double GetArcVegMaxBio() const { return arcVeg[9]; }
    const double* GetArcVegSeedMaxProb() const { return arcVegSeedMaxProb.data(); }
    const double* GetArcVegUptakeEfficiency() const { return arcVegUptakeEfficiency.data(); }

    // Fields in their record order; read-only once the table is read.
    std::string name;
    int code = 0;
    int method = 0;
    int sampleDayCount = 0;
    int startTimeLevels = 0;
    int startVegetationPeriodForBalance = 0;
    int stopVegetationPeriodForBalance = 1000;
    int jdVegetationResetForBalance = 1;
    int jdVegetationWriteForBalance = 0;
    int internalParameterMask = 255;
    std::string internalParameterText = "11111111";
    std::vector<double***> startTimeStacks;
    std::vector<double**> phenologyStartGrids;
    std::vector<double**> forcingThresholdGrids;
    std::vector<double**> forcingSumGrids;
    int initialPhenologyStart = -1;
    int dynamicSampleIndex = -1;
    std::vector<int> julDays;
    std::vector<double> rsc, rsInterception, rsEvaporation;
    std::vector<double> albedo, lai, z0, vcf, rootDepth;
    std::vector<double> altDep;
    std::vector<double> forcingThreshold;
    double rootDist = 0, hReduDry = 0, tReduWet = 0, limitReduWet = 0;
    double etpHamonFactor = 1;
    double fStar = 0;
    int jdResetTStart = 0, dp1_t1_dorm = 0;
    double dp1_T_Bf = 0;
    int dp2_t0_dorm = 0, dp2_t1_dorm = 0;
    double dp2_T_Bc = 0, dp2_T_Bf = 0, dp2_Par_a = 0, dp2_Par_b = 0, dp2_Offset_1 = 0, dp2_Offset_2 = 0;
    int dp4_t0_dorm = 0, dp4_t1_dorm = 0;
    double dp4_T0 = 0, dp4_T1 = 0, dp4_Par_a = 0, dp4_Par_b = 0, dp4_T_xylstop = 0;
    int dp4_t_xs1 = 0, dp4_SPSLF = 0, maxStartJDforDP1 = 0;
    unsigned char firstSeasonFlag = 0;
    double stressFactorDynPhen = 0;
    double intercepCap = kCapacityNotGiven;
    std::vector<int> soilTillage{-9999};
    int soilTillageCount = 0;
    int srCultivation = 3;
    std::vector<double> srStemDiameter, srResidCovrg;
    double srCropDistX = 0.3, srCropDistY = 0.3, srKST = 10, srCWR = 1.5;
    std::array<double, 4> srRough1{0, 0.0198, 0.712, 0.142};
    std::array<double, 4> srRough2{0, 0.0198, 0.712, 0.142};
    std::vector<double> nFactor;
    double nfFreezing = kNotGiven, nfThawing = kNotGiven;
    // InFactFull, InFactSome, InUDIceWdg, BNratio, Senesce, Retran, FoliarProp,
    // PropN, AGProp, MaxBio.
    std::array<double, 10> arcVeg{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<double, 8> arcVegSeedMaxProb{};
    std::array<double, 7> arcVegUptakeEfficiency{};

private:
    // Methods 3, 4, 6 with a dynamic sample day.
    bool HasDynamicStart() const;
    // Sample day i after the altitude shift and the placement of the start.
    int ShiftedDay(int i, int start, double altitude) const;
    // The position of jd among the sample days of ApplyAltitudeCorrection.
    DayPosition SampleDayPosition(DiagWriter* writer, int jd, int start, double altitude, int row = 0,
                                  int col = 0) const;
    // The cell's phenology start of a linked entry, else -1.
    int CellStart(int layer, int row, int col) const;
    double ResistanceForDate(const std::vector<double>& value, DiagWriter* writer, long day, long month, long year,
                             int layer, int row, int col, double altitude) const;
    double ResistanceForJulDay(const std::vector<double>& value, DiagWriter* writer, int jd, int layer, int row,
                               int col, double altitude) const;
    void ReadBlockKeys(DiagWriter* writer, const std::string& block);
    // Per-sample-day arrays of n + 1 values holding the defaults of absent keys.
    void AllocateSampleDayArrays(int n);
};

// One day of one cell and layer under a land-use entry: the position of the
// day is found at the first evaluation that needs it and then shared by all
// the others, so a fault of the position comes from the first evaluation
// that needs it, as with single calls.
class LanduseCellDay {
public:
    LanduseCellDay(const LanduseTableEntry& entry, DiagWriter* writer, int jd, int layer, int row, int col,
                   double altitude)
        : entry_(entry), writer_(writer), jd_(jd), layer_(layer), row_(row), col_(col), altitude_(altitude) {}
    const LanduseTableEntry& Entry() const { return entry_; }
    int Layer() const { return layer_; }
    int Row() const { return row_; }
    int Col() const { return col_; }
    const LanduseTableEntry::DayPosition& Position() {
        if (!found_) {
            position_ = entry_.PositionOnJulDay(writer_, jd_, layer_, row_, col_, altitude_);
            found_ = true;
        }
        return position_;
    }
    double Value(const std::vector<double>& value) { return LanduseTableEntry::ValueAt(value, Position()); }
    // A resistance on the date of the Julian day (the monthly value for the
    // one-line form).
    double Resistance(const std::vector<double>& value, long day, long month, long year) {
        if (entry_.GetMethod() == LanduseTableEntry::OneLine)
            return LanduseTableEntry::MonthlyValue(value, day, month, year);
        return Value(value);
    }
    int VegetationStart() {
        return entry_.GetStartVegetationPeriodForBalance() == 0 ? 0 : entry_.VegetationStartAt(Position(), jd_);
    }
    int VegetationStop() {
        return entry_.GetStopVegetationPeriodForBalance() == 0 ? 0 : entry_.VegetationStopAt(Position(), jd_);
    }

private:
    const LanduseTableEntry& entry_;
    DiagWriter* writer_;
    int jd_, layer_, row_, col_;
    double altitude_;
    bool found_ = false;
    LanduseTableEntry::DayPosition position_;
};

// Names of the block methods 2..6 in the order a first line is tested for them.
inline constexpr const char* kLanduseMethodNames[] = {"VariableDayCount", "DynamicPhenology_1", "DynamicPhenology_2",
                                                     "DynamicPhenology_3", "DynamicPhenology_4"};

// Index of the method name (2..6), 0 for none of them.
int LanduseMethodOfName(const std::string& methodName);

}  // namespace fluvor
