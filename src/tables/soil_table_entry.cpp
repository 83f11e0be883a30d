/*
 * Reads one soil type, either from a line of plain fields or from a block in braces, checks its
 * values and derives the curves the soil model looks up. Both readers fill arrays with one value
 * per layer at 1..layerCount, then build the tables of water content and relative conductivity
 * over suction. The freezing tables are just sized and zeroed by the readers; BuildFreezingTables
 * has to fill them for a layer before its unfrozen fractions mean anything. The remaining methods
 * answer from these tables by linear interpolation. A failed read writes its message and throws a
 * number.
 */
#include "tables/soil_table_entry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>

#include "framework/out_of_range.h"
#include "tables/table_block.h"

namespace fluvor {

namespace {

// Thickness of a soil layer in m, after scaling.
constexpr double kThinnestLayer = 0.001;
constexpr double kThickestLayer = 1000;


// The block form throws 29 and the one-line form 30, so a caller can tell which reader refused the
// entry.
constexpr int kBlockError = 29;
constexpr int kLineError = 30;

// Thrown once a check has written its own message. ReadEntry then adds its general message without
// a further reason.
struct CheckFailed {};

// The cast matters: a negative char, such as a letter with an accent, must not be passed to
// isalnum.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The key as a whole word (so that ksat_topmodel never supplies ksat), or npos.
std::size_t FindWord(std::string_view text, std::string_view key, KeyOccurrence which) {
    std::size_t found = std::string_view::npos;
    for (std::size_t pos = text.find(key); pos != std::string_view::npos; pos = text.find(key, pos + 1)) {
        const bool before = pos > 0 && IsWordChar(text[pos - 1]);
        const bool after = pos + key.size() < text.size() && IsWordChar(text[pos + key.size()]);
        if (before || after) continue;
        found = pos;
        // First stops at the first whole word; Last goes on, so a later occurrence wins. Single
        // values are looked up with First, the lists per layer with Last.
        if (which == KeyOccurrence::First) break;
    }
    return found;
}

bool Has(std::string_view keys, std::string_view key) { return FindWord(keys, key, KeyOccurrence::First) != std::string_view::npos; }

// The value given as absent counts just when the key does not occur. Once the key is found, absent
// plays no part and the value starts from 0.
double Single(std::string_view keys, std::string_view key, double absent) {
    const std::size_t pos = FindWord(keys, key, KeyOccurrence::First);
    if (pos == std::string_view::npos) return absent;
    double value = 0;
    FirstWordDouble(BlockValueText(keys, pos), value, key);
    return value;
}

}  // namespace

// Sizes the arrays for indexes 0..n and wipes earlier contents. Layers count from 1; index 0 is
// later given the values of the top layer.
void SoilTableEntry::AllocateLayers(int n) {
    const auto size = static_cast<std::size_t>(n) + 1;
    for (std::vector<double>* a : {&thickness, &ksat, &theta_sat, &theta_res, &psi_FC, &Par_m, &Par_n, &alpha,
                                   &Par_tau, &k_recession, &DryHeatCapacity, &DryDensity, &DryThermalConduct})
        a->assign(size, 0.0);
}

// Tabulates the van Genuchten-Mualem curves of layer i. Its theta_sat, theta_res, alpha, Par_n,
// Par_m and Par_tau must be set before; a later change to one of them needs a new call.
void SoilTableEntry::BuildRetentionTables(int i) {
    const auto at = static_cast<std::size_t>(i);
    // Grows the three arrays together, so layers may be built in any order.
    if (thetaNodes.size() <= at) {
        thetaNodes.resize(at + 1);
        conductivityNodes.resize(at + 1);
        fieldCapacity.resize(at + 1);
    }
    NodeTable& w = thetaNodes[at];
    NodeTable& k = conductivityNodes[at];
    const double ts = theta_sat[at], tr = theta_res[at], a = alpha[at], n = Par_n[at], m = Par_m[at],
                 tau = Par_tau[at];
    w[0] = w[1] = ts;
    k[0] = 1;
    for (int j = 1; j < kTableEnd; ++j) {
        // With alpha times suction 1, n 2 and m 0.5 the saturation is 0.707. The next steps give
        // an inner term of 0.293 and, with tau 0.5, a relative conductivity of about 0.072.
        const double se = std::pow(1 / (1 + std::pow(a * kSuctions[static_cast<std::size_t>(j)], n)), m);
        w[static_cast<std::size_t>(j)] = tr + (ts - tr) * se;
        const double inner = 1 - std::pow(1 - std::pow(se, 1 / m), m);
        k[static_cast<std::size_t>(j)] = std::pow(se, tau) * inner * inner;
    }
    // The last node is set to the residual content and to no flow, whatever the curve would give
    // there, so the table has a definite dry end.
    w[kTableEnd] = tr;
    k[kTableEnd] = 0;
    // Needs the finished nodes above. Passing the two water contents stretches the result to the
    // range between them; with a residual content of 0 that stretching is skipped.
    fieldCapacity[at] = GetThetaFromSuction(i, kFieldCapacitySuction, tr, ts);
}

// Fills the freezing tables of layer i in two passes. The first follows the unfrozen fraction and
// its slope from 0 down to freezingLowerBound, with alpha * x * temperature in the place of alpha
// times suction. The second derives from the slopes by how much freezing is delayed.
void SoilTableEntry::BuildFreezingTables(int i, double x) {
    const auto at = static_cast<std::size_t>(i);
    const int s = freezingSteps;
    // An array that is already long enough is left alone; the nodes of this layer are overwritten
    // below.
    for (auto* t : {&unfrozenFraction, &unfrozenDerivative, &freezingOnset})
        if (t->size() <= at) t->resize(at + 1, std::vector<double>(static_cast<std::size_t>(s) + 1, 0.0));
    std::vector<double>& f = unfrozenFraction[at];
    std::vector<double>& d = unfrozenDerivative[at];
    std::vector<double>& o = freezingOnset[at];
    const double delta = freezingLowerBound / s, a0 = alpha[at], n = Par_n[at], m = Par_m[at];
    f[0] = 1;
    d[0] = 0;
    double dMax = 0, tStar = 0;
    for (int k = 1; k <= s; ++k) {
        const double t = k * delta, a = std::fabs(a0 * x * t);
        f[static_cast<std::size_t>(k)] = std::pow(1 / (1 + std::pow(a, n)), m);
        d[static_cast<std::size_t>(k)] = n * m * a0 * x * std::pow(a, n - 1) * std::pow(1 + std::pow(a, n), -m - 1);
        // Remembers the steepest node. Its temperature tStar and slope dMax are the scale for the
        // second pass.
        if (d[static_cast<std::size_t>(k)] > dMax) {
            dMax = d[static_cast<std::size_t>(k)];
            tStar = t;
        }
    }
    for (int k = 0; k <= s; ++k) {
        // Looks for the temperature r at which the slope, on the cold side of its peak, has
        // dropped to the share k / s of the maximum.
        const double g = static_cast<double>(k) / s * dMax;
        double r = freezingLowerBound;
        // If the slope at the coldest node has not dropped to g, no crossing lies inside the table
        // and r stays at freezingLowerBound.
        if (d[static_cast<std::size_t>(s)] < g) {
            int j = s - 1;
            while (j > 0 && d[static_cast<std::size_t>(j)] < g) --j;
            const double dj = d[static_cast<std::size_t>(j)], dj1 = d[static_cast<std::size_t>(j + 1)];
            // Weight of the warmer node j. Slopes 0.8 at j and 0.4 at j + 1 with g 0.5 give q
            // 0.25, so r lies three quarters of the way towards j + 1. Equal slopes would divide
            // by zero.
            const double q = dj == dj1 ? 0 : (g - dj1) / (dj - dj1);
            r = (1 - q) * (j + 1) * delta + q * j * delta;
        }
        // Three pieces that join without a jump. With tStar -1: an r of -1 or warmer gives 0, an r
        // of -1.3 gives -0.15 by either formula, and an r of -2 gives -0.85.
        double onset = r - 1.15 * tStar;
        if (r >= tStar)
            onset = 0;
        else if (r >= 1.2999999999999998 * tStar)
            onset = r - tStar * (1 + 0.1499999999999999 * (r - tStar) / (0.2999999999999998 * tStar));
        o[static_cast<std::size_t>(k)] = onset;
    }
}

// Water content of layer i at suction psi, interpolated between the nodes. When a and b are both
// positive the result is stretched to the range from a to b; passing 0 or a negative number for
// one of them switches that off.
double SoilTableEntry::GetThetaFromSuction(int i, double psi, double a, double b) const {
    const NodeTable& w = thetaNodes[static_cast<std::size_t>(i)];
    double theta;
    // The two end cases hold the content constant beyond the table. They also guarantee that psi
    // lies strictly inside it, which the search below relies on.
    if (psi >= kSuctions[kTableEnd]) {
        theta = w[kTableEnd];
    } else if (psi <= kSuctions[1]) {
        theta = w[1];
    } else {
        // Largest j in 1..29 with S[j] < psi.
        int lo = 1, hi = kTableEnd;
        // Bisection over the ascending suctions: the suction at lo stays below psi and the one at
        // hi never falls below it, until the two are neighbours.
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            (kSuctions[static_cast<std::size_t>(mid)] < psi ? lo : hi) = mid;
        }
        const double s0 = kSuctions[static_cast<std::size_t>(lo)], span = kSuctions[static_cast<std::size_t>(hi)] - s0;
        // Nodes that nearly coincide give the value of the lower one instead of a division by
        // almost nothing.
        theta = span < 0.001 ? w[static_cast<std::size_t>(lo)]
                             : w[static_cast<std::size_t>(lo)] +
                                   (psi - s0) / span * (w[static_cast<std::size_t>(hi)] - w[static_cast<std::size_t>(lo)]);
    }
    // With table ends 0.05 and 0.45, a content of 0.25 lies halfway; for a 0.1 and b 0.5 it
    // becomes 0.3.
    if (a > 0 && b > 0) theta = a + (theta - w[kTableEnd]) / (w[1] - w[kTableEnd]) * (b - a);
    return theta;
}

// Delay of freezing, as a positive temperature difference, at the relative saturation se. The
// stored values are zero or negative, hence the absolute value.
double SoilTableEntry::GetFreezingOnset(int i, double se) const {
    const std::vector<double>& o = freezingOnset[static_cast<std::size_t>(i)];
    const int s = freezingSteps;
    const double p = s * se;
    const int k = static_cast<int>(p);
    if (k < 0) return std::fabs(o[0]);
    // From the last node on there is no right-hand neighbour, so the end value is returned before
    // k + 1 could leave the table.
    if (k >= s) return std::fabs(o[static_cast<std::size_t>(s)]);
    // With 100 steps a saturation of 0.255 gives p 25.5, the mean of nodes 25 and 26.
    const double w = p - k;
    return std::fabs((1 - w) * o[static_cast<std::size_t>(k)] + w * o[static_cast<std::size_t>(k + 1)]);
}

// The offset o applies to the temperatures, the water contents and both results, which may hold
// several columns in one array. The residual and saturated contents are indexed by layer alone.
// Either result may be null when it is not wanted.
void SoilTableEntry::GetUnfrozenFractions(int o, double* fractions, double* derivatives, const double* temperatures,
                                          const double* thetas, const double* thetaRes, const double* thetaSat) const {
    for (int i = 1; i <= layerCount; ++i) {
        double derivative = 0;
        const double fraction = GetUnfrozenFractionOf(i, temperatures[o + i], thetas[o + i], thetaRes[i],
                                                      thetaSat[i], &derivative);
        if (fractions) fractions[o + i] = fraction;
        if (derivatives) derivatives[o + i] = derivative;
    }
}

// Share of the water in layer i that is still liquid at temperature t, with its slope. Above 0 it
// is 1 and at or below freezingLowerBound it is 0, both with slope 0.
double SoilTableEntry::GetUnfrozenFractionOf(int i, double t, double theta, double thetaRes, double thetaSat,
                                             double* derivative) const {
    const int s = freezingSteps;
    double fraction = 1, slope = 0;
    if (t <= freezingLowerBound) {
        fraction = 0;
    } else if (t <= 0) {
        // thetaSat must differ from thetaRes, otherwise this divides by zero.
        const double se = (theta - thetaRes) / (thetaSat - thetaRes);
        // Freezing starts below 0 by the delay of the layer. With a delay of 0.3, a temperature of
        // -0.2 shifts to 0.1 and everything stays liquid, while -0.5 is looked up at -0.2.
        const double shifted = t + GetFreezingOnset(i, se);
        if (shifted < 0) {
            const double p = s * shifted / freezingLowerBound;
            const int k = static_cast<int>(p);
            const double w = p - k;
            // u is the colder of the two nodes, kept within 1..s so that u - 1 and u both exist. A
            // p of 2.25 takes a quarter of node 3 and three quarters of node 2.
            const int u = k < 0 ? 1 : k >= s ? s : k + 1;
            const std::vector<double>& f = unfrozenFraction[static_cast<std::size_t>(i)];
            const std::vector<double>& d = unfrozenDerivative[static_cast<std::size_t>(i)];
            fraction = w * f[static_cast<std::size_t>(u)] + (1 - w) * f[static_cast<std::size_t>(u - 1)];
            slope = w * d[static_cast<std::size_t>(u)] + (1 - w) * d[static_cast<std::size_t>(u - 1)];
        }
    }
    if (derivative) *derivative = slope;
    return fraction;
}

// Uses the residual and saturated contents of the soil type itself and no offset, so the arrays
// passed in are indexed 1..layerCount.
void SoilTableEntry::GetUnfrozenFraction(const double* temperatures, const double* thetas, double* fractions) const {
    GetUnfrozenFractions(0, fractions, nullptr, temperatures, thetas, theta_res.data(), theta_sat.data());
}

void SoilTableEntry::GetUnfrozenFractionDerivative(const double* temperatures, const double* thetas,
                                                   double* derivatives) const {
    GetUnfrozenFractions(0, nullptr, derivatives, temperatures, thetas, theta_res.data(), theta_sat.data());
}

// Heat capacity per volume of each layer: ice and liquid water by their shares, the dry soil, and
// an additional term per layer. The dry values must be present for the layers; the block form
// stores them, whereas ReadLine empties those arrays.
void SoilTableEntry::GetVolumetricHeatCapacities(int o, const double* temperatures, double* capacities,
                                                 const double* fractions, const double* additional, double rho,
                                                 double cw, double c0, double c20, const double* thetas) const {
    for (int i = 1; i <= layerCount; ++i) {
        const double t = temperatures[o + i];
        // The value for ice runs linearly from c20 at -20 to c0 at 0 and is constant outside. At
        // -5 it is 0.75 * c0 + 0.25 * c20.
        const double ice = t < -20 ? c20 : t >= 0 ? c0 : (t / 20 + 1) * c0 + (t / -20) * c20;
        const double u = fractions[o + i];
        capacities[o + i] = ((1 - u) * ice + u * cw) * (rho * thetas[o + i]) +
                            DryDensity[static_cast<std::size_t>(i)] * DryHeatCapacity[static_cast<std::size_t>(i)] +
                            additional[o + i];
    }
}

// Keeps the value and its logarithm in step, so the value should be changed through here. A value
// of 0 or below has no logarithm; the substitute corresponds to a conductivity of about 1e-12.
void SoilTableEntry::SetKMinFrozenSoil(double value) {
    KMinFrozenSoil = value;
    lnKMinFrozenSoil = value > 0 ? std::log(value) : -27.631;
}

// Conductivity of the layers in partly frozen soil, blended on a logarithmic scale between the
// unfrozen value and KMinFrozenSoil. Without fractions the saturated conductivity is returned
// unchanged.
void SoilTableEntry::GetFrozenConductivities(double* conductivities, const double* fractions, const double* thetas,
                                             const double* thetaSat) const {
    for (int i = 1; i <= layerCount; ++i) {
        const double ks = ksat[static_cast<std::size_t>(i)];
        if (!fractions) {
            conductivities[i] = ks;
            continue;
        }
        double r = thetas[i] / thetaSat[i];
        // Keeps the saturation above 0 and at most 1, so the weight e below cannot exceed the
        // frozen share.
        if (r <= 0) r = 0.001;
        if (r > 1) r = 1;
        const double k = GetRelativeConductivity(i, thetas[i], 1, -1, -1) * ks;
        // Weight of the frozen end: half frozen at a saturation of 0.8 gives 0.4, so the result is
        // the unfrozen conductivity to the power 0.6 times the minimum to the power 0.4.
        const double e = (1 - fractions[i]) * r;
        // A layer without flow has no logarithm; the substitute stands for a conductivity of about
        // 1e-23.
        const double lnK = k <= 0 ? -52.95945713886305 : std::log(k);
        conductivities[i] = std::exp((1 - e) * lnK + e * lnKMinFrozenSoil);
    }
}

// Mode 1 spares a type whose block gave psi_FC, mode 0 overwrites it too, and other modes do
// nothing. The array keeps its size, so one emptied by ReadLine stays empty.
void SoilTableEntry::ApplyGlobalPsiFC(int mode, double value) {
    if (mode == 1 ? !psiFCUnassigned : mode != 0) return;
    std::fill(psi_FC.begin(), psi_FC.end(), value);
}

namespace {

// Why a count of layers is refused, in both forms of an entry.
std::string TooManyLayers(std::int64_t count) {
    return "layers: " + std::to_string(count) + " layers, a soil column takes at most " +
           std::to_string(SoilTableEntry::kMaxLayers);
}

}  // namespace

// Reads the one-line form, whose fields are known by position alone. The flag ok carries the
// state: after the first failure the later steps are skipped, and the end of the method writes the
// general message and throws.
void SoilTableEntry::ReadLine(DiagWriter* writer, const std::string& line, int variant,
                              const ControlTextPlace& place) {
    const std::vector<std::string_view> words = SplitFields(line, " \t\r\n");
    std::size_t next = 0;
    // Moves on to the next word with each call. The calls are chained with &&, so after a word
    // that is no number nothing further is taken.
    const auto number = [&](double& v) { return next < words.size() && ParseDoubleField(words[next++], v); };
    const auto integer = [&](int& v) { return next < words.size() && ParseIntField(words[next++], v); };
    bool ok = integer(code);
    std::string reason;
    if (ok) {
        ok = next < words.size() && words[next].size() <= kMaxNameLength;
        if (ok) name = std::string(words[next++]);
    }
    ok = ok && number(FCap) && number(mSB) && number(ksat_topmodel) && number(suction);
    // The contents are percentages: mSB 35 and FCap 25 leave a fillable share of 0.10.
    fillableFraction = (mSB - FCap) * 0.01;
    // A value the formulas cannot take, named with its place.
    const auto refuse = [&](const char* key, double value, const char* range) {
        reason = place.file.empty() ? OutOfRange(key, value, range)
                                    : DescribeOutOfRange(ControlFilePlace(place.file, place.line), key, value, range);
        ok = false;
    };
    if (ok)
        if (const std::optional<RangeFault> fault = TopmodelValuesFault())
            refuse(fault->key, fault->value, fault->range);
    // For variant 1 the entry ends with suction. Higher variants go on with the method, the
    // retention parameters, the layer count and thickness, maxratio and kReduction.
    if (ok && variant > 1) {
        ok = integer(method);
        if (ok && method != 1) {
            if (writer)
                *writer << "FATAL: error reading soil parameters for soil type " << code
                        << ": only old method 1 (van-Genuchten Parameter) is supported in Fluvor newer than 6.4.\n"
                        << "Use the new soil type table format instead." << "[end-entry]";
            ok = false;
        }
        double ts = 0, tr = 0, a = 0, n = 0, d = 0;
        int layers = 0;
        // Two layers at least: the top layer has its own thickness; a residual
        // content not below saturation would leave the curves undefined.
        ok = ok && number(ts) && number(tr) && number(a) && number(n) && integer(layers) && layers >= 2 &&
             layers <= kMaxLayers && ts > tr && n > 1 && number(d) && number(maxratio) && number(kReduction);
        if (!ok && layers > kMaxLayers) reason = TooManyLayers(layers);
        // The comparisons are written as negations so that a value that is not a number is refused
        // too.
        if (ok && !(a > 0)) refuse("alpha", a, "it must be above 0");
        if (ok && !(tr >= 0)) refuse("theta_res", tr, "it must lie between 0 and 1 and below theta_sat");
        if (ok && !(ts <= 1)) refuse("theta_sat", ts, "it must lie above 0 and not above 1");
        // The top layer takes 0.05 m out of the first d metres. At the limit of 0.1 the second
        // layer is just as thick as the top one.
        if (ok && d < 0.1) {
            if (writer)
                *writer << "FATAL: \nerror soil type " << code << ":\nthickness of single layers (here " << d
                        << " m)\nhas to be at minimum twice as thick as the\nthickness of the top layer (here " << 0.05
                        << " m)" << "[end-entry]";
            ok = false;
        }
        if (ok) {
            try {
                layerCount = layers;
                AllocateLayers(layers);
                // The one-line form has no values for these, so the zeros just allocated are
                // removed again and the arrays left empty.
                psi_FC.clear();
                k_recession.clear();
                DryHeatCapacity.clear();
                DryDensity.clear();
                DryThermalConduct.clear();
                // Index 0 is filled as well, because tables are built for it below.
                for (int i = 0; i <= layers; ++i) {
                    const auto at = static_cast<std::size_t>(i);
                    theta_sat[at] = ts;
                    theta_res[at] = tr;
                    alpha[at] = a;
                    Par_n[at] = n;
                    Par_m[at] = 1 - 1 / n;
                    Par_tau[at] = 0.5;
                    thickness[at] = d;
                }
                // The first two layers share one thickness d: with d 0.3 the layers are 0.05,
                // 0.25, 0.3 and so on, and the profile is layers * d deep.
                thickness[1] = 0.05;
                thickness[2] = d - 0.05;
                const double k = ksat_topmodel, r = kReduction;
                // The conductivity falls with depth as a power of kReduction; 0.025 m is the
                // middle of the top layer.
                ksat[1] = k * std::pow(r, 0.025);
                ksat[2] = k * std::pow(r, 0.05 + 0.5 * (thickness[2] - 0.05));
                for (int i = 3; i <= layers; ++i) {
                    // Depth of the middle of layer i. Below 2 m the decrease stops and the value
                    // of the layer above is kept: with d 0.3, layer 8 at 1.95 m is still computed
                    // and layer 9 copies it.
                    const double z = (i - 1.5) * d;
                    ksat[static_cast<std::size_t>(i)] = z <= 2 ? k * std::pow(r, z) : ksat[static_cast<std::size_t>(i - 1)];
                }
                ksat[0] = ksat[1];
                totalDepth = 0;
                for (int i = 1; i <= layers; ++i) totalDepth += thickness[static_cast<std::size_t>(i)];
                conductivityTableEnd = suctionTableEnd = kTableEnd;
                for (int i = 0; i <= layers; ++i) BuildRetentionTables(i);
                // Replaces the freezing tables as a whole, so nothing is left of an entry read
                // earlier into the same object.
                for (auto* t : {&unfrozenFraction, &unfrozenDerivative, &freezingOnset})
                    t->assign(static_cast<std::size_t>(layers) + 1,
                              std::vector<double>(static_cast<std::size_t>(freezingSteps) + 1, 0.0));
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
    }
    if (ok) return;
    if (writer) *writer << "FATAL: soil table code " << code << ": some values could not be read\n" << line << "\n"
                        << reason << "[end-entry]";
    throw kLineError;
}

// Reads the number of layers in each horizon. The counts 2, 3 and 5 give horizonCount 3,
// layerCount 10 and layersPerHorizon 10, 2, 3, 5, with the total at index 0.
void SoilTableEntry::ReadLayerCounts(const std::string& keys) {
    const std::size_t pos = FindWord(keys, "layers", KeyOccurrence::Last);
    if (pos == std::string::npos) throw BlockValueError("layers not found");
    const std::vector<std::string_view> fields = SplitFields(BlockValueText(keys, pos), " \t\r\n;,");
    if (fields.empty()) throw BlockValueError("layers without counts");
    horizonCount = static_cast<int>(fields.size());
    layersPerHorizon.assign(fields.size() + 1, 0);
    // Summed wide, so that counts near the largest int cannot wrap around.
    std::int64_t total = 0;
    for (std::size_t h = 0; h < fields.size(); ++h) {
        int n = 0;
        if (!ParseIntField(fields[h], n) || n < 1) throw BlockValueError("layer count");
        layersPerHorizon[h + 1] = n;
        total += n;
    }
    if (total > kMaxLayers) throw BlockValueError(TooManyLayers(total));
    layerCount = static_cast<int>(total);
    layersPerHorizon[0] = layerCount;
}

// Spreads one value per horizon over the layers of that horizon. With 2 and 3 layers, the values
// 0.4 and 0.3 become 0.4, 0.4, 0.3, 0.3, 0.3. The counts must have been read and the target sized
// before; values beyond the last horizon are ignored.
void SoilTableEntry::ReadLayerValues(const std::string& keys, const char* key, std::vector<double>& target) const {
    const std::size_t pos = FindWord(keys, key, KeyOccurrence::Last);
    if (pos == std::string::npos) throw BlockValueError(std::string(key) + " not found");
    // The block's closing brace may follow the last value.
    const std::vector<std::string_view> fields = SplitFields(BlockValueText(keys, pos), " \t\r\n}");
    double value = 0;
    int layer = 1;
    for (int h = 1; h <= horizonCount; ++h) {
        // value lives outside the loop, so a list that is too short repeats its last number for
        // the remaining horizons, and an empty one gives 0.
        if (static_cast<std::size_t>(h - 1) < fields.size()) {
            const std::string_view field = fields[static_cast<std::size_t>(h - 1)];
            if (!ParseDoubleField(field, value)) throw BlockValueError(key, field);
        }
        for (int k = 0; k < layersPerHorizon[static_cast<std::size_t>(h)]; ++k) target[static_cast<std::size_t>(layer++)] = value;
    }
    target[0] = target[1];
}

// Returns the first value out of range, or nothing. Both entry forms use it, each adding the place
// in its own way. The negated comparisons also catch a value that is not a number.
std::optional<SoilTableEntry::RangeFault> SoilTableEntry::TopmodelValuesFault() const {
    // The usable field capacity (FCap over the root depth) and the drainable
    // porosity (mSB - FCap) are storages, the conductivity the rate of the
    // percolation: none may be negative.
    if (!(FCap >= 0)) return RangeFault{"FCap", FCap, "it must not be below 0"};
    if (!(mSB >= FCap)) return RangeFault{"mSB", mSB, "it must not be below FCap"};
    if (!(ksat_topmodel >= 0)) return RangeFault{"ksat_topmodel", ksat_topmodel, "it must not be below 0"};
    // The infiltration's suction head: below 0 the capacity it gives falls
    // below the conductivity, or is no number at all.
    if (!(suction >= 0)) return RangeFault{"suction", suction, "it must not be below 0"};
    return std::nullopt;
}

// Goes back to the text instead of the layer arrays, because the error has to point at the very
// word that is refused. Words beyond the last horizon are not looked at, as they are not used
// either.
void SoilTableEntry::RefuseLayerValues(const std::string& keys, const char* key, bool (*inside)(double),
                                       const char* range) const {
    const std::size_t pos = FindWord(keys, key, KeyOccurrence::Last);
    if (pos == std::string::npos) return;
    const std::vector<std::string_view> fields = SplitFields(BlockValueText(keys, pos), " \t\r\n}");
    double value = 0;
    for (std::size_t h = 0; h < fields.size() && h < static_cast<std::size_t>(horizonCount); ++h)
        if (ParseDoubleField(fields[h], value) && !inside(value))
            throw BlockValueError(OutOfRange(key, value, range), fields[h].data());
}

// Reads the block form. Failures of the steps below meet in one message and throw 29; a block
// without MultipleHorizons is refused beforehand with a message of its own.
void SoilTableEntry::ReadEntry(DiagWriter* writer, const std::string& block, const std::string& /*methodName*/,
                               const ControlTextPlace& place) {
    if (block.find("MultipleHorizons") == std::string::npos) {
        if (writer) *writer << "FATAL: soil table definition method unknown " << block << "[end-entry]";
        throw kBlockError;
    }
    const std::size_t brace = block.find('{');
    // Keys are searched from the brace on, so a soil name that looks like a key is not taken for
    // one. The text is declared outside the try because errors hold pointers into it that the
    // handler still needs.
    const std::string keys = brace == std::string::npos ? std::string() : block.substr(brace);
    // What could not be read, when a value said so.
    std::string reason;
    try {
        ReadEntryHead(block, code, name, kMaxNameLength);
        ReadBlockKeys(writer, keys);
        return;
    } catch (const CheckFailed&) {
    } catch (const BlockValueError& e) {
        reason = "\n" + BlockErrorReason(e, keys, PlaceWithin(place, block, brace));
    } catch (const std::bad_alloc&) {
    }
    if (writer) *writer << "FATAL: Soil table code " << code << ": some values could not be read\n" << keys
                        << reason << "[end-entry]";
    throw kBlockError;
}

// The order matters: layer counts size the arrays, values are checked before they are used, and
// the curves are built after the last parameter they take. Errors are thrown to ReadEntry, which
// writes the closing message.
void SoilTableEntry::ReadBlockKeys(DiagWriter* writer, const std::string& keys) {
    RefuseKeysInOtherCase(
        keys, {"CapacityRedu", "DryDensity", "DryHeatCapacity", "DryThermalConduct", "EvapMaxDepth", "FCap",
               "GrainSizeDist", "KMinFrozenSoil", "MacroCapacity", "MacroDepth", "MaxInterflowDepth", "PMacroThresh",
               "Par_m", "Par_n", "Par_tau", "SU_PAR00", "SU_PAR01", "SU_PAR02", "SU_PAR03", "SU_PAR04", "SU_PAR05",
               "SU_PAR06", "SU_PAR07", "SU_PAR08", "SU_PAR09", "SU_PAR10", "ThicknessScaling", "alpha",
               "isArcVegType", "k_recession", "ksat", "ksat_topmodel", "layers", "mSB", "maxratio", "psi_FC",
               "suction", "theta_res", "theta_sat", "thickness"});
    ReadLayerCounts(keys);
    AllocateLayers(layerCount);
    // These six keys are required; a missing one throws. The lists further down have defaults.
    for (auto [key, target] : {std::pair{"ksat", &ksat}, {"theta_sat", &theta_sat}, {"theta_res", &theta_res},
                               {"alpha", &alpha}, {"Par_n", &Par_n}, {"thickness", &thickness}})
        ReadLayerValues(keys, key, *target);
    // The retention curve takes a power of alpha times the head and of the
    // saturation with 1 - 1 / Par_n as exponent, and water contents are
    // shares of a volume; a negative conductivity would move water up its
    // gradient and empty a layer below nothing. The table's other values are
    // the user's to choose.
    RefuseLayerValues(keys, "alpha", [](double v) { return v > 0; }, "it must be above 0");
    RefuseLayerValues(keys, "Par_n", [](double v) { return v > 1; }, "it must be above 1");
    RefuseLayerValues(keys, "theta_res", [](double v) { return v >= 0 && v < 1; },
                      "it must lie between 0 and 1 and below theta_sat");
    RefuseLayerValues(keys, "theta_sat", [](double v) { return v > 0 && v <= 1; },
                      "it must lie above 0 and not above 1");
    RefuseLayerValues(keys, "ksat", [](double v) { return v >= 0; }, "it must not be below 0");
    // Without a positive saturation range the retention curve is undefined:
    // refused at the residual content of the first horizon without one.
    for (int h = 1, layer = 1; h <= horizonCount && layer <= layerCount;
         layer += layersPerHorizon[static_cast<std::size_t>(h++)]) {
        // layer is the first layer of horizon h. Testing one layer per horizon is enough, since
        // the layers of a horizon share their values.
        const auto at = static_cast<std::size_t>(layer);
        if (theta_sat[at] > theta_res[at]) continue;
        const std::size_t pos = FindWord(keys, "theta_res", KeyOccurrence::Last);
        const std::vector<std::string_view> fields = SplitFields(BlockValueText(keys, pos), " \t\r\n}");
        // A short list gives its last value to the horizons after it.
        const char* word = fields.empty() ? keys.data() + pos
                                          : fields[std::min(fields.size(), static_cast<std::size_t>(h)) - 1].data();
        throw BlockValueError(OutOfRange("theta_res", theta_res[at], "it must lie between 0 and 1 and below theta_sat"),
                              word);
    }
    isArcVegType = Single(keys, "isArcVegType", 0);
    isArcVeg = isArcVegType != 0;
    EvapMaxDepth = Single(keys, "EvapMaxDepth", thickness[1]);
    ThicknessScaling = Single(keys, "ThicknessScaling", 1);
    if (ThicknessScaling != 1 && writer)
        *writer << "INFO: Soil layers for soil type " << code << " will be scaled by a factor of " << ThicknessScaling
                << "[end-entry]";
    totalDepth = 0;
    // Index 0 is scaled along with the layers to stay equal to the top one, but it does not count
    // towards the depth.
    for (int i = 0; i <= layerCount; ++i) {
        thickness[static_cast<std::size_t>(i)] *= ThicknessScaling;
        if (i > 0) totalDepth += thickness[static_cast<std::size_t>(i)];
    }
    // A layer without thickness would divide every flux of the soil column by
    // zero, and one of a few femtometres or of a thousand kilometres gives
    // fluxes and contents no double holds; the soil type is refused here,
    // where its name is still known.
    for (int i = 1; i <= layerCount; ++i)
        if (const double d = thickness[static_cast<std::size_t>(i)]; !(d >= kThinnestLayer && d <= kThickestLayer)) {
            if (writer)
                *writer << "FATAL: soil type " << code << " (" << name << "): layer " << i << " has a thickness of "
                        << d << " m after scaling, it must lie between " << kThinnestLayer << " and "
                        << kThickestLayer << " m[end-entry]";
            throw CheckFailed{};
        }
    if (Has(keys, "GrainSizeDist")) {
        const std::vector<std::string_view> fields =
            SplitFields(BlockValueText(keys, FindWord(keys, "GrainSizeDist", KeyOccurrence::First)), " \t\r\n}");
        // Takes at most seven numbers; with a shorter list the remaining fractions keep what they
        // held before.
        for (std::size_t k = 0; k < 7 && k < fields.size(); ++k)
            if (!ParseDoubleField(fields[k], GrainSizeDist[k])) throw BlockValueError("GrainSizeDist", fields[k]);
        // Throws after writing, so the first check that fails is the one reported.
        const auto fail = [&](const char* text) {
            if (writer) *writer << "FATAL: Grainsize distribution: " << text << code << "\n" << keys << "[end-entry]";
            throw CheckFailed{};
        };
        double sum = 0;
        bool negative = false;
        for (std::size_t k = 0; k < 7; ++k) {
            sum += GrainSizeDist[k];
            negative = negative || (k > 0 && GrainSizeDist[k] < 0);
        }
        if (GrainSizeDist[0] <= 0) fail("fraction of sand must be > 0 \nsoil type: ");
        if (negative) fail("all grain size fractions must be >= 0 (sand must be >0)\nsoil type: ");
        // The tolerance allows for fractions rounded in the file: a sum of 0.99995 passes, 0.999
        // does not.
        if (std::fabs(sum - 1) > 1e-4)
            fail("sum of all fractions (sand, silt, clay, stones1..4) must be 1.0\n soil type: ");
    }
    for (int k = 0; k <= 10; ++k) {
        // Pads to two digits, giving SU_PAR00 to SU_PAR10. A parameter that is absent becomes 0.
        const std::string key = std::string("SU_PAR") + (k < 10 ? "0" : "") + std::to_string(k);
        SU_PAR[static_cast<std::size_t>(k)] = Single(keys, key, 0);
    }
    // Remembered for ApplyGlobalPsiFC, which in mode 1 replaces just this default of 200 and
    // leaves values from the block alone.
    psiFCUnassigned = !Has(keys, "psi_FC");
    if (psiFCUnassigned)
        std::fill(psi_FC.begin(), psi_FC.end(), 200.0);
    else
        ReadLayerValues(keys, "psi_FC", psi_FC);
    const auto layerValues = [&](const char* key, std::vector<double>& target, double absent) {
        if (Has(keys, key))
            ReadLayerValues(keys, key, target);
        else
            std::fill(target.begin(), target.end(), absent);
    };
    layerValues("Par_tau", Par_tau, 0.5);
    layerValues("k_recession", k_recession, 1);
    // This default passes through the conversion below like a value from the file: 1000 mm/h
    // become about 2.8e-4 m/s.
    PMacroThresh = Single(keys, "PMacroThresh", 1000);
    MacroCapacity = Single(keys, "MacroCapacity", 0);
    CapacityRedu = Single(keys, "CapacityRedu", 1);
    MacroDepth = Single(keys, "MacroDepth", 1);
    layerValues("DryHeatCapacity", DryHeatCapacity, -1);
    layerValues("DryDensity", DryDensity, -1);
    layerValues("DryThermalConduct", DryThermalConduct, -1);
    // Without the key the minimum and its logarithm are left as they were.
    if (Has(keys, "KMinFrozenSoil")) SetKMinFrozenSoil(Single(keys, "KMinFrozenSoil", -1));
    // mm/h as written, m/s as used.
    PMacroThresh /= 3.6e6;
    MacroCapacity /= 3.6e6;
    maxratio = Single(keys, "maxratio", 1000);
    FCap = Single(keys, "FCap", 25);
    mSB = Single(keys, "mSB", 35);
    ksat_topmodel = Single(keys, "ksat_topmodel", 1e-5);
    suction = Single(keys, "suction", 300);
    fillableFraction = (mSB - FCap) * 0.01;
    // Checks the defaults together with the given values: a block with FCap 40 and no mSB is
    // refused, since mSB is then 35. In that case the key is not in the text and the error carries
    // no position.
    if (const std::optional<RangeFault> fault = TopmodelValuesFault()) {
        const std::size_t at = FindWord(keys, fault->key, KeyOccurrence::First);
        throw BlockValueError(OutOfRange(fault->key, fault->value, fault->range),
                              at == std::string::npos ? nullptr : keys.data() + at);
    }
    if (Has(keys, "Par_m")) {
        ReadLayerValues(keys, "Par_m", Par_m);
    } else {
        // The usual relation m = 1 - 1 / n, so a Par_n of 2 gives 0.5. Par_n must already be
        // filled here, and the curves below need the result.
        for (std::size_t i = 0; i < Par_m.size(); ++i) Par_m[i] = Par_n[i] == 0 ? 0 : 1 - 1 / Par_n[i];
    }
    MaxInterflowDepth = Single(keys, "MaxInterflowDepth", 2);
    conductivityTableEnd = suctionTableEnd = kTableEnd;
    for (int i = 0; i <= layerCount; ++i) BuildRetentionTables(i);
    for (auto* t : {&unfrozenFraction, &unfrozenDerivative, &freezingOnset})
        t->assign(static_cast<std::size_t>(layerCount) + 1, std::vector<double>(static_cast<std::size_t>(freezingSteps) + 1, 0.0));
    // Can follow the tables because they hold relative conductivities; the recession changes ksat
    // alone.
    ApplyConductivityRecession();
}

// Lowers ksat with depth inside each horizon. It multiplies the stored values, so a second call
// would apply the decrease twice.
void SoilTableEntry::ApplyConductivityRecession() {
    double z = 0, d = 0, previous = 0;
    int layer = 1;
    for (int h = 1; h <= horizonCount; ++h)
        for (int k = 0; k < layersPerHorizon[static_cast<std::size_t>(h)]; ++k, ++layer) {
            const auto at = static_cast<std::size_t>(layer);
            const double t = thickness[at];
            // z is the depth of the middle of the layer below the surface and d its depth below
            // the top of its horizon, so d starts anew with each horizon.
            z = layer == 1 ? t / 2 : z + previous / 2 + t / 2;
            d = k == 0 ? t / 2 : d + previous / 2 + t / 2;
            previous = t;
            // z grows from layer to layer, so the first middle below MaxInterflowDepth ends the
            // work for the deeper layers too.
            if (z > MaxInterflowDepth) return;
            // With layers of 0.1 m and a recession of 0.5 the factors are about 0.966 at d 0.05
            // and 0.901 at d 0.15. The default recession of 1 changes nothing.
            ksat[at] *= std::pow(k_recession[at], d);
        }
}

}  // namespace fluvor
