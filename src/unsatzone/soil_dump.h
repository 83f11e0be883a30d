// Dump mode of the soil columns: a debugging aid for unstable columns. The
// per-step driver keeps a copy of a column at the start of every inner step
// (per thread, see SoilDumpSnapshot), checks the column after the inner step
// and, when a value left its plausible range, writes the copy and the new
// values to a binary ".dmp" file (and, with layered snow or heat transfer, a
// readable ".dmp_asc" file); then the run stops or the values are set back
// into their range.
//
// Column arrays use the column index of column_view.h: snow levels 1-S..0
// above the soil layers 1..N; the snapshot arrays hold indices -S..N.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace fluvor {

// The failed checks of one column, each with the first failing index.
struct SoilDumpChecks {
    bool dgw = false;
    bool theta = false;
    int thetaLayer = 0;
    bool thetaSnow = false;
    int thetaSnowLayer = 0;
    bool heat = false;
    int heatLayer = 0;
    bool Any() const { return dgw || theta || thetaSnow || heat; }
};

// The baseflow of the cell below -10 or above 10.
bool BaseflowOutOfRange(double baseflow);
// First l in 1-S..N with a negative content (a missing value, -9999, is not
// negative) or one above saturation by more than 0.001; no value when none.
bool FindThetaOutOfRange(const double* theta, const double* thetaSat, int S, int N, int& layer);
// First l in 2-S..0 whose snow layer is missing below an existing one.
bool FindMissingSnowLayer(const double* theta, int S, int& layer);
// First l in 1-S..N whose temperature is outside -70..70 or a new extremum
// against its old value and the old and new values of its neighbours; the
// top active layer (first + 1) compares with `surface` in place of the layer
// above. Temperatures of -9998.9 and less are skipped.
bool FindHeatOutOfRange(const double* T, const double* Told, int S, int N, int first, double surface, int& layer);

// "MPI_<p>_<tags>dump_row_<r>_col_<c>_substep_<n>_<YYYYMMDDHH>" + ending.
std::string SoilDumpFileName(int process, const SoilDumpChecks& checks, int row, int col, int innerStep, int year,
                             int month, int day, int hour, const char* ending);

// The process-wide count of dumps. One fetch-and-add decides, so that two
// threads never both take the last file.
struct SoilDumpDecision {
    bool write = false;    // files are to be written
    int64_t countAfter = 0;
};
SoilDumpDecision ClaimSoilDump(std::atomic<int64_t>& counter, int64_t maxFiles);

// What the repair tells: nothing, the repair note, or the last note that
// says later repairs go on silently.
enum class RepairNote { kNone, kRepaired, kLastNote };
RepairNote RepairNoteFor(int64_t countAfter, int64_t maxFiles);
std::string RepairNoteText(RepairNote note);
// The message of a dump with close after dump (without the end mark).
std::string CloseAfterDumpMessage();

// Repairs: baseflow to -10 or 10; soil contents into 0..theta_sat; soil
// temperatures into -70..70 and a new extremum to the nearest compared value.
double RepairBaseflow(double baseflow);
void RepairTheta(double* theta, const double* thetaSat, int N);
void RepairHeat(double* T, const double* Told, int N, double surface);

// The values a dump file holds. The column arrays hold -S..N (N + 1 + S
// values); heat and snow parts are written only when their switch is on.
struct SoilDumpSnapshot {
    int32_t rootLayers = 0;
    double meanSuction = 0;
    double surfaceInflow = 0;
    double baseflow = 0;
    std::vector<double> realTranspiration;  // 0..n
    // inf, exf, suction_old, theta_old, theta_mean, hh, hgeo, q, qi,
    // theta_sat, dz, th_fc, theta_res, theta
    std::vector<double> column[14];
    bool heatOn = false;
    // fu, T, lambda, latent term, C, qh, T_new
    std::vector<double> heat[7];
    double heatStep = 0;
    double heatH = 0;
    int32_t heatStepsPerInnerStep = 0;
    double airTemperature = 0;
    double surfaceTemperature = 0;
    bool snowOn = false;
    // levels 0..S: solid, liquid, density, thickness
    std::vector<double> snow[4];
    double upperIndexSnow = 0, snowSolid = 0, snowLiquid = 0, snowTotal = 0;
    int32_t soilType = 0;
    std::vector<double> landuse;  // current values, 1..n
    int32_t hour = 0, day = 0, month = 0, year = 0;
    double innerSteps = 0;
    double innerStepLength = 0;
    int32_t first = 0;

    // Sizes every column array for N layers and S snow levels.
    void Resize(int N, int S, int landuseLayers);
    // Bytes of the binary file for these sizes and switches.
    std::size_t BinarySize() const;
};

// What the per-step driver knows of a cell's inner step beside its column
// arrays.
struct SoilDumpCell {
    int rootLayers = 0;
    double meanSuction = 0;
    double surfaceInflow = 0;     // of the previous inner step, m/s
    double* baseflow = nullptr;   // the cell's baseflow value (repaired in place)
    int innerSteps = 1;
    double innerStepLength = 0;   // s
    int first = 0;                // index above the uppermost active layer
    bool heatOn = false;
    double heatStep = 0;          // s
    int heatSteps = 0;            // per inner step
    double airTemperature = 0;
    double surfaceTemperature = 0;  // n-factor times the air temperature without snow
};

// Writes the binary file; false (and nothing written) when it cannot be opened.
bool WriteSoilDumpBinary(const std::string& path, const SoilDumpSnapshot& d);
// Writes the readable file: current values, then the snapshot's, per label.
bool WriteSoilDumpText(const std::string& path, const SoilDumpSnapshot& current, const SoilDumpSnapshot& old,
                       int S, int N);

}  // namespace fluvor
