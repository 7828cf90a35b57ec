/*
 * Keeps the current thread's time budget in one thread-local slot, which scopes tighten on entry
 * and put back on exit; nested scopes must therefore end in reverse order, on the thread that
 * opened them.
 */
#include "core/time_budget.h"

namespace kestrova {
namespace {

thread_local std::optional<TimeBudget> t_budget;

}  // namespace

TimeBudget::TimeBudget(std::chrono::milliseconds length) : deadline_(SteadyClock::now() + length) {}

TimeBudget TimeBudget::until(SteadyClock::time_point deadline) {
    return TimeBudget(deadline);
}

std::chrono::milliseconds TimeBudget::left() const {
    const auto rest = deadline_ - SteadyClock::now();
    if (rest <= SteadyClock::duration::zero()) return std::chrono::milliseconds(0);
    // Rounds up, so 0.2 ms left reads as 1 and zero means spent.
    return std::chrono::ceil<std::chrono::milliseconds>(rest);
}

BudgetScope::BudgetScope(const TimeBudget& budget) : previous_(t_budget) {
    // The earlier deadline wins: a 10 s budget inside one with 5 s left changes nothing.
    if (!t_budget || budget.deadline() < t_budget->deadline()) t_budget = budget;
}

BudgetScope::~BudgetScope() {
    t_budget = previous_;
}

std::optional<TimeBudget> current_budget() {
    return t_budget;
}

bool budget_spent() {
    return t_budget && t_budget->spent();
}

}  // namespace kestrova
