// The base of every process model that owns a section of the control file.
// Its constructor takes the run-wide settings, finds the model's section,
// reads the model's switch ("flow control parameter", 0 = model off) and time
// interval, and leaves the control file standing on the next line for the
// derived constructor. The class adds the per-step date and progress line, the
// report of floating-point exceptions, the solar geometry of the model's place
// and the ranking of a model's own zone grid.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "framework/model_object.h"
#include "framework/module_context.h"
#include "framework/solar_geometry.h"
#include "framework/tracer_grid_record.h"
#include "framework/zone_sum.h"

namespace fluvor {

struct TracerSpec;
struct TracerGridRecord;
struct StatisticsRegistryEntry;

class teilmodellklasse : public modelobject {
public:
    // Throws an int code: 28 when the control file cannot be opened, 17 for a
    // missing required section, an unreadable switch or interval, or an active
    // model with an interval of 0 or less, 63 when the interval is shorter than
    // min_to_int_end. A missing optional section switches the model off.
    explicit teilmodellklasse(const ModuleContext& context);
    // The grid table may be gone by now: only the model's own memory is
    // released here.
    ~teilmodellklasse() override { ReleaseTracerGrids(false); }

    virtual int GetFlowControl();
    // The interval truncated to whole minutes.
    virtual int GetTimeStep();
    virtual int GetSubSteps();
    virtual void SetSubSteps(int n);
    // Reports a floating-point exception once after the SIGFPE handler marked
    // it (fpeState 1 -> INFO entry, state 2); any other state becomes 0. Safe
    // to call from inside parallel cell loops: one thread reports.
    virtual void ReportFpe(int i1, int i2, int i3, int i4, double a1, double a2, double a3, double a4,
                           double a5);

    // Solar geometry at the model's reference meridian, interval, time shift and
    // step date. Not meant to be overridden, and not virtual, so that per-cell
    // use costs no dispatch.
    double SolarDeclination(long day, int month);
    double EquationOfTime(long day, int month);
    double SunElevation(long day, int month, double lat, double lon, double hour);
    double SunPosition(long day, int month, double& azimuth, double& elevation, double lat, double lon,
                       double hour);
    double CosIncidenceAngle(double aspect, double slope, double sunAzimuth, double sunZenith) const {
        return solar.CosIncidenceAngle(aspect, slope, sunAzimuth, sunZenith);
    }
    void SunriseSunset(long day, int month, double& rise, double& set, double lat, double lon);
    // Fills dayWeight ... sunset for the current step.
    void ComputeDayNightShares();
    // The name under which the models weigh day and night.
    void ComputeDaylightShare() { ComputeDayNightShares(); }

    // Stores the step date and, every logInterval hours, writes the progress
    // line: text (or the module name) right-aligned in 20 characters, the
    // date, "(time of meteo data)" and extraText. Nothing for a switched-off
    // model or inside a parallel region.
    virtual void SetStepTime(long minute, long hour, long day, long month, long year, const char* text = nullptr,
                             const char* extraText = nullptr);

    // Tracer concentration grids: per tracer a zonal statistics file of the
    // concentration, a concentration-storage grid "concstor_tracer_<j>_<module>"
    // and a concentration-flux grid "concflux_tracer_<j>_<module>", registered
    // in free entries, and the decay factor for the model's step. errorCode 0
    // on success, else the failure's code (12 no free entry, 103 unexpected).
    // Models with tracers of their own add grids and call this.
    virtual void CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                   StatisticsRegistryEntry* statisticsRegistry, int registryCount);
    virtual double TracerMass(double concentration, double volume);
    // The concentration of two volumes mixed; 0 for no volume.
    virtual double MixConcentration(double conc1, double conc2, double volume1, double volume2);
    // The concentration left in volume - loss when loss leaves without
    // solute; 0 when nothing is left.
    virtual double EnrichConcentration(double conc, double volume, double loss);
    // Releases what CreateTracerGrids made; flushes the statistics.
    virtual void DeleteTracerGrids();
    // Share of tracer j (1..tracerCount) left after one step of this model.
    double TracerDecayFactor(int j) const;

    // Ranks the zones of the grid "zonegrid_soilmodel" for a model that keeps
    // zones of its own; the outputs point into arrays this object owns. Fails
    // with 33 (grid absent), 3 (code out of range), 4 (too many zones) or 7 (no
    // valid cell).
    void RankZones(double**& zoneGridOut, ZoneSum*& zoneRecordsOut, int*& zoneIndexOut, int& zoneCountOut,
                   int& maxZoneCodeOut);

    // A model that routing-only mode does not run is switched off and its
    // section closed, whatever its switch says.
    void SwitchOffInRoutingOnlyMode();

    int tracerCount = 0;
    bool routingOnly = false;
    TracerSpec* tracerSettings = nullptr;
    // Entries 1..tracerCount; entry 0 unused.
    std::vector<TracerGridRecord> tracerGrids;
    int flowControl = 0;
    // 1 when the model reads its initial states from grid files.
    int readGrids = 0;
    // 0 none, 1 signalled by the SIGFPE handler, 2 reported. Written by the
    // handler, hence sig_atomic_t.
    volatile std::sig_atomic_t fpeState = 0;
    double timeInterval = 0;
    double stepsPerDay = 0;
    int subSteps = 1;
    double latitude = 0;
    double longitude = 0;
    double referenceMeridian = 0;
    double dayWeight = 0;
    double nightShare = 0;
    double hoursBeforeSunrise = 0;
    double hoursAfterSunset = 0;
    int mostlyNight = 0;
    double sunrise = 0;
    double sunset = 0;
    double pi = 3.141592653;
    double degreesPerRadian = 57.29577952383886;
    // The zone grid (data of grid-table entry 1) at construction.
    double** zoneGrid = nullptr;
    double localTimeShift = 0;
    std::vector<int> rankedZoneCodes;
    std::vector<ZoneSum> rankedZoneRecords;

protected:
    // The first free registry entry; none: FATAL and 12.
    int FreeTracerEntry();
    // Releases the grids and statistics; freeEntries also clears their
    // registry entries.
    void ReleaseTracerGrids(bool freeEntries) noexcept;

private:
    // The geometry object with this model's place, interval, shift and date.
    SolarGeometry& Solar();
    void OpenSection(const ModuleContext& context);

    SolarGeometry solar;
};

}  // namespace fluvor
