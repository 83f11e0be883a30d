// The abstractions of the routing elements: set-up from the description, the
// rule sections, the link of every internal abstraction to the internal inflow
// that receives its water, and the step that takes the water at the outlet.
#include <sstream>

#include "framework/time_series_table.h"
#include "routing/abflussmodellklasse.h"
#include "routing/abstractions.h"
#include "routing/routingclass.h"

namespace fluvor {

// Turns channel position k into abstraction position o and hands the rest of the text to that
// abstraction. Call it for every abstraction before LinkReplacedAbstractions or LinkAbstractions,
// since both search the numbers stored here.
void routingclass::SetAblaufModus(int k, const std::string& text, std::size_t at, double intervalEndOffsetHours,
                                  const std::string& outputDirectory) {
    // The first call creates all nAL abstractions at once, before k is checked, so later calls
    // find every position filled. Its interval offset and output directory go to all of them;
    // those of later calls are not used. Position 0 is an unlinked placeholder that keeps the
    // numbering 1-based.
    if (abstractions.empty() && nAL > 0) {
        abstractionNumber.assign(static_cast<std::size_t>(nAL + 1), 0);
        abstractionExchange.assign(static_cast<std::size_t>(nt + 1), 0.0);
        for (int n = 0; n <= nAL; ++n) {
            abstractions.push_back(std::make_unique<AL_class>());
            if (n > 0)
                abstractions.back()->SetLinks(diag, tracers, nt, ownCode, std::string(), area, areaDivisor,
                                              timeStepMinutes, intervalEndOffsetHours, outputDirectory);
        }
    }
    // Positions run through tributaries, summed tributaries and inflows before the abstractions:
    // with nOL = 2, nSUM = 1 and nZL = 1, k = 5 gives o = 1. Any k outside the abstractions is
    // ignored.
    const int o = k - nOL - nSUM - nZL;
    if (o < 1 || o > nAL || at == std::string::npos) return;
    std::istringstream in(text.substr(at + 2));
    int number = 0;
    in >> number;
    // A number that ends the text sets the end-of-file state, and an unreadable one sets the fail
    // state and leaves 0; clearing lets ReadDescription start on a usable stream either way.
    in.clear();
    abstractionNumber[static_cast<std::size_t>(o)] = number;
    abstractions[static_cast<std::size_t>(o)]->ReadDescription(number, in, startYear, startMonth, startDay, startHour,
                                                               startMinute);
}

// Starts at 1 to pass over the placeholder; without abstractions the vector is empty and the loop
// does not run.
void routingclass::ReadAbstractionRules(ControlFile& file) {
    for (int n = 1; n < static_cast<int>(abstractions.size()); ++n)
        abstractions[static_cast<std::size_t>(n)]->ReadAbstractionRules(file);
}

double routingclass::GetAbstractionSum() { return abstractionSum; }

// Translates the abstraction numbers of the description into positions in this element, so that
// they can index its vectors directly. With abstractionNumber = {0, 7, 4}, the list {4, 0, 9}
// becomes {2, 0}: 0 is kept as 0, and 9, which matches nothing, adds no entry, so the two lists
// can differ in length.
void routingclass::LinkReplacedAbstractions() {
    for (int n = 1; n < static_cast<int>(abstractions.size()); ++n) {
        AL_class& al = *abstractions[static_cast<std::size_t>(n)];
        if (al.mode != kAbstractionInternFromFileFromReservoir || al.replacedAbstractions.empty()) continue;
        // Clearing first keeps a repeated call from appending the same positions again.
        al.replacedPositions.clear();
        for (const int number : al.replacedAbstractions) {
            if (number == 0) {
                al.replacedPositions.push_back(0);
                continue;
            }
            for (int m = 1; m <= nAL; ++m)
                if (abstractionNumber[static_cast<std::size_t>(m)] == number) {
                    al.replacedPositions.push_back(m);
                    break;
                }
        }
    }
}

// Computes the abstractions in order of position, records them, takes them from the outlet if
// asked and passes internal ones to their inflow column. Route calls it after the outlet values
// are final: with the outlet's water, or, when there are reservoirs, with the last one's water and
// concentrations and takeFromOutlet false.
void routingclass::RouteAbstractions(long year, long month, long day, long hour, long minute, double available,
                                     const double* concentrations, bool takeFromOutlet) {
    // Reset before the early return, so an element without abstractions reports 0.
    abstractionSum = 0;
    if (abstractions.empty()) return;
    const int o = ownIndex;
    const double A = area / areaDivisor;
    // One buffer serves all abstractions and is overwritten in each pass: X[0] holds the
    // discharge, X[1..nt] the concentrations.
    double* X = abstractionExchange.data();
    for (int n = 1; n <= nAL; ++n) {
        AL_class& al = *abstractions[static_cast<std::size_t>(n)];
        if (al.mode == kAbstractionInternWithRuleFromReservoir) continue;
        // The sum and the available water go in by pointer and are shared by the whole loop, so
        // the order of the abstractions can affect the amounts.
        const double amount = al.ComputeAbstraction(S, &abstractionSum, &available, year, month, day, hour, minute);
        X[0] = MmToDischarge(amount, A, timeStepMinutes);
        for (int t = 1; t <= nt; ++t) X[t] = concentrations != nullptr ? concentrations[t] : S[t][o];
        // The initial routing (year 0) writes no rows: the file holds the
        // steps of the run.
        if (month > 0 && year > 0) al.RecordOutput(year, month, day, hour, minute, X);
        // S[0][o] is the mean of the sub-intervals, so the same amount in mm comes off each: 3 and
        // 5 with mean 4, less 1, become 2 and 4 with mean 3. Concentrations stay, as the water
        // leaves at the outlet's own.
        if (takeFromOutlet) {
            S[0][o] -= amount;
            for (int s = 1; s <= a; ++s) I[0][s][o] -= amount;
        }
        if (al.mode == kAbstractionIntern || al.mode == kAbstractionInternWithRule) {
            // Internal inflows are stored behind the nSub sub-basins under their number, which the
            // abstraction shares with its inflow.
            const int i = nSub + abstractionNumber[static_cast<std::size_t>(n)];
            for (int s = 1; s <= a; ++s) {
                // Written as a discharge, not in mm: the receiver's Route converts this column to
                // mm in place with its own catchment area, so it needs a fresh discharge in every
                // step.
                I[0][s][i] = X[0];
                for (int t = 1; t <= nt; ++t) I[t][s][i] = S[t][o];
            }
            S[0][i] = X[0];
        }
    }
}

void routingclass::FlushAbstractionOutputs() {
    for (int n = 1; n < static_cast<int>(abstractions.size()); ++n)
        abstractions[static_cast<std::size_t>(n)]->FlushOutput(1);
}

void routingclass::RescaleAbstractions(double zoneArea) {
    for (int n = 1; n < static_cast<int>(abstractions.size()); ++n)
        abstractions[static_cast<std::size_t>(n)]->RescaleArea(zoneArea);
}

// Pairs each internal inflow (mode 3) with the internal abstraction of the same number in another
// element, then looks for abstractions left without a receiver. All descriptions must have been
// read before.
void abflussmodellklasse::LinkAbstractions() {
    const std::string head = "\n ---> Error in connecting internal abstractions with internal inflows:\n";
    const auto description = [&](int e, const routingclass& el) {
        return "in routing description " + std::to_string(e) + " for TG " + std::to_string(el.ownCode) + ":\n";
    };
    for (int e = 1; e <= nD; ++e) {
        const routingclass& receiver = *elements[static_cast<std::size_t>(e)];
        for (int z = 1; z <= receiver.nZL; ++z) {
            if (receiver.inflowMode[static_cast<std::size_t>(z)] != 3) continue;
            const int number = receiver.inflowNumber[static_cast<std::size_t>(z)];
            bool linked = false;
            for (int c = 1; c <= nD; ++c) {
                routingclass& giver = *elements[static_cast<std::size_t>(c)];
                // The search goes on after a match so that a second abstraction with the same
                // number is found and reported.
                for (int n = 1; n < static_cast<int>(giver.abstractions.size()); ++n) {
                    AL_class& al = *giver.abstractions[static_cast<std::size_t>(n)];
                    if (!al.IsInternal() || giver.abstractionNumber[static_cast<std::size_t>(n)] != number) continue;
                    if (linked)
                        Fail(300, head + description(c, giver) + "Inflow " + std::to_string(number) +
                                      " is already connected to an internal abstraction.\n"
                                      "Each abstaction (AL-element) must be conencted to exactly one internal "
                                      "inflow(ZL-element)\n");
                    if (giver.ownCode == receiver.ownCode)
                        Fail(301, head + "Abstraction AL " + std::to_string(number) + " from routing description " +
                                      std::to_string(c) + " and inflow ZL " + std::to_string(number) +
                                      " are both defined for the same routing-subbasin TG " +
                                      std::to_string(giver.ownCode) + ".\nthis is not allowed\n");
                    // The receiving element's first tributary channel bounds the
                    // rule abstractions by its capacity. Its flow is in mm over
                    // the channel's own catchment, so that area turns it into
                    // m3/s (the receiving element drains more than the channel).
                    const int bounding = receiver.nOL > 0 ? receiver.IndexOf(receiver.tributaryCode[1]) : 0;
                    // Without a tributary channel the bounding index is 0 and the receiver's own
                    // area is passed.
                    const double boundingArea = receiver.nOL > 0 ? receiver.catchmentArea[1] : receiver.area;
                    al.SetInflowLink(receiver.ownIndex, bounding, receiver.area, receiver.areaDivisor, boundingArea);
                    linked = true;
                }
            }
            if (!linked)
                Fail(302, head + description(e, receiver) + "Internal Inflow ZL " + std::to_string(number) +
                              " has no conenction to an internal abstraction.\nthis is not allowed\n");
        }
    }
    // This check needs the links of all receivers, so it can only run after the first loop has
    // finished.
    for (int c = 1; c <= nD; ++c) {
        const routingclass& giver = *elements[static_cast<std::size_t>(c)];
        for (int n = 1; n < static_cast<int>(giver.abstractions.size()); ++n) {
            const AL_class& al = *giver.abstractions[static_cast<std::size_t>(n)];
            if (al.IsInternal() && al.ReceivingIndex() < 1)
                Fail(303, head + description(c, giver) + "Internal abstraction AL " +
                              std::to_string(giver.abstractionNumber[static_cast<std::size_t>(n)]) +
                              " is not connected to any internal inflow.\n");
        }
    }
}

}  // namespace fluvor
