/*
 * Builds the whole case in its constructor, which leaves finished statements, one verification for
 * each at the same index, and a map from statement id to account type. Each account starts as an
 * empty statement that `fill` walks through day by day, adding lines while it keeps the balance in
 * cents. The closing balance is then taken from the last line, before the verification is made.
 * One random sequence runs through all four accounts, so a change to the draws of one account also
 * changes the accounts after it.
 */
#pragma once
// A generated case of four accounts over 2024: a salary account and a business account of one
// holder, and two accounts whose statements name neither holder nor number (a savings account
// with crypto investments and a foreign-currency account). Lines fall on about three days a
// week per account, with running balances, recurring payees, tiered lines and the concealment
// categories, so every report section has content and the balance timeline has hundreds of
// dates. The numbers come from a fixed seed: the case is the same on every run.
#include <cstdint>
#include <string>
#include <vector>

#include "report_fixtures.h"

namespace kestrova::testing {

class FourAccountsCase {
  public:
    std::vector<Statement> statements;
    std::vector<VerificationResult> verifications;
    TextMap<std::string> types;

    FourAccountsCase() {
        struct Account {
            const char* id;
            const char* bank;
            std::optional<std::string> holder, number, masked;
            const char* salary_payer;
            int salary_cents;
        };
        const std::vector<Account> accounts = {
            {"salary", "ING", "Marieke Jansen", "NL91INGB0417164300", "NL91****4300", "Employer BV",
             385000},
            {"business", "Rabobank", "Marieke Jansen", "NL02RABO0123456789", "NL02****6789",
             "Client Holding BV", 520000},
            {"savings", "ASN Bank", std::nullopt, std::nullopt, std::nullopt, "Rente ASN", 4500},
            {"foreign", "Bunq", std::nullopt, std::nullopt, std::nullopt, "Freelance GmbH", 150000},
        };
        for (size_t a = 0; a < accounts.size(); ++a) {
            const auto& acc = accounts[a];
            // The opening balance must equal the 250000 cents `fill` starts from, or the running
            // balances would not follow from it. The closing "0" is overwritten once the lines
            // exist.
            Statement s = statement(std::string(acc.id) + "-2024.pdf", acc.bank, "2024-01-01",
                                    "2024-12-31", "2500.00", "0");
            s.id = acc.id;
            s.account_holder = acc.holder;
            s.account_number = acc.number;
            s.account_number_masked = acc.masked;
            s.currency_symbol = "EUR";
            fill(s, acc.salary_payer, acc.salary_cents, a);
            // `back()` needs at least one line; the salary line on the first of each month
            // provides it.
            s.closing_balance = s.transactions.back().balance;
            s.closing_balance_calculated = s.closing_balance;
            // Must come after the closing balances are set and before the move below, which
            // empties `s`.
            verifications.push_back(clean_verification(s));
            statements.push_back(std::move(s));
        }
        types["business"] = "business";
    }

  private:
    // Initialised before the constructor body runs, so `next` can be used there although this
    // member is declared further down.
    uint64_t seed_ = 20240101;
    // Returns 0 to bound - 1; `bound` must be above zero. The unsigned product wraps by
    // definition, and the upper bits are used because the low bits of such a sequence repeat after
    // short periods.
    int next(int bound) {  // a fixed linear congruential sequence
        seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((seed_ >> 33) % static_cast<uint64_t>(bound));
    }

    // The sign is taken off first because -5 / 100 is 0 and would lose it: -5 becomes "-0.05",
    // with the cents padded to two digits.
    static std::string money(long long cents) {
        const bool negative = cents < 0;
        if (negative) cents = -cents;
        const std::string c = std::to_string(cents % 100);
        return (negative ? "-" : "") + std::to_string(cents / 100) + "." +
               (c.size() < 2 ? "0" : "") + c;
    }

    // `low` and `high` are positive and negated when booked; a null `iban` leaves the counterparty
    // IBAN unset.
    struct Payee {
        const char* name;
        const char* category;
        const char* iban;
        int low, high;  // cents
    };

    void fill(Statement& s, const char* payer, int salary_cents, size_t account) {
        static const Payee kPayees[] = {
            {"Albert Heijn", "Groceries", nullptr, 1500, 12000},
            {"Jumbo Supermarkt", "Groceries", nullptr, 900, 8000},
            {"ATM Utrecht Centraal", "Cash Withdrawal", nullptr, 2000, 30000},
            {"NS Reizigers", "Transport", "NL44ABNA0123987654", 300, 6000},
            {"Restaurant De Kas", "Dining", nullptr, 2500, 14000},
            {"Vattenfall", "Utilities", "NL86INGB0002445588", 9000, 16000},
            {"Bitvavo", "Crypto investment", "NL29BUNQ2025660071", 10000, 150000},
            {"Wise Europe SA", "Foreign transfer", "BE68539007547034", 20000, 250000},
            {"Bol.com", "Shopping", nullptr, 1200, 25000},
            {"Huisartsenpraktijk Oost", "Medical treatment", nullptr, 3000, 9000},
            {"DEGIRO", "Investment broker", "NL13ABNA0440520730", 25000, 200000},
        };
        constexpr int kPayeeCount = sizeof(kPayees) / sizeof(kPayees[0]);
        long long balance = 250000;
        int line = 0;
        auto add_line = [&](const Date& d, long long cents, const std::string& name,
                            const std::string& category, const char* iban) {
            // Added before the line is built, so each line carries the balance after its own
            // amount.
            balance += cents;
            Transaction t = txn(s.id + "-" + std::to_string(++line), d.to_string().c_str(),
                                money(cents).c_str(), money(balance).c_str(), name);
            t.counterparty_name = name;
            if (iban) t.counterparty_iban = iban;
            t.category = category;
            // Every 23rd line is tiered, alternating critical and suspicious.
            if (line % 23 == 0) t.forensic_tier = (line / 23) % 2 ? "critical" : "suspicious";
            // Runs after the rule above and would win on a shared line, but the first common
            // multiple is 851 and an account gets at most one line a day.
            if (line % 37 == 0) t.forensic_tier = "notable";
            add(s, std::move(t));
        };
        for (int month = 1; month <= 12; ++month) {
            const int days = month == 2                                                ? 29
                             : (month == 4 || month == 6 || month == 9 || month == 11) ? 30
                                                                                       : 31;
            for (int day = 1; day <= days; ++day) {
                const Date d{2024, month, day};
                if (day == 1) {
                    static const char* kPayerIbans[] = {"NL02RABO0300065264", "NL69ABNA0411811925",
                                                        "NL24ASNB0707070707",
                                                        "DE89370400440532013000"};
                    add_line(d, salary_cents, payer, "Income", kPayerIbans[account % 4]);
                    continue;
                }
                // Accounts 2 and 3 pay no housing; their third day falls through to the random
                // draw.
                if (day == 3 && account < 2) {
                    add_line(d, -(account == 0 ? 145000 : 60000), "Woonstad Rotterdam", "Housing",
                             "NL20INGB0001234567");
                    continue;
                }
                if (day == 15) {
                    add_line(d, -1299, "Streamflix", "Leisure", "NL55BUNQ2025443370");
                    continue;
                }
                // About three lines a week besides the fixed ones.
                if (next(7) >= 3) continue;
                const Payee& p = kPayees[next(kPayeeCount)];
                // `high` itself is never reached: 1500 to 12000 gives 15.00 up to 119.99.
                const long long cents = p.low + next(p.high - p.low);
                // Skips a payment that would take the balance below -500.00, after its draws are
                // already used up. The fixed lines above are not held to this floor.
                if (balance - cents < -50000) continue;
                add_line(d, -cents, p.name, p.category, p.iban);
            }
        }
    }
};

}  // namespace kestrova::testing
