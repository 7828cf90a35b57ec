#pragma once
// A household's year in code, for the advisor and expenses reports: twelve monthly statements
// of a joint account with income of 1,000.00 and spending of 875.00 every month (a savings
// rate of 12.5 %), a payee whose 9.99 / 10.00 / 10.49 debits form a subscription, one whose
// 9.99 / 10.00 / 11.00 do not, one paid three times in only two months, an IBAN seen under three
// spellings of one name, and a counterparty whose name needs escaping in a PDF.
#include <string>
#include <vector>

#include "report_fixtures.h"

namespace kestrova::testing {

inline Transaction household_txn(std::string id, const std::string& date, const std::string& amount,
                                 std::string name, std::string category,
                                 std::optional<std::string> iban = std::nullopt) {
    Transaction t = txn(std::move(id), date.c_str(), amount.c_str(), "0.00", name);
    t.counterparty_name = std::move(name);
    t.counterparty_iban = std::move(iban);
    t.category = std::move(category);
    return t;
}

struct HouseholdCase {
    std::vector<Statement> statements;
    TextMap<std::string> types;

    HouseholdCase() {
        for (int m = 1; m <= 12; ++m) {
            const std::string mm = (m < 10 ? "0" : "") + std::to_string(m);
            const std::string ym = "2024-" + mm;
            Statement s = statement("joint-" + mm + ".pdf", "ING", (ym + "-01").c_str(),
                                    (ym + "-28").c_str(), "0.00", "0.00");
            s.id = "joint-" + mm;
            s.account_holder = "Sanne & Tom Visser";
            s.currency_symbol = "EUR";
            auto line = [&](const std::string& suffix, int day, const std::string& amount,
                            std::string name, std::string category,
                            std::optional<std::string> iban = std::nullopt) {
                const std::string dd = (day < 10 ? "0" : "") + std::to_string(day);
                add(s, household_txn(s.id + "-" + suffix, ym + "-" + dd, amount, std::move(name),
                                     std::move(category), std::move(iban)));
            };
            line("salary", 1, "1000.00", "Employer BV", "Income", "NL02RABO0123456789");
            line("rent", 2, "-500.00", "Woonstad", "Housing", "NL20INGB0001234567");
            line("cash", 3, "-60.00", "ATM Utrecht", "Cash Withdrawal");
            line("bakery", 4, "-25.00", "Veld & Co <Bakery>", "Dining");
            // Extra debits of this month; groceries take what is left of the 875.00.
            std::vector<std::pair<std::string, std::string>> extra;
            const char* streaming[] = {"9.99", "10.00", "10.49"};
            if (m <= 3) extra.push_back({"streaming", streaming[m - 1]});
            const char* gym[] = {"9.99", "10.00", "11.00"};
            if (m >= 4 && m <= 6) extra.push_back({"gym", gym[m - 4]});
            const char* acme[] = {"ACME BV", "Acme BV", "acme bv"};
            const char* acme_amounts[] = {"5.00", "20.00", "40.00"};
            if (m >= 4 && m <= 6) extra.push_back({"acme", acme_amounts[m - 4]});
            if (m == 7) extra.push_back({"lessons", "7.50"}), extra.push_back({"lessons2", "7.50"});
            if (m == 8) extra.push_back({"lessons", "7.50"});
            Decimal rest = Decimal::from_string("290.00");  // 875 − 500 − 60 − 25
            for (const auto& [what, amount] : extra) {
                rest -= Decimal::from_string(amount);
                const std::string neg = "-" + amount;
                if (what == "streaming")
                    line(what, 10, neg, "Streamflix", "Leisure", "NL55BUNQ2025443370");
                if (what == "gym")
                    line(what, 10, neg, "FitFabriek", "Leisure", "NL66RABO0300065264");
                if (what == "acme")
                    line(what, 11, neg, acme[m - 4], "Shopping", "NL39ABNA0123456789");
                if (what.starts_with("lessons")) line(what, 12, neg, "Zwemschool", "Education");
            }
            line("groceries", 20, "-" + rest.to_fixed(2), "Albert Heijn", "Groceries");
            statements.push_back(std::move(s));
        }
        types["NL91ABNA0417164300"] = "joint";
    }
};

}  // namespace kestrova::testing
