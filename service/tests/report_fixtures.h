/*
 * Builds in-memory statement records for tests and can give a test a private HOME. A test makes a
 * statement, appends transactions that keep its debit and credit totals in step, then derives a
 * matching verification or makes a discrepancy by hand. Amounts and dates come in as text, and
 * nothing checks that the balances add up, so the caller must pick figures that agree.
 */
#pragma once
// Statement records for report tests, built in code: small, with exactly the features a test
// needs (discrepancies, flags, categories, deleted lines, awkward descriptions).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "models/exchange_records.h"
#include "models/statement_records.h"
#include "support/sidecar_process.h"

namespace kestrova::testing {

// HOME pointed at a new empty folder while the object lives (the data folder, the stored logo
// and the settings then belong to the test alone).
class TempHome {
  public:
    TempHome() : path_(make_temp_dir("kestrova-home-")) {
        const char* old = std::getenv("HOME");
        // Copied before setenv, which may invalidate the pointer getenv returned.
        old_ = old ? old : "";
        setenv("HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        setenv("HOME", old_.c_str(), 1);
        std::error_code ec;
        // The error_code form reports a failed removal through ec, since a throw from a destructor
        // would end the test program.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same folder and restore HOME a second time.
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_, old_;
};

inline Transaction txn(std::string id, const char* date, const char* amount, const char* balance,
                       std::string description = "Payment") {
    Transaction t;
    t.id = std::move(id);
    // The parse result is dereferenced unchecked, so the date must be valid.
    t.date = *Date::parse(date);
    t.description = description;
    t.description_clean = description;
    t.amount = Decimal::from_string(amount);
    t.balance = Decimal::from_string(balance);
    // Printed and calculated balance start equal; a test wanting a mismatch changes one
    // afterwards.
    t.balance_calculated = t.balance;
    return t;
}

inline Statement statement(std::string file, std::string bank, const char* start, const char* end,
                           const char* opening, const char* closing) {
    Statement s;
    // Copied first, because the next line moves file away.
    s.id = file;
    s.file_name = std::move(file);
    s.file_hash = std::string(64, 'a');
    s.bank_name = std::move(bank);
    s.account_number = "NL91ABNA0417164300";
    s.account_number_masked = "NL91****4300";
    s.account_holder = "J. de Vries";
    s.period_start = *Date::parse(start);
    s.period_end = *Date::parse(end);
    s.opening_balance = Decimal::from_string(opening);
    s.closing_balance = Decimal::from_string(closing);
    s.closing_balance_calculated = s.closing_balance;
    s.created_at = *Timestamp::parse("2024-03-01T09:30:00");
    return s;
}

// Sorts by sign: -2.50 raises total_debits by 2.50, while 2.50 raises total_credits. The closing
// balance stays as given.
inline void add(Statement& s, Transaction t) {
    if (t.amount.is_negative())
        s.total_debits += t.amount.abs();
    else
        s.total_credits += t.amount;
    s.transactions.push_back(std::move(t));
}

inline VerificationResult clean_verification(const Statement& s) {
    VerificationResult v;
    v.opening_balance = s.opening_balance;
    v.closing_balance_printed = s.closing_balance;
    // Takes the printed closing balance, not a sum of the transactions, so the two agree whatever
    // was added.
    v.closing_balance_calculated = s.closing_balance;
    return v;
}

inline Discrepancy discrepancy(std::string txn_id, int position, const char* severity,
                               const char* difference) {
    Discrepancy d;
    d.transaction_id = std::move(txn_id);
    d.position = position;
    d.severity = severity;
    d.difference = Decimal::from_string(difference);
    d.expected_balance = Decimal::from_string("100.00");
    // The difference is printed minus expected: "-5.00" gives a printed balance of 95.00.
    d.printed_balance = Decimal::from_string("100.00") + d.difference;
    d.possible_explanations = {"Missing line", "OCR misread"};
    return d;
}

}  // namespace kestrova::testing
