/*
 * Checks how the opening balance, closing balance, total credits and total debits of a statement
 * are read out of its plain text. Several tests send a sample through find(), which runs
 * discover_metadata() while capturing standard output, and then flatten the resulting record with
 * figures(), so one string comparison covers the four amounts and the log shows which route led to
 * them. Wherever four amounts are expected, they satisfy opening + credits - debits = closing. The
 * other tests call the digit finder, the amount parser and the line label functions directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ingestion/harvesters/summary_figures.h"

using namespace kestrova;
using namespace kestrova::ingestion;

namespace {

// One run's two results: the record as JSON, and the text printed to standard output while it was
// made.
struct Found {
    Json figures;
    std::string log;
};

// The capture has to start before the call and be fetched after it, since fetching also ends it.
// googletest allows one stdout capture at a time, so find() must not be called while another is
// open. The braces evaluate left to right, so anything to_json() prints is captured as well.
Found find(const std::string& text) {
    testing::internal::CaptureStdout();
    SummaryFigures f = discover_metadata(text);
    return {f.to_json(), testing::internal::GetCapturedStdout()};
}

// Joins the four amounts in the order open / close / credits / debits, with "-" for a null one. A
// missing amount thus stays distinct from a real zero, which reads "0.00". Amounts are fetched as
// strings, so a record that stored them as JSON numbers would make get() throw instead of
// comparing equal.
std::string figures(const Json& j) {
    auto v = [&](const char* k) {
        return j[k].is_null() ? std::string("-") : j[k].get<std::string>();
    };
    return v("opening_balance") + " / " + v("closing_balance") + " / " + v("total_credits") +
           " / " + v("total_debits");
}

}  // namespace

// A figure's digits are found with any ".", "," or white space between two of them and no digit
// beside them, in ASCII lines (told first without the expression) as in the rest.
TEST(SummaryFigures, FigureDigitsInLines) {
    // The value is in canonical form and the line as a page might print it. In "11234.56" the
    // wanted digits are present but have another digit before them, so the line does not count;
    // with " then 1234.56" after it, the second occurrence does. A slash or hyphen between digits
    // breaks the run, while letters beside it do not. A no-break space passes as white space, but
    // an Arabic-Indic one does not stand in for the digit 1.
    const struct {
        const char* value;
        std::string line;
        bool found;
    } cases[] = {
        {"1234.56", "Closing balance 1,234.56", true},
        {"1234.56", "1.234,56 EUR", true},
        {"1234.56", "1 2 3 4 . 5 6", true},
        {"1234.56", std::string("1\t2\v3\f4\r.5") + "6", true},
        {"1234.56", "11234.56", false},
        {"1234.56", "1234.567", false},
        {"1234.56", "1234/56", false},
        {"1234.56", "1234-56", false},
        {"1234.56", "x1234.56x", true},
        {"1234.56", "12 34 5 then 1234.5", false},
        {"1234.56", "1\u00a0234,56", true},
        {"1234.56", "\u0661234.56", false},
        {"1234.56", "caf\u00e9 1,234.56", true},
        {"1234.56", "11234.56 then 1234.56", true},
        {"1234.56", "1234.5 1234.56", true},
        {"1234.56", "1234.56", true},
        {"0.50", "Fee 0.50", true},
        {"0.50", "Fee 10.50", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FigureDigits(Decimal::from_string(c.value)).in(c.line), c.found)
            << c.value << " in " << c.line;
    // One finder, many lines: the expression built for one line serves the next ones.
    const FigureDigits digits(Decimal::from_string("15320.00"));
    // The decimals belong to the digits looked for: 15320.00 means 1532000 in sequence, so
    // "15.320" falls two zeros short. In "15.320,001" all seven are there, but a further digit
    // follows directly, so it is a different number.
    EXPECT_FALSE(digits.in("Balance 15.320"));
    EXPECT_TRUE(digits.in("Balance 15.320,00"));
    EXPECT_FALSE(digits.in("Balance 15.320,001"));
    EXPECT_TRUE(digits.in("15 320.00 \u20ac"));
}

TEST(SummaryFigures, WorkedCases) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;  // open / close / credits / debits
        // Fragments that must each occur somewhere in the log, in whatever order. An empty list
        // leaves only the figures and the general log checks.
        std::vector<std::string> log;
    };
    // Many samples share 1000.00 + 500.00 - 200.00 = 1300.00, so a change in the outcome comes
    // from the layout or wording and not from the numbers. Where a side is spread over several
    // lines, the expected total is their sum: debits of 7755.02 + 0.00 + 1.81 give 7756.83, and
    // 2825.37 + 7667.50 - 7756.83 = 2736.04. The log fragments pin the route as well as the
    // result, so a case that reaches the right amounts by another layer still fails.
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
        // Without printed totals the two labelled balances stand: the rows are proven by their
        // difference.
        {"a balance pair without totals is kept",
         "Opening balance: $50,000.00 CR\nClosing balance: $11,663.82 CR\n",
         "50000.00 / 11663.82 / - / -",
         {"the labelled balances are kept"}},
        {"a balance pair of one value is none",
         "Opening balance 1.000,00\nClosing balance 1.000,00\n",
         "- / - / - / -",
         {}},
        // Interest paid is money in on a line of its own: the side is the sum of its lines.
        {"a side of several lines",
         "Beginning Balance, as of 07/21/2021 $5,823.37 Days In Statement Period 31\n"
         "Deposits and Other Credits $1,000.00 Annual Percentage Yield Earned 0.50%\n"
         "Interest Paid This Period $2.68 Average Daily Balance This Period $6,315.39\n"
         "Withdrawals and Other Debits $0.00\n"
         "Ending Balance, as of 08/20/2021 $6,826.05\n",
         "5823.37 / 6826.05 / 1002.68 / 0.00",
         {"L2c:summary block"}},
        {"fees on a line of their own",
         "Beginning balance on June 10, 2021 $2,825.37\n"
         "Deposits and other additions 7,667.50\nWithdrawals and other subtractions -7,755.02\n"
         "Checks -0.00\nService fees -1.81\nEnding balance on July 9, 2021 $2,736.04\n",
         "2825.37 / 2736.04 / 7667.50 / 7756.83",
         {"L2c:summary block"}},
        {"counts before the labels",
         "Beginning Balance $21,556.31\n7 Deposits/Credits $9,386.95\n"
         "8 Withdrawals/Debits $6,651.81\nEnding Balance $24,291.45\n",
         "21556.31 / 24291.45 / 9386.95 / 6651.81",
         {"L2:credits; L2:debits"}},
        {"credits and debits this period",
         "06/01/2023 Beginning Balance $159.63 Minimum Balance $94.70\n"
         "8 Credit(s) This Period $354,396.39 Average Available Balance $35,668.65\n"
         "21 Debit(s) This Period $331,209.20\n06/30/2023 Ending Balance $23,346.82\n",
         "159.63 / 23346.82 / 354396.39 / 331209.20",
         {"L2:credits; L2:debits"}},
        {"deposits and checks",
         "Balance forward 1,000.00\nDeposits & credits 500.00\nLess checks & debits 200.00\n"
         "New balance 1,300.00\n",
         "1000.00 / 1300.00 / 500.00 / 200.00",
         {"L2:open; L2:close; L2:credits; L2:debits"}},
        {"other credits, with the opening figure below its label",
         "Beginning balance on 1/1\n          1,000.00\nDeposits and other credits 500.00\n"
         "Withdrawals and other debits 200.00\nEnding balance on 1/31 1,300.00\n",
         "1000.00 / 1300.00 / 500.00 / 200.00",
         {"L2:open; L2:close; L2:credits; L2:debits"}},
        {"slash labels",
         "Beginning balance on 7/14 $3,082.80\nDeposits/Additions 24,163.03\n"
         "Withdrawals/Subtractions - 26,557.01\nEnding balance on 8/11 $688.82\n",
         "3082.80 / 688.82 / 24163.03 / 26557.01",
         {"L2:credits; L2:debits"}},
        // The totals row under the table's columns ends in the balance column.
        {"a carried-forward row under the table's columns",
         "Date Description Withdrawal (-) Deposit (+) Balance\n"
         "Balance Brought Forward SGD 15,450.75\n"
         "Balance Carried Forward in SGD: 1,138.85 1,024.43 15,336.33\n",
         "15450.75 / 15336.33 / 1024.43 / 1138.85",
         {"L2:open; L2:close"}},
        {"balances named by their dates",
         "Balance as of 01.10.2025: 15.320,00 \u20ac\nBalance as of 31.10.2025: 14.470,04 \u20ac\n"
         "Total incoming: 7.961,62 \u20ac\nTotal outgoing: 8.811,58 \u20ac\n",
         "15320.00 / 14470.04 / 7961.62 / 8811.58",
         {"L2d:open; L2d:close"}},
        {"the earlier date opens",
         "Balance at 31 March 2024: 1,300.00\nBalance at 1 March 2024: 1,000.00\n"
         "Money in 500.00\nMoney out 200.00\n",
         "1000.00 / 1300.00 / 500.00 / 200.00",
         {"L2d:open; L2d:close"}},
        {"a table header over two lines, an overdrawn closing balance",
         "Summary of Accounts\nBALANCE TOTAL TOTAL CLOSING\nACCOUNT TYPE AND NUMBER\n"
         "FORWARD DEBITS CREDITS BALANCE\n"
         "Business Checking 123456789 2.01 684.99 658.25 -24.73\n",
         "2.01 / -24.73 / 658.25 / 684.99",
         {"L2b:ordinal open close cr db"}},
        // A label wins over a tagged line: the tag fell on a sum over accounts.
        {"a label wins over a tag",
         "[OPENING_BALANCE] Total Account Balances: $61,715.98 $59,780.28\n"
         "Beginning Balance 5,823.37\nTotal deposits 1,002.68\nTotal withdrawals 0.00\n"
         "Ending Balance 6,826.05\n",
         "5823.37 / 6826.05 / 1002.68 / 0.00",
         {"L2:open"}},
    };
    // EXPECT is used rather than ASSERT, so a failing case does not hide the ones after it; the
    // trace puts the case's name into each failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Found f = find(c.text);
        EXPECT_EQ(figures(f.figures), c.expected);
        // The name is set whatever the outcome, also for the empty text and the other cases that
        // end with no figures.
        EXPECT_EQ(f.figures["bank_name"], "Math Brain");
        for (const auto& line : c.log)
            EXPECT_NE(f.log.find(line), std::string::npos) << line << "\n--- log:\n" << f.log;
        // The context line tells how much text there was, never the text.
        EXPECT_NE(f.log.find("[sidecar] MATH BRAIN CONTEXT:\n---\n"), std::string::npos);
        // These words are taken from the samples, with amounts spelled as the input prints them. A
        // log line that gives the same value in canonical form, such as 1000.00, does not trip the
        // check; a copied piece of the statement holding one of them does.
        for (const std::string word : {"1.000,00", "1.300,00", "Payment", "Figures"})
            EXPECT_EQ(f.log.find(word), std::string::npos) << word << "\n--- log:\n" << f.log;
    }
}

// An overdrawn balance keeps its printed sign, whichever way the page prints it.
TEST(SummaryFigures, SignedBalances) {
    // The minus may stand before, after, or on either side of the currency sign, and parentheses,
    // OD and DR mean the same. The other three figures are fixed so that only the negative reading
    // balances: 2.01 + 658.25 - 684.99 = -24.73. A spelling whose sign was lost would give +24.73
    // and break the equation.
    for (const char* closing :
         {"-24.73", "24.73-", "24.73 OD", "(24.73)", "24.73 DR", "-$24.73", "$-24.73"}) {
        SCOPED_TRACE(closing);
        const std::string text = std::string("Beginning balance 2.01\nTotal credits 658.25\n") +
                                 "Total debits 684.99\nEnding balance " + closing + "\n";
        EXPECT_EQ(figures(find(text).figures), "2.01 / -24.73 / 658.25 / 684.99");
    }
}

// Without labels a proof may bind any figure to any role, but never against its line's words:
// 1.000,00 + 500,00 - 200,00 = 1.300,00 would read the money paid in as the debits.
TEST(SummaryFigures, AProofNeverContradictsItsLinesWords) {
    // Taken by its words, this text does not balance: 1000.00 + 200.00 - 500.00 is 700.00, not
    // 1300.00. Only the swapped reading does, so there is no full answer to expect. The two checks
    // therefore just rule out the swapped totals, and a null for either one passes too.
    const Json f = find("Start 1.000,00\nPaid in 200,00\nPaid out 500,00\nEnd 1.300,00\n").figures;
    EXPECT_NE(f["total_debits"], Json("200.00"));
    EXPECT_NE(f["total_credits"], Json("500.00"));
}

TEST(SummaryFigures, RecordShape) {
    Found f = find(
        "Opening balance 1.000,00\nTotal credits 500,00\nTotal debits 200,00\n"
        "Closing balance 1.300,00\n");
    // The whole dump is compared, which makes the key order, the amounts as strings with two
    // decimals, and the explicit nulls for iban and account_holder part of what is tested. Adding,
    // renaming or reordering a key means changing this text as well.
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
    // A lone separator followed by three digits groups thousands, so "284,120" is 284120, while
    // one or two digits after it are decimals, kept at their printed scale: "1,5" gives 1.5. A
    // token without a separator, like "42", is no amount. With two kinds of separator the last
    // must lead to decimals, so "1.234,567" is refused. Nine digits before the decimals pass and
    // ten do not. The trailing minus in the last amount is dropped: the result is 1000.00.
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
        // An empty optional becomes "", so refused and accepted tokens go through the same
        // comparison.
        EXPECT_EQ(v ? v->to_string() : std::string(), c.value);
    }
}

TEST(SummaryFigures, DenseHeadersGiveUpWithinTheBound) {
    // 400 distinct amounts, no labels: more than the bounded search may visit. (The line's word
    // names no side: a fee is never the credits.)
    std::string text = "Figures";
    // The amounts run from 1000,13 to 3793,13 in steps of 7. They are all distinct, which the
    // count of 400 in the expected message relies on, and the even spacing means many pairs share
    // the same difference.
    for (int i = 0; i < 400; ++i)
        text += " " + std::to_string(1000 + i * 7) + ",13";
    Found f = find(text);
    EXPECT_EQ(figures(f.figures), "- / - / - / -");
    EXPECT_NE(f.log.find("400 candidates are too many to search for a proof; giving up."),
              std::string::npos);

    // Labelled figures narrow the search, which then runs: the credits and debits closest to
    // each other (7.00 apart) that come first among the candidates.
    Found labelled = find("Opening balance 1.000,13\nClosing balance 1.007,13\n" + text);
    // The labels fix credits - debits at 1007.13 - 1000.13 = 7.00, one step of the series. The
    // first neighbours after the two balances are 1014.13 and 1021.13, and 1000.13 + 1021.13 -
    // 1014.13 = 1007.13. Other neighbours further on would balance too, so this line also pins
    // which proof is preferred.
    EXPECT_EQ(figures(labelled.figures), "1000.13 / 1007.13 / 1021.13 / 1014.13");
}

// Lines read under a memo keep their own labels: asked twice, and beside lines that differ from
// them only after the label ("Closing balance available" names no balance) or in their figures.
TEST(SummaryFigures, LabelsUnderAMemoAreEachLinesOwn) {
    // Lookalikes sit between the real labels, and the same label returns with other amounts, so an
    // answer stored for one line and wrongly given to another changes the output. The last opening
    // balance has no closing balance after it and must add no pair.
    const std::vector<std::string> lines = {
        "Opening balance 100.00", "Closing balance available 50.00",
        "Closing balance 120.00", "Total credit limit 900.00",
        "Total credits 20.00",    "Average balance 80.00",
        "Opening balance 120.00", "Closing balance available 70.00",
        "Closing balance 150.00", "Opening balance 100.00"};
    // Writes one group per line: 1 or 0 for holding a figure label, then the balance kind as a
    // number, or "-" for none. "Opening balance" gives 10, "Closing balance" 11, and "Total
    // credits" 1-, being a figure but no balance. The pairs found over all the lines follow as
    // opening>closing.
    const auto read = [&] {
        std::string out;
        for (const std::string& line : lines) {
            const auto balance = balance_label_of(line);
            out += std::to_string(holds_figure_label(line)) +
                   (balance ? std::to_string(static_cast<int>(*balance)) : "-") + " ";
        }
        for (const AccountSummary& a : summary_pairs(lines))
            out += a.opening.to_string() + ">" + a.closing.to_string() + " ";
        return out;
    };
    // This reading has to come before the memo exists, as it is the reference for the later ones.
    // The literal check below keeps the three readings from agreeing on a wrong answer.
    const std::string alone = read();
    EXPECT_EQ(alone, "10 0- 11 0- 1- 0- 10 0- 11 10 100.00>120.00 120.00>150.00 ");
    // The memo is not passed to anything: it takes effect by being alive, so it must stay a named
    // variable in this scope. A temporary would be gone before the next read().
    const LineLabelMemo memo;
    EXPECT_EQ(read(), alone);
    EXPECT_EQ(read(), alone);  // every label now from the memo
}
