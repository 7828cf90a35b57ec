#pragma once
// Small statements and lines for the analysis tests, built in code: only the fields a test
// cares about are named, the rest keep valid defaults.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/statement_records.h"
#include "support/sidecar_process.h"

namespace kestrova::testcase {

// The analysis code traces into the data folder: give the test program a HOME of its own.
class PrivateHome : public ::testing::Environment {
  public:
    void SetUp() override {
        home_ = kestrova::testing::make_temp_dir("kestrova-analytics-");
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

  private:
    std::string home_;
};

inline Date day(const std::string& iso) {
    return *Date::parse(iso);
}

inline Transaction txn(const std::string& id, const std::string& date, const std::string& amount) {
    Transaction t;
    t.id = id;
    t.date = day(date);
    t.amount = Decimal::from_string(amount);
    t.description = "Line " + id;
    t.description_clean = t.description;
    return t;
}

// A transfer to or from a named counterparty, with or without an IBAN.
inline Transaction transfer(const std::string& id, const std::string& date,
                            const std::string& amount, const std::string& name,
                            std::optional<std::string> iban = std::nullopt) {
    Transaction t = txn(id, date, amount);
    t.counterparty_name = name;
    t.counterparty_iban = std::move(iban);
    return t;
}

inline Transaction spend(const std::string& id, const std::string& date, const std::string& amount,
                         std::optional<std::string> category,
                         std::optional<std::string> subcategory = std::nullopt) {
    Transaction t = txn(id, date, amount);
    t.category = std::move(category);
    t.subcategory = std::move(subcategory);
    return t;
}

struct Account {
    std::string bank = "ING";
    std::string number;  // full account number (an IBAN), may be empty
    std::string masked;  // may be empty
    std::string holder = "Ruben Falk";
};

inline Statement statement(const std::string& id, const Account& a, const std::string& start,
                           const std::string& end, std::vector<Transaction> lines = {}) {
    Statement s;
    s.id = id;
    s.file_name = id + ".pdf";
    s.file_hash = "hash-" + id;
    if (!a.bank.empty()) s.bank_name = a.bank;
    if (!a.number.empty()) s.account_number = a.number;
    if (!a.masked.empty()) s.account_number_masked = a.masked;
    if (!a.holder.empty()) s.account_holder = a.holder;
    s.period_start = day(start);
    s.period_end = day(end);
    s.transactions = std::move(lines);
    s.created_at = Timestamp{"2025-01-01T00:00:00"};
    return s;
}

}  // namespace kestrova::testcase

namespace kestrova::testcase {

inline const Account kIng{"ING", "NL91INGB0001234567", "NL91****4567", "Ruben Falk"};
inline const Account kAbn{"ABN AMRO", "NL02ABNA0123451111", "NL02****1111", "Ruben Falk"};

// The holder Ruben Falk with two uploaded accounts. ING has statements for March-June and
// August-December 2024 (January, February and July missing); ABN AMRO covers all of 2024.
// Money goes to an account of "R Falk" that was never uploaded (in three spellings of its
// IBAN), to Mira Falk, to his own ABN AMRO account (its IBAN in other spacing and case) and to
// a shop. Without IBANs every counterparty is known by name alone, and the transfer to his
// own account is left out.
inline std::vector<Statement> falk_case(bool with_ibans = true) {
    auto iban = [&](const char* text) {
        return with_ibans ? std::optional<std::string>(text) : std::nullopt;
    };
    std::vector<Transaction> ing1 = {
        txn("i-03", "2024-03-02", "-20.00"),
        txn("i-04", "2024-04-02", "-20.00"),
        txn("i-05", "2024-05-02", "-20.00"),
        txn("i-06", "2024-06-02", "-20.00"),
        transfer("t-rf1", "2024-03-15", "-500.00", "R Falk", iban("NL55 RABO 0999 8887 77")),
        transfer("t-mf1", "2024-04-10", "-300.00", "Mira Falk", iban("DE44500105175407324931")),
    };
    std::vector<Transaction> ing2 = {
        txn("i-08", "2024-08-02", "-20.00"),
        txn("i-09", "2024-09-02", "-20.00"),
        txn("i-10", "2024-10-02", "-20.00"),
        txn("i-11", "2024-11-02", "-20.00"),
        txn("i-12", "2024-12-02", "-20.00"),
        transfer("t-rf2", "2024-09-15", "-250.50", "R Falk", iban("NL55RABO0999888777")),
    };
    if (with_ibans)
        ing2.push_back(
            transfer("t-self", "2024-08-20", "-1000.00", "Ruben Falk", "nl02 abna 0123 4511 11"));
    std::vector<Transaction> abn;
    for (int m = 1; m <= 12; ++m) {
        const std::string mm = (m < 10 ? "0" : "") + std::to_string(m);
        abn.push_back(txn("a-" + mm, "2024-" + mm + "-05", "12.00"));
    }
    abn.push_back(transfer("t-rf3", "2024-10-01", "100.00", "R. Falk", iban("nl55rabo0999888777")));
    abn.push_back(
        transfer("t-mf2", "2024-11-10", "-200.00", "Mira Falk", iban("DE44500105175407324931")));
    abn.push_back(transfer("t-ah", "2024-05-05", "-45.10", "Albert Heijn"));
    return {statement("ing-1", kIng, "2024-03-01", "2024-06-30", ing1),
            statement("ing-2", kIng, "2024-08-01", "2024-12-31", ing2),
            statement("abn-1", kAbn, "2024-01-01", "2024-12-31", abn)};
}

}  // namespace kestrova::testcase
