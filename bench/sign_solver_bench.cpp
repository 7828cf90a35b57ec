// Sign solvers at their working limits: the exact method at 200 rows and a credit target of
// 10,000,000 cents, the greedy method at 5,000 rows. Run by hand:
//   build/bin/sign_solver_bench 2>/dev/null
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "services/ingestion/normaliser/sign_reconciliation.h"

using namespace kestrova;
using namespace kestrova::ingestion;

namespace {

// Unsigned amounts with mixed cents, and the closing balance of one fixed sign pattern.
// Its members' moves are noexcept: clang-tidy 14 blames a throw it finds in the JSON member's
// value construction on the implicit special members.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Problem {
    std::vector<Json> rows;
    Json meta;
};

Problem make_problem(size_t n, int64_t unit_cents, uint32_t seed) {
    Problem p;
    int64_t net = 0;
    uint32_t state = seed;
    for (size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const int64_t cents = unit_cents + static_cast<int64_t>(state % 997);
        const bool credit = (state >> 16) % 2 == 0;
        net += credit ? cents : -cents;
        p.rows.push_back(Json{
            {"amount", Decimal::from_parts(false, static_cast<uint64_t>(cents), -2).to_string()}});
    }
    p.meta = Json{{"opening_balance", "0.00"},
                  {"closing_balance",
                   Decimal::from_parts(net < 0, static_cast<uint64_t>(net < 0 ? -net : net), -2)
                       .to_string()}};
    return p;
}

// The engine logs each step on stderr; run with 2>/dev/null so the terminal does not time in.
// Reports whether the solver found signs (1) or gave up (0).
double solve(std::vector<Json>& rows, const Json& meta) {
    return reconcile_agnostic_signs(rows, meta) == SignOutcome::kSolved ? 1 : 0;
}

// 200 rows of 1000.00 balancing to zero: a credit target of exactly 10,000,000 cents.
void BM_ExactAtLimit(benchmark::State& state) {
    std::vector<Json> base(200, Json{{"amount", "1000.00"}});
    const Json meta{{"opening_balance", "0.00"}, {"closing_balance", "0.00"}};
    for (auto _ : state) {
        std::vector<Json> rows = base;
        state.counters["solved"] = solve(rows, meta);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ExactAtLimit)->Unit(benchmark::kMillisecond);

// 200 rows of 990.00 to 999.96 with a random sign pattern: a target just under the limit.
void BM_ExactMixedCents(benchmark::State& state) {
    Problem p = make_problem(200, 99'000, 11);
    for (auto _ : state) {
        std::vector<Json> rows = p.rows;
        state.counters["solved"] = solve(rows, p.meta);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ExactMixedCents)->Unit(benchmark::kMillisecond);

// 5,000 rows of 20.00 to 29.96: past the row limit, so the greedy method runs.
void BM_Greedy5000(benchmark::State& state) {
    Problem p = make_problem(5000, 2'000, 7);
    for (auto _ : state) {
        std::vector<Json> rows = p.rows;
        state.counters["solved"] = solve(rows, p.meta);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_Greedy5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
