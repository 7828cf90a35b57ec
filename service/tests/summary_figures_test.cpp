#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ingestion/harvesters/summary_figures.h"

using namespace kestrova;
using namespace kestrova::ingestion;

namespace {

struct Found {
    Json figures;
    std::string log;
};

Found find(const std::string& text) {
    testing::internal::CaptureStdout();
    SummaryFigures f = discover_metadata(text);
    return {f.to_json(), testing::internal::GetCapturedStdout()};
}

std::string figures(const Json& j) {
    auto v = [&](const char* k) {
        return j[k].is_null() ? std::string("-") : j[k].get<std::string>();
    };
    return v("opening_balance") + " / " + v("closing_balance") + " / " + v("total_credits") +
           " / " + v("total_debits");
}

}  // namespace

TEST(SummaryFigures, WorkedCases) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;  // open / close / credits / debits
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"labels, one per line",
         "Opening balance 1.000,00\nTotal credits 500,00\nTotal debits 200,00\n"
         "Closing balance 1.300,00\n",
         "1000.00 / 1300.00 / 500.00 / 200.00",
         {"[sidecar] MATH BRAIN: Resolved via labels [L2:open; L2:close; L2:credits; L2:debits]",
          "[sidecar] MATH BRAIN SUCCESS! Proven Equation: Open + Credits - Debits = Close"}},
        // Layer 2 alone would pair by character column and read credits 1000.00.
        {"two-row summary table",
         "Opening balance  Money in  Money out  Closing balance\n"
         "Current account 1.000,00 500,00 200,00 1.300,00\n",
         "1000.00 / 1300.00 / 500.00 / 200.00",
         {"L2b:ordinal open close cr db"}},
        {"symmetric proofs, broken by the score",
         "Figures: 1.000,00 500,00 200,00 1.300,00\n",
         "1000.00 / 1300.00 / 500.00 / 200.00",
         {"[sidecar] MATH BRAIN: Scanning 4 unique numeric candidates from header.",
          "[sidecar] MATH BRAIN: Found 8 mathematically valid permutations (Symmetry detected).",
          "Symmetry broken via score"}},
        {"missing total found as a sum",
         "Opening balance 1.000,00\nClosing balance 1.300,00\nTotal debits 200,00\n"
         "Deposits 300,00 150,00 50,00\n",
         "1000.00 / 1300.00 / 500.00 / 200.00",
         {"[sidecar] MATH BRAIN: Multi-category total_credits resolved as sum of 3 candidates"}},
        {"no four numbers balance",
         "Amounts 1,00 2,00 4,00 8,00\n",
         "- / - / - / -",
         {"[sidecar] MATH BRAIN FAILED: No 4 numbers satisfied the banking equation.",
          "[sidecar] MATH BRAIN CLOSEST ATTEMPT:"}},
        {"a single figure collapses", "Closing balance 1.300,00\n", "- / - / - / -", {}},
        {"labels side by side, values below",
         "Opening balance          Closing balance\n    1.000,00                 1.300,00\n"
         "Total credits 500,00\nTotal debits 200,00\n",
         "1000.00 / 1300.00 / 500.00 / 200.00",
         {"L2:close"}},
        {"equal credit and debit totals are dropped",
         "Opening balance 1.000,00\nTotal credits 200,00\nTotal debits 200,00\n"
         "Closing balance 1.000,00\n",
         "- / - / - / -",
         {"L2 cr==db pathology suppressed (both equal)"}},
        {"an emptied account opens at zero",
         "[OPENING_BALANCE] Saldo 0,00 Total 75,00\nTotal credits 500,00\nTotal debits 200,00\n"
         "[CLOSING_BALANCE] Saldo 300,00\n",
         "0.00 / 300.00 / 500.00 / 200.00",
         {"L1:open; L1:close"}},
        // 1.300,00 appears only on a dated transaction line: every proof holding it goes.
        {"a body-row value proves nothing",
         "Opening balance 1.000,00\nTotal credits 500,00\nTotal debits 200,00\n"
         "Date Description Amount\n02-01-2024 Payment 1.300,00\n",
         "- / - / - / -",
         {"[sidecar] MATH BRAIN: Layer 4 rejected 8 body-row permutation(s).",
          "MATH BRAIN PARTIAL via labels"}},
        {"the same value off a dated line proves",
         "Opening balance 1.000,00\nTotal credits 500,00\nTotal debits 200,00\n"
         "Date Description Amount\nPayment 1.300,00\n",
         "1000.00 / 1300.00 / 500.00 / 200.00",
         {"Label signals carried into L3"}},
        // The labelled opening balance was taken from a transaction two lines down.
        {"a labelled body-row value is rejected",
         "Opening balance\nRef 7\n02-01-2024 Card 1.000,00\nTotal credits 500,00\n"
         "Total debits 200,00\nClosing balance 1.300,00\n",
         "- / - / - / -",
         {"L4:rejected_opening_balance"}},
        {"empty text", "", "- / - / - / -", {"MATH BRAIN FAILED"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Found f = find(c.text);
        EXPECT_EQ(figures(f.figures), c.expected);
        EXPECT_EQ(f.figures["bank_name"], "Math Brain");
        for (const auto& line : c.log)
            EXPECT_NE(f.log.find(line), std::string::npos) << line << "\n--- log:\n" << f.log;
        // The context line tells how much text there was, never the text.
        EXPECT_NE(f.log.find("[sidecar] MATH BRAIN CONTEXT:\n---\n"), std::string::npos);
        for (const std::string word : {"1.000,00", "1.300,00", "Payment", "Figures"})
            EXPECT_EQ(f.log.find(word), std::string::npos) << word << "\n--- log:\n" << f.log;
    }
}

TEST(SummaryFigures, RecordShape) {
    Found f = find(
        "Opening balance 1.000,00\nTotal credits 500,00\nTotal debits 200,00\n"
        "Closing balance 1.300,00\n");
    EXPECT_EQ(
        f.figures.dump(),
        R"({"opening_balance":"1000.00","closing_balance":"1300.00","total_credits":"500.00",)"
        R"("total_debits":"200.00","iban":null,"account_holder":null,"bank_name":"Math Brain"})");
}

TEST(SummaryFigures, AmountTokenRule) {
    struct Case {
        const char* token;
        const char* value;  // "" for no amount
    };
    const std::vector<Case> cases = {
        {"284,120", "284120"},
        {"1.890.456", "1890456"},
        {"42", ""},
        {"12.3", "12.3"},
        {"1,5", "1.5"},
        {"1.234,567", ""},
        {"1.234.567,89", "1234567.89"},
        {"1,234,567.89", "1234567.89"},
        {"0,00", "0.00"},
        {"999.999.999,99", "999999999.99"},
        {"1.000.000.000,00", ""},
        {"1.234,", ""},
        {"12.3456", ""},
        {"€ 1.000,00-", "1000.00"},
        {"...", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        auto v = parse_amount_token(c.token);
        EXPECT_EQ(v ? v->to_string() : std::string(), c.value);
    }
}

TEST(SummaryFigures, DenseHeadersGiveUpWithinTheBound) {
    // 400 distinct amounts, no labels: more than the bounded search may visit.
    std::string text = "Fees";
    for (int i = 0; i < 400; ++i)
        text += " " + std::to_string(1000 + i * 7) + ",13";
    Found f = find(text);
    EXPECT_EQ(figures(f.figures), "- / - / - / -");
    EXPECT_NE(f.log.find("400 candidates are too many to search for a proof; giving up."),
              std::string::npos);

    // Labelled figures narrow the search, which then runs: the credits and debits closest to
    // each other (7.00 apart) that come first among the candidates.
    Found labelled = find("Opening balance 1.000,13\nClosing balance 1.007,13\n" + text);
    EXPECT_EQ(figures(labelled.figures), "1000.13 / 1007.13 / 1021.13 / 1014.13");
}
