// One soil type of [soil_table]: per numerical layer its thickness and van
// Genuchten-Mualem parameters, the lookup tables built from them, and the
// macropore, heat and TOPMODEL constants of the type.
//
// Layers are 1..N from the top; per-layer arrays hold N + 1 values, index 0
// repeating layer 1 in the block form. psi_FC is kept in cm as written (the
// soil model divides by 100 for metres); the suctions of the lookups are m.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "framework/diag_writer.h"
#include "tables/table_block.h"

namespace fluvor {

class SoilTableEntry {
public:
    static constexpr int kMaxNameLength = 199;
    static constexpr int kTableEnd = 30;
    static constexpr int kFreezingSteps = 1000;
    // Most layers a soil column takes. Every layer costs each soil type some
    // 25 kB of lookup tables (retention, and three freezing tables of 1001
    // values), every cell a level in each of the soil model's stacks, and
    // every column a pass of its solver in each sub-step. A thousand layers
    // already make a column of 1 m at the thinnest layer accepted (1 mm), or
    // of 100 m at 0.1 m, deeper than any unsaturated zone; a count read
    // without a bound (2147483647) would ask for hundreds of GiB before the
    // first step.
    static constexpr int kMaxLayers = 1000;
    // Suction support points in m, index 1..30 (index 0 unused).
    static constexpr std::array<double, 31> kSuctions = {
        0,    0,   0.0005, 0.001, 0.002, 0.005, 0.007, 0.01, 0.02, 0.03, 0.05, 0.07, 0.1, 0.15, 0.2, 0.3,
        0.4, 0.6, 0.8,    1.2,   1.6,   2.6,   3.45,  6.9,  20,   35,   50,   75,   100, 125,  150};
    using NodeTable = std::array<double, 31>;
    // Suction (m) at which a soil layer holds its drainable water no longer.
    static constexpr double kFieldCapacitySuction = 3.45;

    SoilTableEntry() = default;
    explicit SoilTableEntry(int codeIn) : code(codeIn) {}

    // One-line form; variant 1 ends after the TOPMODEL values. Failure: the
    // entry message and 30.
    void ReadLine(DiagWriter* writer, const std::string& line, int variant, const ControlTextPlace& place = {});
    // A MultipleHorizons block. Failure: its message, then the entry message
    // with the key text, and 29; a word the failure names is named with its
    // place when place is given.
    void ReadEntry(DiagWriter* writer, const std::string& block, const std::string& methodName,
                   const ControlTextPlace& place = {});
    // Mode 1: only entries without psi_FC of their own; mode 0: all.
    void ApplyGlobalPsiFC(int mode, double value);
    const std::vector<double>& GetKsat() const { return ksat; }

    // Tables of layer i.
    void BuildRetentionTables(int i);
    void BuildFreezingTables(int i, double factor);

    // Lookups; a > 0 and b > 0 map the caller's range [a, b] onto [theta_res, theta_sat].
    // The two the column solver calls for every layer in every pass are
    // defined below, where the callers' compiler can inline them.
    double GetSuctionFromTheta(int i, double theta, double a, double b) const;
    // The same for a caller that looks one layer up again and again at
    // contents close together (a search): interval holds the node interval
    // of its last lookup (0 for none), which is tried before the search of
    // the table, and gets this lookup's.
    double GetSuctionFromTheta(int i, double theta, double a, double b, int& interval) const;
    double GetThetaFromSuction(int i, double psi, double a, double b) const;
    double GetRelativeConductivity(int i, double theta, double f, double a, double b) const;
    double GetFreezingOnset(int i, double se) const;
    void GetUnfrozenFractions(int o, double* fractions, double* derivatives, const double* temperatures,
                              const double* thetas, const double* thetaRes, const double* thetaSat) const;
    // One layer i at temperature t and water content theta; the slope d(fu)/dT
    // goes to derivative when given.
    double GetUnfrozenFractionOf(int i, double t, double theta, double thetaRes, double thetaSat,
                                 double* derivative = nullptr) const;
    void GetUnfrozenFraction(const double* temperatures, const double* thetas, double* fractions) const;
    void GetUnfrozenFractionDerivative(const double* temperatures, const double* thetas, double* derivatives) const;
    void GetVolumetricHeatCapacities(int o, const double* temperatures, double* capacities, const double* fractions,
                                     const double* additional, double rho, double cw, double c0, double c20,
                                     const double* thetas) const;
    void GetFrozenConductivities(double* conductivities, const double* fractions, const double* thetas,
                                 const double* thetaSat) const;

    std::string name;
    int code = 0;
    int method = 0;
    double isArcVegType = 0;
    bool isArcVeg = false;
    double FCap = 0, mSB = 0, fillableFraction = 0, ksat_topmodel = 0, suction = 0;
    // The TOPMODEL root zone's usable field capacity (mm) over a root depth
    // (m): FCap is in volume percent.
    double UsableFieldCapacity(double rootDepth) const { return FCap * rootDepth * 10; }
    int conductivityTableEnd = 0, suctionTableEnd = 0;
    int layerCount = 0;    // N
    int horizonCount = 0;  // H
    std::vector<int> layersPerHorizon;
    std::vector<NodeTable> thetaNodes;         // W, both sides
    // Per layer the water content at kFieldCapacitySuction over the layer's
    // own theta_res..theta_sat: a soil parameter, looked up once with the
    // tables rather than for every column after every sub-step.
    std::vector<double> fieldCapacity;
    std::vector<NodeTable> conductivityNodes;  // K
    std::vector<double> ksat, thickness, theta_sat, theta_res, psi_FC;
    bool psiFCUnassigned = false;
    std::vector<double> Par_n, Par_m, alpha, Par_tau, k_recession;
    double kReduction = 0, maxratio = 0, EvapMaxDepth = 0.1, MaxInterflowDepth = 0, ThicknessScaling = 0;
    double totalDepth = 0;
    double PMacroThresh = 1, MacroCapacity = 0, MacroDepth = 0, CapacityRedu = 1;
    std::array<double, 7> GrainSizeDist{0.3333, 0.3333, 0.3334, 0, 0, 0, 0};
    std::array<double, 11> SU_PAR{};
    std::vector<double> DryHeatCapacity, DryDensity, DryThermalConduct;
    double KMinFrozenSoil = -1, lnKMinFrozenSoil = -20;
    // Sets the minimum conductivity of frozen soil with the logarithm the
    // frozen conductivities use (-27.631 for a value that is not above 0).
    void SetKMinFrozenSoil(double value);
    double freezingLowerBound = -10;
    std::array<double, 2> heatConduction{-1, -1};
    int freezingSteps = kFreezingSteps;
    std::vector<std::vector<double>> unfrozenFraction, unfrozenDerivative, freezingOnset;

private:
    // The node interval that holds t on a table that falls with the index
    // and brackets t strictly (w[1] > t > w[kTableEnd]): the largest j with
    // w[j] > t.
    static int IntervalAbove(const NodeTable& w, double t);
    void AllocateLayers(int n);
    void ReadBlockKeys(DiagWriter* writer, const std::string& keys);
    // Spreads the horizon values of the key's last occurrence over the layers.
    void ReadLayerValues(const std::string& keys, const char* key, std::vector<double>& target) const;
    // Refuses a horizon value of the key's last occurrence that inside does
    // not take, naming the value's place and range.
    // A value of the TOPMODEL soil the formulas cannot take, with its range.
    struct RangeFault {
        const char* key;
        double value;
        const char* range;
    };
    std::optional<RangeFault> TopmodelValuesFault() const;
    void RefuseLayerValues(const std::string& keys, const char* key, bool (*inside)(double), const char* range) const;
    void ReadLayerCounts(const std::string& keys);
    void ApplyConductivityRecession();
};

// A fixed ladder of conditional moves in place of a branching bisection: the
// lookups run for every layer in every solver pass, and their branches are
// not predictable.
inline int SoilTableEntry::IntervalAbove(const NodeTable& w, double t) {
    constexpr int end = kTableEnd;
    int lo = 1;
    for (int step = 16; step >= 1; step /= 2) {
        const int probe = std::min(lo + step, end);
        lo = w[static_cast<std::size_t>(probe)] > t ? probe : lo;
    }
    return lo;
}

inline double SoilTableEntry::GetSuctionFromTheta(int i, double theta, double a, double b, int& interval) const {
    const NodeTable& w = thetaNodes[static_cast<std::size_t>(i)];
    const double tr = w[kTableEnd], ts = w[1];
    const double t = a > 0 && b > 0 ? tr + (ts - tr) * (theta - a) / (b - a) : theta;
    if (t <= w[kTableEnd]) return kSuctions[kTableEnd];
    if (t >= w[1]) return 0;
    // The table falls with the index: the last interval is this one when its
    // upper node is above t and the next node is not.
    const bool same = interval >= 1 && interval < kTableEnd && w[static_cast<std::size_t>(interval)] > t &&
                      !(w[static_cast<std::size_t>(interval + 1)] > t);
    const int lo = same ? interval : IntervalAbove(w, t), hi = lo + 1;
    interval = lo;
    const double q = (t - w[static_cast<std::size_t>(hi)]) / (w[static_cast<std::size_t>(lo)] - w[static_cast<std::size_t>(hi)]);
    return (1 - q) * kSuctions[static_cast<std::size_t>(hi)] + q * kSuctions[static_cast<std::size_t>(lo)];
}

inline double SoilTableEntry::GetSuctionFromTheta(int i, double theta, double a, double b) const {
    int none = 0;
    return GetSuctionFromTheta(i, theta, a, b, none);
}

inline double SoilTableEntry::GetRelativeConductivity(int i, double theta, double f, double a, double b) const {
    const NodeTable& w = thetaNodes[static_cast<std::size_t>(i)];
    const NodeTable& k = conductivityNodes[static_cast<std::size_t>(i)];
    const double tr = w[kTableEnd], ts = w[1];
    double x = a > 0 && b > 0 ? tr + f * (ts - tr) * (theta - a) / (b - a) : tr + f * (theta - tr);
    x = std::max(tr, x);
    if (x >= ts) return 1;
    if (x <= tr) return 0;
    const int lo = IntervalAbove(w, x), hi = lo + 1;
    const double q = (x - w[static_cast<std::size_t>(hi)]) / (w[static_cast<std::size_t>(lo)] - w[static_cast<std::size_t>(hi)]);
    return (1 - q) * k[static_cast<std::size_t>(hi)] + q * k[static_cast<std::size_t>(lo)];
}

}  // namespace fluvor
