/*
 * Fills one land-use entry from the text of the control file, either from a single line of fields
 * in fixed order or from a block of named keys. The block form first settles the method, then the
 * code and name, then the sample days, whose number sizes the lists per sample day, and last the
 * values themselves. These lists count from 1, with index 0 kept for a value before the first.
 * Values that cannot be read and failed checks are reported to the writer, if there is one, and
 * end in the same integer exception.
 */
#include "tables/landuse_table_entry.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <string_view>

#include "framework/out_of_range.h"
#include "tables/table_block.h"

namespace fluvor {

namespace {

constexpr int kEntryError = 29;

// A check with its own message: the message is written, then the entry fails.
struct CheckFailed {};

// Writes the specific message and leaves the reading at once. ReadEntry catches the exception and
// adds its general message with the block text, so the user sees both. A null writer drops the
// text but not the failure.
[[noreturn]] void CheckFails(DiagWriter* writer, const std::string& message) {
    if (writer) *writer << message << "[end-entry]";
    throw CheckFailed{};
}

// A phenology key that its method cannot do without.
template <typename T>
void ReadRequired(DiagWriter* writer, const std::string& block, const char* key, int code, T& target) {
    if (!HasBlockKey(block, key))
        CheckFails(writer, std::string("FATAL: parameter \"") + key + "\" not found for land use " +
                               std::to_string(code));
    // The type of the target field picks the parser, so changing a field between int and double
    // also changes how its key is read.
    if constexpr (std::is_same_v<T, int>)
        target = BlockInt(block, key);
    else
        target = BlockDouble(block, key);
}

// The default is used just for a missing key; a key that is present goes to the parser. T is
// deduced from both the target and the default, so a double field needs 0.0 and an int field 0, or
// the call does not compile.
template <typename T>
void ReadOptional(const std::string& block, const char* key, T& target, T absent) {
    if (!HasBlockKey(block, key))
        target = absent;
    else if constexpr (std::is_same_v<T, int>)
        target = BlockInt(block, key);
    else
        target = BlockDouble(block, key);
}

// Per-sample-day list: read when present, else the default on every index.
void ReadOrFill(const std::string& block, const char* key, std::vector<double>& target, int n, double absent) {
    // The target must already have n + 1 elements, because ReadValues writes through a bare
    // pointer. The default also fills index 0.
    if (HasBlockKey(block, key))
        LanduseTableEntry::ReadValues(block, key, target.data(), n);
    else
        std::fill(target.begin(), target.end(), absent);
}

// The first count numbers of the value text at 1..count; index 0 stays 0.
template <std::size_t N>
void ReadArcVegList(const std::string& block, const char* key, std::array<double, N>& target, int count) {
    // A missing key leaves the list as it was. Otherwise index 0 is put back after reading,
    // whatever the reader left there.
    if (!HasBlockKey(block, key)) return;
    const double zero = target[0];
    LanduseTableEntry::ReadValues(block, key, target.data(), count);
    target[0] = zero;
}

// The words after a one-line entry's leading fields; false when one is missing
// or is no number.
struct LineWords {
    // The words are views into the line, so the line must outlive this object.
    std::vector<std::string_view> words;
    std::size_t next = 0;
    // A failed parse still moves on to the next word, so callers stop at the first false instead
    // of trying again.
    bool Double(double& value) { return next < words.size() && ParseDoubleField(words[next++], value); }
    bool Int(int& value) { return next < words.size() && ParseIntField(words[next++], value); }
};

}  // namespace

// The method number is the position in the name list plus 2, and 0 means unknown. Messages go back
// by subtracting 2: the name at index 2 gives 4, and 4 - 2 finds it again. The order of the names
// must therefore match the method constants.
int LanduseMethodOfName(const std::string& methodName) {
    for (int k = 0; k < 5; ++k)
        if (methodName == kLanduseMethodNames[k]) return k + 2;
    return 0;
}

void LanduseTableEntry::ReadValues(const std::string& block, const std::string& key, double* array, int count) {
    BlockDoubles(block, key, array, count);
}

// Index 0 of the list is a placeholder, so five elements mean four sample days.
void LanduseTableEntry::ReadJulDays(DiagWriter*, const std::string& block) {
    julDays = BlockDayList(block, "JulDays");
    sampleDayCount = static_cast<int>(julDays.size()) - 1;
}

void LanduseTableEntry::ReadSoilTillageDates(DiagWriter*, const std::string& block) {
    soilTillage = BlockDayList(block, "SoilTillage");
    soilTillageCount = static_cast<int>(soilTillage.size()) - 1;
}

// Needs the method and the sample-day count, so it runs after both are known. Each list gets n + 1
// elements to allow indices 1 to n.
void LanduseTableEntry::AllocateSampleDayArrays(int n) {
    const auto size = static_cast<std::size_t>(n + 1);
    for (std::vector<double>* a : {&rsc, &rsInterception, &rsEvaporation, &albedo, &lai, &z0, &vcf, &rootDepth,
                                   &altDep, &srStemDiameter, &srResidCovrg, &nFactor})
        a->assign(size, 0.0);
    std::fill(srStemDiameter.begin(), srStemDiameter.end(), 0.01);
    std::fill(srResidCovrg.begin(), srResidCovrg.end(), 0.01);
    std::fill(nFactor.begin(), nFactor.end(), kNotGiven);
    std::fill(rsInterception.begin(), rsInterception.end(), 20.0);
    std::fill(rsEvaporation.begin(), rsEvaporation.end(), 200.0);
    // Other methods get no thresholds here, so a reader of this list has to test the method first,
    // as the phenology code does.
    if (method == DynamicPhenology_3) forcingThreshold.assign(size, 0.0);
}

// Expects code, name, albedo, 12 monthly rsc values, 4 sample days and 4 values each of LAI, z0,
// VCF and root depth: 35 words, or 37 when variant is above 1. The first word that fails turns ok
// false, which skips the later reads, and the whole line is then reported. Words beyond these are
// ignored.
void LanduseTableEntry::ReadLine(DiagWriter* writer, const std::string& line, int variant) {
    LineWords in{SplitFields(line, " \t\r\n"), 0};
    bool ok = in.Int(code);
    if (ok) {
        // A name that is too long fails the line; it is not shortened.
        ok = in.next < in.words.size() && in.words[in.next].size() <= kMaxNameLength;
        if (ok) name = std::string(in.words[in.next++]);
    }
    double albedoValue = 0;
    ok = ok && in.Double(albedoValue);
    try {
        method = OneLine;
        sampleDayCount = 4;
        // Months are at 1 to 12; 0 and 13 later repeat December and January, so a neighbouring
        // month exists at both ends of the year.
        rsc.assign(14, 0.0);
        for (int m = 1; ok && m <= 12; ++m) ok = in.Double(rsc[static_cast<std::size_t>(m)]);
        julDays.assign(5, 0);
        for (int i = 1; ok && i <= 4; ++i) ok = in.Int(julDays[static_cast<std::size_t>(i)]);
        for (std::vector<double>* a : {&lai, &z0, &vcf, &rootDepth}) {
            a->assign(5, 0.0);
            for (int i = 1; ok && i <= 4; ++i) ok = in.Double((*a)[static_cast<std::size_t>(i)]);
            (*a)[0] = (*a)[4];
        }
        if (ok && variant > 1) ok = in.Double(rootDist) && in.Double(hReduDry);
        if (ok) {
            albedo.assign(5, albedoValue);
            // Places the last sample day in the year before: day 300 becomes -66. The lists above
            // hold their fourth value at index 0 to match, so the time before the first sample day
            // has a left end.
            julDays[0] = julDays[4] - 366;
            rsc[0] = rsc[12];
            rsc[13] = rsc[1];
            // Copied after the two extra months are set, so the interception resistance has them
            // as well.
            rsInterception = rsc;
            rsEvaporation.assign(14, 200.0);
            // Index 0 repeats index 4, like the other lists. The opposite signs move the first two
            // sample days later and the last two earlier with rising altitude.
            altDep = {-0.025, 0.025, 0.025, -0.025, -0.025};
            tReduWet = 0.95;
            limitReduWet = 0;
            srStemDiameter.assign(5, 0.01);
            srResidCovrg.assign(5, 0.01);
            nFactor.assign(5, kNotGiven);
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok) return;
    if (writer) *writer << "FATAL: landuse table code " << code << ": some values could not be read\n" << line << "\n"
                        << "[end-entry]";
    throw kEntryError;
}

// The method is settled first because ReadBlockKeys branches on it. The keys are searched from the
// brace on, so words in the head of the entry cannot be taken for keys.
void LanduseTableEntry::ReadEntry(DiagWriter* writer, const std::string& block, const std::string& methodName,
                                  const ControlTextPlace& place) {
    method = LanduseMethodOfName(methodName);
    if (method == 0) {
        if (writer) *writer << "FATAL: landuse table method unknown " << block << "[end-entry]";
        throw kEntryError;
    }
    firstSeasonFlag = 0;
    initialPhenologyStart = -1;
    const std::size_t brace = block.find('{');
    const std::string keys = brace == std::string::npos ? std::string() : block.substr(brace);
    // What could not be read, when a value said so.
    std::string reason;
    try {
        // Reading the code before the keys lets the messages of the checks name the land use.
        ReadEntryHead(block, code, name, kMaxNameLength);
        ReadBlockKeys(writer, keys);
        return;
    } catch (const CheckFailed&) {
    } catch (const BlockValueError& e) {
        // The place is moved on to the brace, because positions in the error refer to the text
        // that starts there.
        reason = "\n" + BlockErrorReason(e, keys, PlaceWithin(place, block, brace));
    } catch (const std::bad_alloc&) {
    }
    if (writer) *writer << "FATAL: landuse table code " << code << ": some values could not be read\n" << keys
                        << reason << "[end-entry]";
    throw kEntryError;
}

// The order matters: scalars come first, then the sample days and their checks, then the keys of
// the method, and only after the allocation the lists per sample day.
void LanduseTableEntry::ReadBlockKeys(DiagWriter* writer, const std::string& b) {
    // A key in the wrong case would otherwise look missing, and an optional one would silently
    // take its default. Add the spelling of a new key here to cover it too.
    RefuseKeysInOtherCase(
        b, {"Albedo", "AltDep", "ArcVegAGProp", "ArcVegBNratio", "ArcVegFoliarProp", "ArcVegInFactFull",
            "ArcVegInFactSome", "ArcVegInUDIceWdg", "ArcVegMaxBio", "ArcVegPropN", "ArcVegRetran",
            "ArcVegSeedMaxProb", "ArcVegSenesce", "ArcVegUptakeEfficiency", "DP1_T_Bf", "DP1_t1_dorm", "DP2_Offset_1",
            "DP2_Offset_2", "DP2_Par_a", "DP2_Par_b", "DP2_T_Bc", "DP2_T_Bf", "DP2_t0_dorm", "DP2_t1_dorm",
            "DP4_Par_a", "DP4_Par_b", "DP4_SPSLF", "DP4_T0", "DP4_T1", "DP4_T_xylstop", "DP4_t0_dorm", "DP4_t1_dorm",
            "DP4_t_xs1", "ETPHamonFactor", "ForcingThreshold", "HReduDry", "IntercepCap", "JDReset_TStart",
            "JDVegetationResetForBalance", "JDVegetationWriteForBalance", "JulDays", "LAI", "LimitReduWet",
            "RootDepth", "RootDist", "SR_C_WR", "SR_CropDistX", "SR_CropDistY", "SR_K_ST", "SR_ResidCovrg",
            "SR_StemDiameter", "SR_cultivation", "SR_rough_coeff1", "SR_rough_coeff2", "SoilTillage",
            "StartVegetationPeriodForBalance", "StopVegetationPeriodForBalance", "StressFactorDynPhen", "TReduWet",
            "VCF", "Z0", "maxStartJDforDP1", "nf_freezing", "nf_thawing", "rs_evaporation", "rs_interception", "rsc",
            "useInternalParameters"});
    rootDist = BlockDouble(b, "RootDist");
    tReduWet = BlockDouble(b, "TReduWet");
    if (HasBlockKey(b, "useInternalParameters")) {
        const std::string_view text = BlockValueText(b, "useInternalParameters");
        // The first character is the highest bit: "10100000" gives 128 + 32 = 160. A shorter text
        // leaves the low bits 0, so "11" gives 192, and characters after the eighth do not change
        // the mask.
        const std::size_t digit = text.find_first_of("01");
        if (digit == std::string_view::npos) throw BlockValueError("useInternalParameters");
        internalParameterText = std::string(text.substr(digit));
        internalParameterMask = 0;
        for (std::size_t k = 0; k < 8 && k < internalParameterText.size(); ++k)
            if (internalParameterText[k] == '1') internalParameterMask += 128 >> k;
    }
    ReadOptional(b, "LimitReduWet", limitReduWet, 0.0);
    ReadOptional(b, "ETPHamonFactor", etpHamonFactor, 1.0);
    hReduDry = BlockDouble(b, "HReduDry");
    ReadOptional(b, "StartVegetationPeriodForBalance", startVegetationPeriodForBalance, 0);
    ReadOptional(b, "StopVegetationPeriodForBalance", stopVegetationPeriodForBalance, 0);
    // The default of -1 marks "not given" for the table reader, which takes the first entry with a
    // value of at least 1 for the whole table.
    ReadOptional(b, "JDVegetationResetForBalance", jdVegetationResetForBalance, -1);
    ReadOptional(b, "JDVegetationWriteForBalance", jdVegetationWriteForBalance, -1);
    ReadOptional(b, "IntercepCap", intercepCap, kCapacityNotGiven);
    // Any value below 0 is "not given" (a table's -9999 as well as -1): the
    // capacity is then the interception model's per unit of leaf area.
    if (intercepCap < 0) intercepCap = kCapacityNotGiven;
    ReadOptional(b, "StressFactorDynPhen", stressFactorDynPhen, 0.0);

    ReadJulDays(writer, b);
    const int n = sampleDayCount;
    const std::string codeText = std::to_string(code);
    if (method == DynamicPhenology_3) {
        const std::string head = "FATAL: Error in Landuse Table (Code: " + codeText +
                                 "): for Method DynamicPhenology_3 the ";
        // The daily phenology gives days below 2 their table date at the new year, so a first
        // sample day of 1 is always in place before the open ones.
        if (julDays[1] != 1)
            CheckFails(writer, head + "first sample day (JulDay) must be 1 and not " + std::to_string(julDays[1]));
        if (julDays[static_cast<std::size_t>(n)] != 366)
            CheckFails(writer, head + "last sample day (JulDay) must be 366 and not " +
                                   std::to_string(julDays[static_cast<std::size_t>(n)]));
    }
    // DynamicPhenology_3 is left out, as it compares its sum with a threshold per sample day
    // instead of one F*.
    if (method == DynamicPhenology_1 || method == DynamicPhenology_2 || method == DynamicPhenology_4) {
        dynamicSampleIndex = -1;
        ReadRequired(writer, b, "F*", code, fStar);
    }
    // The DP1 keys are needed by the other dynamic methods too: a first season runs as
    // DynamicPhenology_1, and DynamicPhenology_3 takes its base temperature from DP1_T_Bf.
    if (method >= DynamicPhenology_1) {
        ReadRequired(writer, b, "DP1_t1_dorm", code, dp1_t1_dorm);
        ReadRequired(writer, b, "DP1_T_Bf", code, dp1_T_Bf);
        ReadRequired(writer, b, "JDReset_TStart", code, jdResetTStart);
        ReadRequired(writer, b, "maxStartJDforDP1", code, maxStartJDforDP1);
    }
    if (method == DynamicPhenology_1 || method == DynamicPhenology_2 || method == DynamicPhenology_4) {
        // The first negative day wins and the last position is not searched: for days 110, -1, 30,
        // 300 the index is 2.
        for (int i = 1; i <= n - 1 && dynamicSampleIndex < 0; ++i)
            if (julDays[static_cast<std::size_t>(i)] < 0) dynamicSampleIndex = i;
        // The evaluation holds the parameters before the dynamic sample day:
        // without one, the phenology would have no start to follow.
        if (dynamicSampleIndex < 0)
            CheckFails(writer, "FATAL: Error in Landuse Table (Code: " + codeText + "): for Method " +
                                   kLanduseMethodNames[method - 2] +
                                   " one sample day (JulDay) before the last must be negative to mark the "
                                   "dynamic sample day");
    }
    if (method == DynamicPhenology_2) {
        ReadRequired(writer, b, "DP2_t0_dorm", code, dp2_t0_dorm);
        ReadRequired(writer, b, "DP2_t1_dorm", code, dp2_t1_dorm);
        ReadRequired(writer, b, "DP2_T_Bf", code, dp2_T_Bf);
        ReadRequired(writer, b, "DP2_T_Bc", code, dp2_T_Bc);
        ReadRequired(writer, b, "DP2_Par_a", code, dp2_Par_a);
        ReadRequired(writer, b, "DP2_Par_b", code, dp2_Par_b);
        // Unlike the other DP2 keys, the offsets may be missing; the default is then reported as
        // information and reading goes on.
        const std::pair<const char*, double*> offsets[] = {{"DP2_Offset_1", &dp2_Offset_1},
                                                           {"DP2_Offset_2", &dp2_Offset_2}};
        const double defaults[] = {-3.4, 12};
        for (int k = 0; k < 2; ++k) {
            if (HasBlockKey(b, offsets[k].first)) {
                *offsets[k].second = BlockDouble(b, offsets[k].first);
                continue;
            }
            *offsets[k].second = defaults[k];
            if (writer)
                *writer << "INFO: parameter \"" << offsets[k].first << "\" not found for land use " << code
                        << "; Using default of " << defaults[k] << "[end-entry]";
        }
    }
    if (method == DynamicPhenology_4) {
        ReadRequired(writer, b, "DP4_t0_dorm", code, dp4_t0_dorm);
        ReadRequired(writer, b, "DP4_t1_dorm", code, dp4_t1_dorm);
        ReadRequired(writer, b, "DP4_T0", code, dp4_T0);
        ReadRequired(writer, b, "DP4_T1", code, dp4_T1);
        ReadRequired(writer, b, "DP4_Par_a", code, dp4_Par_a);
        ReadRequired(writer, b, "DP4_Par_b", code, dp4_Par_b);
        ReadRequired(writer, b, "DP4_T_xylstop", code, dp4_T_xylstop);
        ReadRequired(writer, b, "DP4_t_xs1", code, dp4_t_xs1);
        // The index may lie outside the sample days: the daily phenology then starts leaf fall
        // without moving any sample day.
        ReadRequired(writer, b, "DP4_SPSLF", code, dp4_SPSLF);
    }

    // Has to come before the reads below, which write through the data pointers of these lists.
    AllocateSampleDayArrays(n);
    if (method == DynamicPhenology_3) ReadValues(b, "ForcingThreshold", forcingThreshold.data(), n);
    for (auto [key, array] : {std::pair{"Albedo", &albedo}, {"rsc", &rsc}, {"LAI", &lai}, {"Z0", &z0},
                              {"VCF", &vcf}, {"RootDepth", &rootDepth}, {"AltDep", &altDep}})
        ReadValues(b, key, array->data(), n);
    ReadOrFill(b, "rs_interception", rsInterception, n, 20);
    ReadOrFill(b, "rs_evaporation", rsEvaporation, n, 200);

    if (HasBlockKey(b, "SoilTillage")) ReadSoilTillageDates(writer, b);
    if (HasBlockKey(b, "SR_cultivation")) {
        const std::string_view text = BlockValueText(b, "SR_cultivation");
        // "nonconserving" contains "conserving", so the longer word must be tested first; in the
        // other order it would be read as 1 instead of 2.
        if (text.find("other") != std::string_view::npos)
            srCultivation = 3;
        else if (text.find("nonconserving") != std::string_view::npos)
            srCultivation = 2;
        else if (text.find("conserving") != std::string_view::npos)
            srCultivation = 1;
        else
            CheckFails(writer, "FATAL: no valid value for parameter \"SR_cultivation\" for land use " + codeText);
    }
    ReadOptional(b, "SR_CropDistX", srCropDistX, 0.3);
    ReadOptional(b, "SR_CropDistY", srCropDistY, 0.3);
    ReadOptional(b, "SR_K_ST", srKST, 10.0);
    ReadOptional(b, "SR_C_WR", srCWR, 1.5);
    // Without the key the three coefficients keep the values they had before.
    if (HasBlockKey(b, "SR_rough_coeff1")) ReadValues(b, "SR_rough_coeff1", srRough1.data(), 3);
    if (HasBlockKey(b, "SR_rough_coeff2")) ReadValues(b, "SR_rough_coeff2", srRough2.data(), 3);
    ReadOrFill(b, "SR_StemDiameter", srStemDiameter, n, 0.01);
    ReadOrFill(b, "SR_ResidCovrg", srResidCovrg, n, 0.01);

    ReadOrFill(b, "n-factor", nFactor, n, kNotGiven);
    ReadOptional(b, "nf_freezing", nfFreezing, kNotGiven);
    ReadOptional(b, "nf_thawing", nfThawing, kNotGiven);

    const char* arcVegKeys[] = {"ArcVegInFactFull", "ArcVegInFactSome", "ArcVegInUDIceWdg", "ArcVegBNratio",
                                "ArcVegSenesce",    "ArcVegRetran",     "ArcVegFoliarProp", "ArcVegPropN",
                                "ArcVegAGProp",     "ArcVegMaxBio"};
    // The position in the key list is the index in arcVeg, so ArcVegMaxBio is element 9.
    // Reordering the keys would move values to other elements, and arcVeg may not have more
    // elements than there are keys.
    for (std::size_t k = 0; k < arcVeg.size(); ++k) ReadOptional(b, arcVegKeys[k], arcVeg[k], 1.0);
    ReadArcVegList(b, "ArcVegSeedMaxProb", arcVegSeedMaxProb, 7);
    ReadArcVegList(b, "ArcVegUptakeEfficiency", arcVegUptakeEfficiency, 5);
}

}  // namespace fluvor
