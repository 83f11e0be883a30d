#include "topmodel/topmodel_kernels.h"

#include <algorithm>
#include <cmath>

namespace fluvor {

double StorageConstantMinutes(double hours) { return hours < 0.001 ? 60.0 : 60.0 * hours; }

double RetentionFactor(double dtMinutes, double hours) {
    return std::exp(-dtMinutes / StorageConstantMinutes(hours));
}

double ScaledThreshold(double hourly, double dtMinutes) { return hourly * std::pow(dtMinutes / 60.0, 0.6); }

double BaseflowScale(double dtMinutes, double Tkorr, double meanIndex) {
    return std::exp(std::log(dtMinutes * 6.0e7 * Tkorr) - meanIndex);
}

double TopmodelBaseflow(double QB0, double meanDeficit, double m) { return QB0 * std::exp(-meanDeficit / m); }

namespace {

// Exchange with the saturated zone: the water table inside the root zone
// fills the root zone's saturated share from below; below the root zone it
// may take up the inactive part. False on the capillary-flow fault.
//
// Where the inactive part of the root zone gives up capacity (all of it when
// the water table rises into the root zone, the part beyond the gap to the
// water table when it lies below), the water that capacity held joins the
// saturated zone: the deficit falls by it. Its empty share does not count
// again: the saturated zone's water is minus the deficit, so adding the
// empty share to the deficit as well would lose the whole capacity.
bool ExchangeWithSaturatedZone(double Z, TopmodelCellState& s, TopmodelCellResult& out) {
    const bool rootZone = s.nFK > 0;
    double F = 0;
    double G = 0;
    if (Z > s.SD) {
        if (s.SD <= 0.1) {
            F = (1 - s.SB) * s.nFK;
            G = 1;
        } else {
            G = 1 - s.SD / Z;
            if (G <= s.SSP) {
                F = (s.SBold - s.SB) * G * s.nFK;
            } else {
                const double H = (s.SBold - s.SB) * s.SSP * s.nFK;
                if (s.SSP == 1) {
                    out.G = G;
                    out.faultH = H;
                    out.capillaryFault = true;
                    return false;
                }
                F = ((1 - s.SB) * s.nFK - H) * (G - s.SSP) / (1 - s.SSP) + H;
            }
        }
        s.SSP = G;
        s.SD += F;
        if (rootZone) s.SB += F / s.nFK;
        s.SD -= s.SBia * s.nFKia;
        s.nFKia = 0;
        s.SBia = 1;
    } else {
        double I = 1;
        if (Z > 0) {
            G = std::min(0.0, 1 - s.SD / Z);
            I = rootZone ? 1 - s.nFKia / s.nFK : 1;
        } else {
            G = 1;
            if (!rootZone) {
                s.SSP = 1;
                out.F = 0;
                out.G = G;
                return true;
            }
            I = 1 - s.nFKia / s.nFK;
        }
        if (I < G) {
            F = -s.SBia * (s.nFKia + G * s.nFK);
            s.SD += F;
            s.nFKia = -G * s.nFK;
        }
        s.SSP = G;
    }
    out.F = F;
    out.G = G;
    return true;
}

}  // namespace

bool TopmodelCellStep(const TopmodelParameters& p, int method, const TopmodelCellInput& in, TopmodelCellState& s,
                      TopmodelCellResult& out) {
    const bool rootZone = s.nFK > 0;
    s.SD = in.meanDeficit - in.t;
    const double Z = 1000.0 * in.porosity * in.rootDepth * p.Rrueck;
    out.Z = Z;

    // Re-infiltration from the interflow storage into the free root zone.
    if (p.SHmax > 0.001 && rootZone) {
        const double C = (1 - s.SB) * s.nFK;
        double F = 0;
        if (s.SIF <= C)
            F = p.Rrueck * (s.SIF / p.SHmax) * s.SIF;
        else if (s.SIF > 0)
            F = p.Rrueck * (s.SIF / p.SHmax) * C;
        s.SIF -= F;
        s.SB += F / s.nFK;
    }

    if (!ExchangeWithSaturatedZone(Z, s, out)) return false;

    // Under a solid snow cover a share of the input runs off directly.
    double W = in.W;
    out.Dsnow = 0;
    if (in.snowSolid > 10 && W > 0) {
        out.Dsnow = p.QDsnow * W;
        W -= out.Dsnow;
    }
    out.W = W;

    // Infiltration: above the threshold the rest bypasses the root zone.
    if (!rootZone) {
        s.SUZ += W;
    } else if (W <= p.Pgrenz) {
        s.SB += W / s.nFK;
    } else {
        s.SB += p.Pgrenz / s.nFK;
        s.SUZ += W - p.Pgrenz;
    }

    // Root-zone overflow into the inactive part, then into the drainage. An
    // inactive part that fills up ends, and the water it held joins the
    // saturated zone (booked after the step's deficit has done its work).
    double joined = 0;
    if (rootZone && s.SB > 1) {
        const double E = (s.SB - 1) * s.nFK;
        if (s.nFKia < 1) {
            s.SUZ += E;
            s.SB = 1;
        } else {
            s.SBia += E / s.nFKia;
            s.SB = 1;
            if (s.SBia > 1) {
                s.SUZ += (s.SBia - 1) * s.nFKia;
                joined = s.nFKia;
                s.SBia = 1;
                s.nFKia = 0;
            }
        }
    }
    s.SBold = s.SB;

    // The drainage storage fills the interflow storage as far as the deficit
    // leaves room; what the interflow storage cannot hold runs off directly.
    double D = 0;
    if (s.SUZ > s.SD - p.SHmax) {
        if (s.SD >= p.SHmax) {
            s.SIF += s.SUZ + p.SHmax - s.SD;
            s.SUZ = s.SD - p.SHmax;
        } else {
            s.SIF += s.SUZ;
            s.SUZ = 0;
        }
    }
    if (s.SIF > p.SHmax) {
        D = s.SIF - p.SHmax;
        s.SIF = p.SHmax;
    }
    out.D = D;

    out.Q = (1 - p.rQI) * s.SIF;
    s.SIF -= out.Q;

    out.R = D + out.Dsnow + in.excess;

    const double reduction = s.SD >= 0 ? std::exp(-s.SD / p.m) : 1.0;
    out.P = std::min(s.SUZ, in.K * p.Kkorr * reduction);
    s.SUZ -= out.P;

    out.B = method == 2 ? p.alpha * reduction : 0.0;
    s.SD -= joined;
    return true;
}

double SlopeStabilityIndex(double rootCohesion, double soilCohesion, double wetDensity, double frictionAngle,
                           double soilDepth, double slopeDegrees, double SD, double porosity) {
    const double theta = slopeDegrees * 3.14159265359 / 180.0;
    if (!(soilDepth > 0) || !(wetDensity > 0) || !(theta > 0) || !(theta < 1.570796326795)) return -1;
    double h = 0;
    if (SD >= 0 && porosity > 0) h = std::min(soilDepth, std::max(0.0, soilDepth - SD / 1000.0 / porosity));
    return ((1 - (h / soilDepth) * 999.7 / wetDensity) * std::cos(theta) * std::tan(frictionAngle) +
            (rootCohesion + soilCohesion) / (soilDepth * 9.81 * wetDensity)) /
           std::sin(theta);
}

double FillablePorosity(double SUZ, double SD, double p, double E, double SB, double nFK) {
    double B = SD > 0 ? (1 - SUZ / SD) * p : 0.0;
    if (E > 0) B += (1 - SB) * nFK * 0.001 / E;
    return B;
}

InfiltrationOutcome GreenAmptInfiltration(double W, double K, double B, double suction, double previousFlag,
                                          double P) {
    InfiltrationOutcome out;
    out.water = W;
    if (!(W > K) || !(K > 0) || !(B > 0)) return out;
    const double S = B * suction;
    double I = 0;
    if (previousFlag < 0.5) {
        // Mein and Larson: the surface ponds after S / (W (W/K - 1)) of the
        // step; before that all of the input infiltrates.
        I = S / (W * (W / K - 1));
        if (I > 1) {
            out.share = I;
            return out;
        }
        K *= 1 - I;
    }
    out.share = I;
    double f = K / 2 + std::sqrt((2 * S + W * I) * K + K * K / 4 + (W * I) * (W * I));
    f = std::min(W, f);
    out.excess = (1 - P) * (W - f);
    out.water = (W - f) * P + f;
    out.flag = 1;
    return out;
}

}  // namespace fluvor
