// The answer to the Ctrl-C menu of fluvorvco64: one word read as a number;
// whatever is not 0 to 3 lets the run go on as with 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/topmodel_application.h"

namespace fluvor {
namespace {

int ChoiceFor(const std::string& input) {
    std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    if (in == nullptr) ADD_FAILURE() << "fmemopen";
    const int choice = ReadTopmodelMenuChoice(in);
    std::fclose(in);
    return choice;
}

TEST(TopmodelMenu, AWordBecomesAChoiceOrZero) {
    struct Case {
        std::string input;
        int choice;
    };
    for (const Case& c : {Case{"1\n", 1}, Case{"  2\n", 2}, Case{"3", 3}, Case{"0\n", 0}, Case{"7\n", 0},
                          Case{"-1\n", 0}, Case{"go\n", 0}, Case{"\n", 0}, Case{"99999999999999999999\n", 0},
                          // Digits at the start of a word count, as a number read with base 10.
                          Case{"2x\n", 2}, Case{"1 3\n", 1}})
        EXPECT_EQ(ChoiceFor(c.input), c.choice) << '"' << c.input << '"';
}

}  // namespace
}  // namespace fluvor
