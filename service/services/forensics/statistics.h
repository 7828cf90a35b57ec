#pragma once
// Statistical evidence over a case's lines: the "same merchant" key of a bank description, the
// first-digit (Benford) test with the share of round amounts, recurring payments and the running
// balance per account. Pure functions: no state, nothing written, callable from any thread.
// Money stays exact; only shares and deviations are floating point.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/json.h"
#include "models/statement_records.h"

namespace kestrova::forensics {

// Upper-case key of at most three words ("BAKERY CORNER"), possibly empty: the counterparty
// label (NAAM:/NAME:) when there is one, else the text after a debit-card marker, else the
// description without bracketed text, IBANs and BICs. Letters of any script; words of one
// letter and bank boilerplate words are left out.
std::string merchant_key(std::string_view description);

struct BenfordRow {
    int digit = 0;
    double actual_pct = 0;    // rounded to one decimal
    double expected_pct = 0;  // rounded to one decimal
    int count = 0;
};

struct BenfordResult {
    int n = 0;                     // non-zero amounts counted
    std::vector<BenfordRow> rows;  // digits 1 to 9
    double mad = 0;                // raw mean absolute deviation, as a fraction
    std::string verdict;    // "insufficient", "close", "acceptable", "marginal", "nonconform"
    double round_rate = 0;  // share of the amounts of at least 50 that are multiples of 50
    int round_base = 0;     // amounts of at least 50

    Json to_json() const;
};

// First significant digits of the amounts' magnitudes against Benford's law. The verdict
// judges the deviation beyond what sampling alone would give, and needs 100 amounts.
BenfordResult benford_analysis(const std::vector<Transaction>& transactions);

struct RecurringPayment {
    std::string merchant;  // the merchant key, words capitalised
    int count = 0;
    std::string cadence;  // "weekly", "fortnightly", "monthly", "bimonthly", "quarterly", "yearly"
    Decimal avg_amount;   // the median magnitude, negative for payments out
    Date last_date;
    int months = 0;  // distinct calendar months of the payments (not in the JSON form)

    Json to_json() const;
};

// A stream of payments counts as recurring from this many payments on.
inline constexpr int kRecurringMinimumPayments = 3;

// Payments to or from the same merchant (same sign, same key) on a regular rhythm with
// steady amounts, largest amount first. The one detection both the forensic and the advisor
// report read.
std::vector<RecurringPayment> detect_recurring(const std::vector<Transaction>& transactions);

struct BalancePoint {
    Date date;
    Decimal balance;
};

struct BalanceLow {
    std::string account;
    Date date;
    Decimal value;
};

struct BalanceSeries {
    // The shown accounts' points in date order, one per date (the day's last balance).
    std::vector<std::pair<std::string, std::vector<BalancePoint>>> series;
    std::vector<std::string> accounts;  // labels shown, in order of first appearance
    std::optional<BalanceLow> low;      // first strictly lowest point; none with no account
    int zero_days = 0;                  // distinct dates at or below zero in any shown account

    Json to_json() const;
};

// Account label: four middle dots and the last four characters of the masked account number,
// else of the account number, else of the holder, else of the statement id. Statements with
// the same label share one series; an account needs two dates to be shown.
std::string balance_account_label(const Statement& statement);
BalanceSeries balance_series(const std::vector<Statement>& statements, size_t max_accounts = 4);

}  // namespace kestrova::forensics
