// The user's silting-up formulas: the block of assignments that ends the
// section of method 3, and their evaluation for one cell. The texts are
// compiled once; every cell sets the inputs A to R, runs the expressions up
// to the one that assigns V, takes Z, Y, X and W, and after the new kinetic
// energy has been set in Q runs the rest and takes V.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/expression_parser.h"
#include "framework/variable_list.h"

namespace fluvor {

// Reads the block "SiltingUpExpressions { a; b; ... }" from the lines that
// nextLine gives (false at the end of the file). Returns 0 and the
// expressions without their ";" and without blanks, tabs and line breaks, or
// the failure: 400 no "{" after the keyword, 401 no "}" before the end, 402
// no keyword line with a ";"-ended expression before the end or an empty line.
int ReadSiltingUpExpressionBlock(const std::function<bool(std::string&)>& nextLine,
                                 std::vector<std::string>& expressions);

// What a cell hands to the expressions.
struct SiltingUpExpressionInputs {
    double parameters[10] = {};  // A..J: SU_PAR01..SU_PAR10 of the soil
    double K = 0;                // grain-size value
    double sand = 0, clay = 0, silt = 0;  // L, M, N
    double daysSinceTillage = 0;          // O
    double intensity = 0;                 // P, mm/h
    double kineticEnergy = 0;             // Q: the previous step's energy
    double interval = 0;                  // R, minutes
};

class SiltingUpExpressions {
public:
    SiltingUpExpressions() = default;
    explicit SiltingUpExpressions(std::vector<std::string> texts);

    const std::vector<std::string>& Texts() const { return texts; }
    // The first expression of the second pass: the first whose text holds
    // "V=" at the start of a name; Texts().size() when none does.
    int SecondPassStart() const { return split; }
    // Whether the first pass assigns Z.
    bool AssignsDisposition() const;
    int SlotCount() const { return program.SlotCount(); }

    // The compiled evaluation on the caller's slots (SlotCount() doubles).
    // Each pass returns -1, or the index of the expression that failed.
    void SetInputs(const SiltingUpExpressionInputs& in, double* slots) const;
    int FirstPass(double* slots) const { return program.Run(0, split, slots); }
    int SecondPass(double kineticEnergy, double* slots) const {
        slots[qSlot] = kineticEnergy;
        return program.Run(split, program.Count(), slots);
    }
    // A result after its pass; 0 when the expressions have not assigned it.
    double Disposition(const double* slots) const { return Value(zSlot, slots); }
    double CrustedInfiltration(const double* slots) const { return Value(ySlot, slots); }
    double FreshInfiltration(const double* slots) const { return Value(xSlot, slots); }
    double EnergyPerUnit(const double* slots) const { return Value(wSlot, slots); }
    double Capacity(const double* slots) const { return Value(vSlot, slots); }

    // The same passes by the parser over a list, as the texts read: for the
    // parser's message of a failing cell and for comparison. Return -1 or
    // the failing index, whose result text is in message.
    static void SetInputs(const SiltingUpExpressionInputs& in, VariableList& list);
    int FirstPass(ExpressionParser& parser, std::string& message) const;
    int SecondPass(double kineticEnergy, VariableList& list, ExpressionParser& parser, std::string& message) const;

    // The parser's text for the expression that failed for a cell whose
    // inputs were in and whose new kinetic energy (before a second pass) was
    // newEnergy.
    std::string ParserMessage(const SiltingUpExpressionInputs& in, double newEnergy, int failed) const;

private:
    static double Value(int slot, const double* slots) { return slot >= 0 ? slots[slot] : 0.0; }
    int Run(ExpressionParser& parser, int first, int last, std::string& message) const;

    std::vector<std::string> texts;
    CompiledExpressions program;
    int split = 0;
    int inputSlots[18] = {};
    int qSlot = -1, zSlot = -1, ySlot = -1, xSlot = -1, wSlot = -1, vSlot = -1;
};

}  // namespace fluvor
