// Rule evaluations of reservoir-driven abstractions over a year of hourly
// steps: two rules blended by the day of the year, each open on three week
// days within an hour window, with an interval-end offset of one hour. Beside
// them, in the same run, the week days of the same steps taken from the C
// library's calendar normalisation (mktime), which the evaluation does not
// use; the counter "evaluations_per_mktime" says how many evaluations take
// the time of one mktime week day.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "framework/control_file.h"
#include "routing/abstractions.h"

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct Rules {
    fluvor::bench::Scratch scratch{"abstraction-rules"};
    fluvor::AL_class al;
    Rules() {
        al.SetLinks(scratch.Diag(), nullptr, 0, 5, "", 10, 1, 60, 1, scratch.File(""));
        std::istringstream in(" (modus= intern_with_rule_from_reservoir)");
        al.ReadDescription(7, in, 2025, 1, 1, 0, 0);
        const std::string path = scratch.File("rules.intern");
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("[abstraction_rule_abstraction_7]\n4 180 365\n0 0 0\n1e5 1 2\n1e6 3 5\n1e7 4 8\n"
                   "WeekDays = 135 246\nstart_hour = 8 22\nstop_hour = 17 4\n\n",
                   f);
        std::fclose(f);
        fluvor::ControlFile file;
        file.Open(path);
        al.ReadAbstractionRules(file);
    }
};

double EvaluateYear(fluvor::AL_class& al) {
    double sum = 0;
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= kMonthDays[m - 1]; ++d)
            for (int h = 0; h < 24; ++h) sum += al.EvaluateRulesForReservoir(nullptr, 2025, m, d, h, 2e6, 0);
    return sum;
}

int MktimeYear() {
    int sum = 0;
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= kMonthDays[m - 1]; ++d)
            for (int h = 0; h < 24; ++h) {
                std::tm t{};
                t.tm_year = 2025 - 1900;
                t.tm_mon = m - 1;
                t.tm_mday = d;
                t.tm_hour = h - 1;
                t.tm_isdst = 0;
                std::mktime(&t);
                sum += t.tm_wday == 0 ? 7 : t.tm_wday;
            }
    return sum;
}

constexpr double kStepsPerYear = 365 * 24;

void BM_RuleEvaluationsWithWindows(benchmark::State& state) {
    Rules rules;
    double evaluations = 0, weekDays = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(EvaluateYear(rules.al));
        const auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        benchmark::DoNotOptimize(MktimeYear());
        const auto t2 = std::chrono::steady_clock::now();
        state.ResumeTiming();
        evaluations += std::chrono::duration<double>(t1 - t0).count();
        weekDays += std::chrono::duration<double>(t2 - t1).count();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kStepsPerYear));
    state.counters["ns_per_evaluation"] = evaluations / state.iterations() / kStepsPerYear * 1e9;
    state.counters["ns_per_mktime_weekday"] = weekDays / state.iterations() / kStepsPerYear * 1e9;
    state.counters["evaluations_per_mktime"] = evaluations > 0 ? weekDays / evaluations : 0;
}
BENCHMARK(BM_RuleEvaluationsWithWindows)->Unit(benchmark::kMillisecond);

}  // namespace
