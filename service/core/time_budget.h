#pragma once
// The time one request may take. A request opens a scope with its budget on the thread that
// serves it; the steps that can give up early (a language-model call, OCR) read it there, take
// what is left and stop at its end as if they had found nothing, so no request holds the
// service for longer than its budget.
#include <chrono>
#include <optional>

namespace kestrova {

using SteadyClock = std::chrono::steady_clock;

class TimeBudget {
  public:
    // A budget of `length` from now.
    explicit TimeBudget(std::chrono::milliseconds length);
    // A budget that ends at `deadline`.
    static TimeBudget until(SteadyClock::time_point deadline);

    SteadyClock::time_point deadline() const { return deadline_; }
    bool spent() const { return SteadyClock::now() >= deadline_; }
    // What is left, never below zero.
    std::chrono::milliseconds left() const;

  private:
    explicit TimeBudget(SteadyClock::time_point deadline) : deadline_(deadline) {}
    SteadyClock::time_point deadline_;
};

// While it lives, the work of this thread belongs to a request with `budget`. A nested scope
// never outlasts the one around it.
class BudgetScope {
  public:
    explicit BudgetScope(const TimeBudget& budget);
    ~BudgetScope();
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

  private:
    std::optional<TimeBudget> previous_;
};

// The budget of the request this thread works for; none outside every scope.
std::optional<TimeBudget> current_budget();
// True when this thread works for a request whose budget is spent.
bool budget_spent();

}  // namespace kestrova
