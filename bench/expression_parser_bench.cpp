// Evaluations per second of the kind of formulas the silting-up model runs for
// every tilled cell: disposition, kinetic energy per unit of rain and
// infiltration capacity, each an assignment over single-letter inputs.
#include "framework/expression_parser.h"

#include <benchmark/benchmark.h>

namespace {

void SetCellInputs(fluvor::VariableList& list, double rain) {
    list.Clear();
    for (char name = 'A'; name <= 'J'; ++name) list.AddVariable(std::string_view(&name, 1), 0.1 * (name - 'A' + 1));
    list.AddVariable("K", 0.3);
    list.AddVariable("L", 0.4);
    list.AddVariable("M", 0.2);
    list.AddVariable("N", 0.4);
    list.AddVariable("O", 12.0);
    list.AddVariable("P", rain);
    list.AddVariable("Q", 150.0);
    list.AddVariable("R", 60.0);
}

void BM_SiltingUpExpression(benchmark::State& state) {
    fluvor::VariableList list;
    fluvor::ExpressionParser parser(&list);
    SetCellInputs(list, 4.0);
    list.AddVariable("Z", 0.8);
    if (parser.Evaluate("V=A*EXP(-B*Z)*Q/R")[0] != 'A') state.SkipWithError("the expression does not evaluate");
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.Evaluate("V=A*EXP(-B*Z)*Q/R"));
    }
    state.SetItemsProcessed(state.iterations());
}

// A whole cell as the model does it: fill the inputs, then the three formulas.
void BM_SiltingUpCell(benchmark::State& state) {
    fluvor::VariableList list;
    fluvor::ExpressionParser parser(&list);
    double rain = 0.0;
    for (auto _ : state) {
        SetCellInputs(list, rain += 0.001);
        benchmark::DoNotOptimize(parser.Evaluate("Z=E*(1-EXP(-0.05*O))"));
        benchmark::DoNotOptimize(parser.Evaluate("W=11.9+8.7*LOG10(P)"));
        benchmark::DoNotOptimize(parser.Evaluate("V=A*EXP(-B*Z)*Q/R"));
    }
    state.SetItemsProcessed(3 * state.iterations());
}

}  // namespace

BENCHMARK(BM_SiltingUpExpression);
BENCHMARK(BM_SiltingUpCell);
