// Checks and adjustments of the surface routing's control-file values, kept
// apart from the model object so that they can be tested on plain numbers.
#pragma once

#include <string>

namespace fluvor {

class DiagWriter;

// A flow-path method outside 1..6 is FATAL (10), naming the module.
void CheckFlowPathMethod(DiagWriter& diag, int method, const std::string& moduleName);

// The velocity iteration needs at least one step: fewer is a control-file
// error (17).
void CheckMaxStepsVelocity(DiagWriter& diag, int maxStepsVelocity, const std::string& sectionName);

// Makes both inner-step bounds integer fractions of the sub-step
// S = intervalMinutes / subSteps x 60 s: a bound b becomes S / floor(S / b)
// (S when b > S). A changed maximum is an INFO, a changed minimum a WARNING.
// A bound not above 0 is a control-file error (17) naming the value.
void AdjustSubStepBounds(DiagWriter& diag, double intervalMinutes, int subSteps, double& minSubTimeStep,
                         double& maxSubTimeStep, const std::string& sectionName);

}  // namespace fluvor
