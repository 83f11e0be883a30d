// The silting-up model evaluates its formulas for every cell of every step, so
// once a cell's variables exist, evaluating must not reach the allocator.
#include "framework/expression_parser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocationCount{0};
}  // namespace

void* operator new(std::size_t size) {
    ++allocationCount;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace fluvor {
namespace {

TEST(ExpressionParserAllocation, RepeatedCellsAllocateNothing) {
    const char* formulas[] = {"Z=E*(1-EXP(-0.05*O))", "W=11.9+8.7*LOG10(P)", "V=A*EXP(-B*Z)*Q/R+(O>3)*2^3!"};
    VariableList list;
    ExpressionParser parser(&list);
    auto cell = [&](double rain) {
        list.Clear();
        for (char name = 'A'; name <= 'R'; ++name) list.AddVariable(std::string_view(&name, 1), rain + name);
        for (const char* formula : formulas) ASSERT_EQ(parser.Evaluate(formula)[0], 'A') << formula;
    };
    cell(0.5);  // the first cell sizes the list
    const long before = allocationCount.load();
    for (int i = 0; i < 1000; ++i) cell(i * 0.01);
    EXPECT_EQ(allocationCount.load() - before, 0);
}

}  // namespace
}  // namespace fluvor
