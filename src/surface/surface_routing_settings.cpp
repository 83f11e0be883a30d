/*
 * Validates control-file values and fits the two inner-step bounds to the sub-step length. The
 * checks return silently on a valid value; otherwise they write a FATAL entry and throw an int
 * code. AdjustSubStepBounds works in place: it rejects bad bounds first, then passes both through
 * IntegerFraction and reports a bound only if its value changes.
 */
#include "surface/surface_routing_settings.h"

#include <cmath>

#include "framework/diag_writer.h"

namespace fluvor {

void CheckFlowPathMethod(DiagWriter& diag, int method, const std::string& moduleName) {
    if (method >= 1 && method <= 6) return;
    diag << "FATAL: \n-----------------error------------\ninvalid method (" << method << ") read for " << moduleName
         << "\n" << "[end-entry]";
    throw 10;
}

void CheckMaxStepsVelocity(DiagWriter& diag, int maxStepsVelocity, const std::string& sectionName) {
    if (maxStepsVelocity >= 1) return;
    diag << "FATAL: error in control file, [" << sectionName << "]: maximum iteration steps for velocity ("
         << maxStepsVelocity << ") must be at least 1" << "[end-entry]";
    throw 17;
}

namespace {

// Rounding the count down lengthens a bound that does not divide evenly: 3600 s with a bound of
// 1000 s gives k = 3 and 1200 s. A bound of 5000 s gives k = 0, and the whole 3600 s is returned.
double IntegerFraction(double subStep, double bound) {
    const double k = std::floor(subStep / bound);
    return k > 0.0 ? subStep / k : subStep;
}

}  // namespace

void AdjustSubStepBounds(DiagWriter& diag, double intervalMinutes, int subSteps, double& minSubTimeStep,
                         double& maxSubTimeStep, const std::string& sectionName) {
    const std::pair<const char*, double> bounds[] = {{"maximum", maxSubTimeStep}, {"minimum", minSubTimeStep}};
    // Both bounds are checked before either is changed, because IntegerFraction divides by them.
    for (const auto& [which, value] : bounds) {
        if (value > 0.0) continue;
        diag << "FATAL: error in control file, [" << sectionName << "]: the " << which << " sub time step (" << value
             << " s) must be above 0" << "[end-entry]";
        throw 17;
    }
    const double subStep = intervalMinutes / subSteps * 60.0;
    const double newMax = IntegerFraction(subStep, maxSubTimeStep);
    if (newMax != maxSubTimeStep) {
        diag << "INFO: longest allowed subtimestep changed from " << maxSubTimeStep << " to " << newMax
             << ". Must be integer fraction of time step in seconds." << "[end-entry]";
        maxSubTimeStep = newMax;
    }
    const double newMin = IntegerFraction(subStep, minSubTimeStep);
    if (newMin != minSubTimeStep) {
        diag << "WARNING: shortest allowed subtimestep changed from " << minSubTimeStep << " to " << newMin
             << ". Must be integer fraction of time step in seconds." << "[end-entry]";
        minSubTimeStep = newMin;
    }
}

}  // namespace fluvor
