// The soil-column arithmetic of the model's set-up and derived grids, as plain
// functions of one column: the equilibrium profile above a groundwater table,
// the groundwater and drainage layers of a profile, the water between two
// depths, the storage that saturated layers can give, the field capacities of
// the root zone and the take-over of a groundwater table given from outside.
//
// Arrays are indexed by layer 1..n (index 0 unused unless stated); hgeo[0] is
// the surface elevation and hgeo[k] the elevation of the bottom of layer k.
#pragma once

namespace fluvor {

class SoilTableEntry;

// Number of layers above the groundwater layer when the table is placed by
// ini_gw_level: floor((n - 1) / iniGwLevel) + 1.
int LayersAboveTableFromLevel(int n, double iniGwLevel);
// The same from a groundwater distance (m, negative below the surface): the
// first k = 0, 1, ... whose next layer's bottom lies at least that deep, at
// most n.
int LayersAboveTableFromDistance(const double* hgeo, int n, double distance);
// Bottom elevations hgeo[1..n] from the surface hgeo[0] and the thicknesses.
void LayerBottoms(const double* thickness, int n, double* hgeo);

// The water contents of a column in equilibrium with a groundwater table at
// the centre of layer m + 1: layers 1..m at the suction of their centre's
// height above that centre, layers m + 1..n saturated; theta[0] = theta_sat
// of layer 1. m must be below n.
void EquilibriumProfile(const SoilTableEntry& soil, const double* hgeo, int n, int m, double* theta);
// Hydraulic heads: head[0] = hgeo[0], head[k] = centre of layer k minus the
// suction of theta[k].
void HydraulicHeads(const SoilTableEntry& soil, const double* hgeo, const double* theta, int n, double* head);

// The groundwater layer of a profile: the uppermost of the saturated layers
// (above 0.9995 of saturation) that join the bottom layer, looking up from
// layer n - 1. level 0 when none; thetaAbove the content of the layer above
// it (theta[1] when none); distance (m, negative below the surface) the top
// of that layer, the bottom of the column when none.
struct GroundwaterLayer {
    int level = 0;
    double thetaAbove = 0;
    double distance = 0;
};
GroundwaterLayer FindGroundwaterLayer(const double* theta, const double* thetaSat, const double* hgeo, int n);

// A column read from a state of other soil parameters may hold more water in
// a layer than the run's saturation lets it. A layer above thetaSat[k] by more
// than what single-precision state grids round to (1e-6) gives that water up;
// it fills the layers with room from the bottom of the column up, as water
// from below fills a column, and what the column cannot hold is the surplus.
// removed[k] and added[k] receive the water (mm) each layer gave and took;
// moved is the water (mm) that went into other layers, surplus the water
// (mm) that has no room in the column. theta changes in place.
struct SaturationFit {
    double moved = 0;
    double surplus = 0;
    bool changed = false;
};
SaturationFit FitToSaturation(const double* thickness, const double* thetaSat, int n, double* theta, double* removed,
                              double* added);

// The first layer index k = 0, 1, ... n whose bottom lies at least
// depth - 0.01 m below the surface (n when none does).
int DrainageLayer(const double* hgeo, int n, double depth);

// Sum of value[k] times the thickness of layer k covered by 0..depth (m), the
// depth capped at the column depth less 1e-8; 1 for a span of 1e-8 m or
// less. Callers treat depth <= 0 themselves.
double ProfileAmount(const double* thickness, const double* value, int n, double depth);

// Water (mm) that layers g..n - 1 give between saturation and the content
// at 3.45 m suction; storable[k] = thickness[k] * (theta_sat - theta(3.45 m))
// of layer k.
double StorageCapacity(const double* storable, int g, int n);

// Field capacities of a root zone of depth d (> 0), in mm: the residual
// water, the water at field capacity above it, and the water held now above
// the residual water, with the usable share in percent.
struct FieldCapacity {
    double minimum = 0;
    double maximum = 0;
    double usable = 0;
    double usablePercent = 0;
};
FieldCapacity RootZoneFieldCapacity(const double* thickness, const double* thetaRes, const double* thetaFc,
                                    const double* theta, int n, double d);

// A groundwater table given from outside at elevation d, for a column whose
// table lies at G in layer r (1..n). storable[k] is theta_sat - theta(3.45 m)
// of layer k. Changes theta and returns the water added (m, negative when
// the table falls); level receives the new groundwater layer and d the table
// taken (the bottom of the column when d lies below it).
double ApplyExternalTable(const double* thickness, const double* thetaSat, const double* storable,
                          const double* hgeo, int n, double G, int r, double& d, double* theta, int& level);

}  // namespace fluvor
