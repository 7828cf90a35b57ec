/*
 * Builds the case in memory on the first call and hands out the same constant list afterwards, so
 * benchmarks that share it work on equal data. Every value follows from the statement and line
 * numbers, with nothing random, so runs can be compared.
 */
#pragma once
// The 10,000-line case the report benchmarks write: ten monthly statements of 1,000 lines,
// with counterparties, categories and tiers; the files go to the run's folder.
#include <string>
#include <vector>

#include "report_fixtures.h"
#include "run_folder.h"

namespace kestrova::bench {

inline const std::vector<Statement>& ten_thousand_lines() {
    constexpr int kStatements = 10;
    constexpr int kPerStatement = 1000;
    static const std::vector<Statement> all = [] {
        const char* categories[] = {"Groceries", "Shopping",    "Cash Withdrawal",
                                    "Crypto",    "Investments", ""};
        std::vector<Statement> out;
        for (int s = 0; s < kStatements; ++s) {
            const std::string month = (s + 1 < 10 ? "0" : "") + std::to_string(s + 1);
            Statement st = testing::statement(
                "stmt" + month + ".pdf", "ING", ("2024-" + month + "-01").c_str(),
                ("2024-" + month + "-28").c_str(), "1000.00", "1000.00");
            // Days cycle through 1 to 28, which exist in every month and stay within the
            // statement's period.
            for (int i = 0; i < kPerStatement; ++i) {
                const std::string day = std::to_string(1 + i % 28);
                const std::string date = "2024-" + month + "-" + (day.size() < 2 ? "0" + day : day);
                const std::string amount =
                    (i % 3 ? "-" : "") + std::to_string(10 + i % 990) + ".25";
                Transaction t =
                    testing::txn("t" + std::to_string(s) + "_" + std::to_string(i), date.c_str(),
                                 amount.c_str(), "1000.00", "Payment " + std::to_string(i % 300));
                t.counterparty_name = "Counterparty " + std::to_string(i % 300);
                t.category = categories[i % 6];
                if (i % 97 == 0) t.forensic_tier = i % 2 ? "critical" : "suspicious";
                testing::add(st, t);
            }
            out.push_back(st);
        }
        return out;
    }();
    return all;
}

}  // namespace kestrova::bench
