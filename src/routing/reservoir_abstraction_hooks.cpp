// ABSTRACTION HOOKS: where a reservoir meets the abstractions of its routing
// description. The abstractions are a model of their own, built separately;
// until the two are joined every hook below sees no abstraction. What each
// hook has to do once AL_class exists is written above it.
#include <algorithm>

#include "routing/reservoir_kernels.h"
#include "routing/sp_class.h"

namespace fluvor {

// The first abstraction in the mode "intern_from_file_from_reservoir" whose
// replaced list holds 0 fixes the release of every sub-step to its table's
// value of the current row: set release and return true.
bool SP_class::ExternalRelease(AL_class** abstractions, int count, double& release) const {
    (void)abstractions;
    (void)count;
    (void)release;
    return false;
}

// Clears the step totals of the abstractions in the mode
// "intern_with_rule_from_reservoir".
void SP_class::BeginRuleAbstractions(AL_class** abstractions, int count) {
    (void)abstractions;
    (void)count;
}

// Per sub-step, for each abstraction i (1..count) in the mode
// "intern_with_rule_from_reservoir": take = its rule evaluation for the
// reference volume x d; an abstraction in the mode
// "intern_from_file_from_reservoir" replacing i overrides it (value x d for
// the first entry of its list, 0 for later ones, no-data keeps the rule);
// volume -= take; take = LimitRuleTake(take, volume, referenceVolume,
// connection); the step total becomes take + max(0, total so far).
void SP_class::RuleAbstractionsOfSubStep(AL_class** abstractions, int count, double referenceVolume,
                                         double& volume, double d, bool connection, int yearIn, int monthIn,
                                         int dayIn, int hourIn, int minuteIn, double*** flowTable) {
    (void)abstractions;
    (void)count;
    (void)referenceVolume;
    (void)volume;
    (void)d;
    (void)connection;
    (void)yearIn;
    (void)monthIn;
    (void)dayIn;
    (void)hourIn;
    (void)minuteIn;
    (void)flowTable;
}

// After the sub-steps: each rule abstraction's rate (m3/s) = its step total /
// stepSeconds; when year >= 1 the tables of the abstractions in the mode
// "intern_from_file_from_reservoir" move to their next row.
void SP_class::EndRuleAbstractions(AL_class** abstractions, int count, double stepSeconds, int yearIn) {
    (void)abstractions;
    (void)count;
    (void)stepSeconds;
    (void)yearIn;
}

// The water the rule abstractions take in the balance of the step: the sum
// of stepSeconds x rate over the abstractions in the mode
// "intern_with_rule_from_reservoir", each take cut so that the sum never
// exceeds storedVolume (cut the abstraction's rate with it).
double SP_class::RuleAbstractionTakes(AL_class** abstractions, int count, double stepSeconds,
                                      double storedVolume) {
    (void)abstractions;
    (void)count;
    (void)stepSeconds;
    (void)storedVolume;
    return 0;
}

}  // namespace fluvor
