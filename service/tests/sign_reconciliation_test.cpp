/*
 * Checks how amounts without reliable signs are given signs that lead from the opening balance to
 * the closing one. The solver looks for rows whose sizes add up to a credit target, (sum of sizes
 * + closing - opening) / 2; those rows stay positive and the rest become negative. Most tests go
 * through run(), which returns the outcome, the amounts as the solver left them and the log. The
 * column-first and cascade editions get the same inputs, because they differ in tolerance, number
 * reading, log text and treatment of rows without an amount. Small searches use an exact method
 * and larger ones take the largest amounts first, so several cases sit right at the limits between
 * the two.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ingestion/column_engine/engine_words.h"
#include "services/ingestion/normaliser/sign_reconciliation.h"

using namespace kestrova;
using namespace kestrova::ingestion;

namespace {

std::vector<Json> rows_of(const std::vector<std::string>& amounts) {
    std::vector<Json> rows;
    for (const auto& a : amounts)
        rows.push_back(Json{{"amount", a}});
    return rows;
}

// Works only on rows whose amount is text; a JSON number would make get<std::string> throw. A row
// without an amount gets a marker, so it cannot be confused with a zero.
std::vector<std::string> amounts_of(const std::vector<Json>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.contains("amount") ? r["amount"].get<std::string>() : "<none>");
    return out;
}

Json meta(const std::string& opening, const std::string& closing) {
    return Json{{"opening_balance", opening}, {"closing_balance", closing}};
}

struct Outcome {
    SignOutcome outcome;
    std::vector<std::string> amounts;
    std::string log;
};

// The solver changes the rows in place, so they are taken by value and the caller's list stays as
// it was. GoogleTest allows one stderr capture at a time, so do not call this while another
// capture is open.
Outcome run(std::vector<Json> rows, const Json& m, SignOptions options = {}) {
    testing::internal::CaptureStderr();
    SignOutcome o = reconcile_agnostic_signs(rows, m, options);
    std::string log = testing::internal::GetCapturedStderr();
    return {o, amounts_of(rows), log};
}

}  // namespace

// One input with the result expected from each edition. Where no solution is expected, the amounts
// repeat the input, because a failed search must not leave half-changed signs.
struct SignCase {
    const char* name;
    std::vector<std::string> amounts;
    const char* opening;
    const char* closing;
    SignOutcome column_first;
    std::vector<std::string> column_first_amounts;
    SignOutcome cascade;
    std::vector<std::string> cascade_amounts;
};

TEST(SignReconciliation, EditionsAgainstTheBalances) {
    // In the first case the target is (110.00 + 150.00 - 100.00) / 2 = 80.00: the 80.00 row meets
    // it alone and 30.00 becomes a debit. The accepted shortfalls are not one range. Column-first
    // solves the cases that are 3 and 6 cents short but not those 4 and 5 short, while the cascade
    // solves only the 3. In "closing below every debit" the target is (15.00 - 50.00) / 2 =
    // -17.50, which no set of credits can reach.
    const std::vector<SignCase> cases = {
        {"unsigned pair solved",
         {"80.00", "30.00"},
         "100.00",
         "150.00",
         SignOutcome::kSolved,
         {"80.00", "-30.00"},
         SignOutcome::kSolved,
         {"80.00", "-30.00"}},
        {"already right",
         {"80.00", "-30.00"},
         "100.00",
         "150.00",
         SignOutcome::kBalanced,
         {"80.00", "-30.00"},
         SignOutcome::kBalanced,
         {"80.00", "-30.00"}},
        {"every sign wrong",
         {"20.00", "30.00"},
         "100.00",
         "50.00",
         SignOutcome::kGlobalFlip,
         {"-20.00", "-30.00"},
         SignOutcome::kGlobalFlip,
         {"-20.00", "-30.00"}},
        // Credit target 10.06: reachable only 6 cents short.
        {"six cents short",
         {"10.00", "5.00"},
         "0.00",
         "5.12",
         SignOutcome::kSolved,
         {"10.00", "-5.00"},
         SignOutcome::kNoSolution,
         {"10.00", "5.00"}},
        {"four cents short",
         {"10.00", "5.00"},
         "0.00",
         "5.08",
         SignOutcome::kNoSolution,
         {"10.00", "5.00"},
         SignOutcome::kNoSolution,
         {"10.00", "5.00"}},
        {"five cents short",
         {"10.00", "5.00"},
         "0.00",
         "5.10",
         SignOutcome::kNoSolution,
         {"10.00", "5.00"},
         SignOutcome::kNoSolution,
         {"10.00", "5.00"}},
        {"three cents short",
         {"10.00", "5.00"},
         "0.00",
         "5.06",
         SignOutcome::kSolved,
         {"10.00", "-5.00"},
         SignOutcome::kSolved,
         {"10.00", "-5.00"}},
        // Credit target 9.95: the nearest reachable sum (10.00) lies above it.
        {"only reachable above",
         {"10.00", "5.00"},
         "0.00",
         "4.90",
         SignOutcome::kNoSolution,
         {"10.00", "5.00"},
         SignOutcome::kNoSolution,
         {"10.00", "5.00"}},
        {"closing below every debit",
         {"10.00", "5.00"},
         "100.00",
         "50.00",
         SignOutcome::kNoSolution,
         {"10.00", "5.00"},
         SignOutcome::kNoSolution,
         {"10.00", "5.00"}},
        // Exact at the credit-target limit (100,000.00): the exact method finds 50k + 50k,
        // which taking the largest first would miss.
        {"exact at the cent limit",
         {"60000.00", "50000.00", "50000.00"},
         "0.00",
         "40000.00",
         SignOutcome::kSolved,
         {"-60000.00", "50000.00", "50000.00"},
         SignOutcome::kSolved,
         {"-60000.00", "50000.00", "50000.00"}},
        // One cent above the limit: largest first takes 60k and cannot finish.
        {"greedy above the cent limit",
         {"60000.00", "50000.00", "50000.01"},
         "0.00",
         "40000.01",
         SignOutcome::kNoSolution,
         {"60000.00", "50000.00", "50000.01"},
         SignOutcome::kNoSolution,
         {"60000.00", "50000.00", "50000.01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome cf = run(rows_of(c.amounts), meta(c.opening, c.closing));
        EXPECT_EQ(cf.outcome, c.column_first);
        EXPECT_EQ(cf.amounts, c.column_first_amounts);
        // The options are the edition, whether the signs are already proven, and whether the
        // balances were found. The empty third value leaves that last question to the solver,
        // which then judges by the balances themselves.
        Outcome cascade = run(rows_of(c.amounts), meta(c.opening, c.closing),
                              {SignEdition::kCascade, false, std::nullopt});
        EXPECT_EQ(cascade.outcome, c.cascade);
        EXPECT_EQ(cascade.amounts, c.cascade_amounts);
    }
}

TEST(SignReconciliation, LogLinesOfEachEdition) {
    // 100.00 + 80.00 + 30.00 gives 210.00 and not 150.00, so the first line reports the rows as
    // off target before the solver puts them right.
    Outcome cf = run(rows_of({"80.00", "30.00"}), meta("100.00", "150.00"));
    EXPECT_NE(cf.log.find("[sidecar] RECONCILIATION ENGINE: Transactions=2, off target\n"),
              std::string::npos);
    EXPECT_NE(cf.log.find("✓ Subset Sum solution: 1 credits, 1 debits"), std::string::npos);
    EXPECT_NE(cf.log.find("Verification: on target"), std::string::npos);

    // 100.00 - 20.00 - 30.00 = 50.00, so turning every sign is enough and no subset has to be
    // searched.
    Outcome flip = run(rows_of({"20.00", "30.00"}), meta("100.00", "50.00"));
    EXPECT_NE(flip.log.find("✓ Global sign-flip fixes it. Correcting..."), std::string::npos);

    Outcome cascade = run(rows_of({"80.00", "30.00"}), meta("100.00", "150.00"),
                          {SignEdition::kCascade, false, std::nullopt});
    EXPECT_NE(cascade.log.find("[sidecar] RECONCILIATION: Transactions=2, off target"),
              std::string::npos);
    EXPECT_NE(cascade.log.find("[sidecar] RECONCILIATION: Subset sum solution found."),
              std::string::npos);
    // The opening lines of the two editions are nearly alike; the word ENGINE is what tells them
    // apart.
    EXPECT_EQ(cascade.log.find("ENGINE"), std::string::npos);
    // The statement's figures never reach the log.
    for (const auto& o : {cf, flip, cascade})
        for (const char* figure : {"100.00", "150.00", "80.00", "30.00", "50.00", "110.00"})
            EXPECT_EQ(o.log.find(figure), std::string::npos) << figure << "\n" << o.log;
}

TEST(SignReconciliation, SignMapKeepsTheProvenSigns) {
    // The rows come to 5.00 where 40.00 is expected. Proven signs are kept all the same, and the
    // gap is put down to missing rows instead of wrong signs.
    Outcome cf = run(rows_of({"10.00", "-5.00"}), meta("0.00", "40.00"),
                     {SignEdition::kColumnFirst, true, {}});
    EXPECT_EQ(cf.outcome, SignOutcome::kTrusted);
    EXPECT_EQ(cf.amounts, (std::vector<std::string>{"10.00", "-5.00"}));
    EXPECT_NE(cf.log.find("Column-First signs TRUSTED (spatial proof)."), std::string::npos);
    EXPECT_NE(cf.log.find("Discrepancy remains — likely 3 missing transactions."),
              std::string::npos);

    // The rows reach 5.00 against a closing balance of 5.01, so a difference of one cent still
    // counts as reconciled.
    Outcome perfect = run(rows_of({"10.00", "-5.00"}), meta("0.00", "5.01"),
                          {SignEdition::kColumnFirst, true, {}});
    EXPECT_NE(perfect.log.find("✓ Column-First signs PERFECT. Balance reconciled."),
              std::string::npos);

    // Turning the second row would balance this exactly, 10.00 - 5.00 = 5.00. The cascade must
    // still leave it alone, because the signs are marked as proven.
    Outcome cascade =
        run(rows_of({"10.00", "5.00"}), meta("0.00", "5.00"), {SignEdition::kCascade, true, {}});
    EXPECT_EQ(cascade.outcome, SignOutcome::kTrusted);
    EXPECT_EQ(cascade.amounts, (std::vector<std::string>{"10.00", "5.00"}));
    EXPECT_NE(cascade.log.find("Trusting spatial sign_map."), std::string::npos);
}

TEST(SignReconciliation, NoSolverTowardABalanceThatWasNotFound) {
    // Without a closing balance the target would be 0 - opening; flipping signs to meet it
    // would invent a reconciliation.
    for (SignEdition ed : {SignEdition::kColumnFirst, SignEdition::kCascade}) {
        // The figures are a trap: 50.00 - 20.00 - 30.00 = 0, so an absent closing balance read as
        // zero would be met by turning both signs.
        Outcome r =
            run(rows_of({"20.00", "30.00"}), Json{{"opening_balance", "50.00"}}, {ed, false, {}});
        EXPECT_EQ(r.outcome, SignOutcome::kBalanceMissing);
        EXPECT_EQ(r.amounts, (std::vector<std::string>{"20.00", "30.00"}));
        // A balance of blanks only counts as missing, just like an absent key.
        Outcome blank =
            run(rows_of({"80.00", "30.00"}),
                Json{{"opening_balance", "100.00"}, {"closing_balance", " "}}, {ed, false, {}});
        EXPECT_EQ(blank.outcome, SignOutcome::kBalanceMissing);
        // The caller may say so explicitly even when the meta carries zeros.
        Outcome told = run(rows_of({"80.00", "30.00"}), meta("0.00", "0.00"), {ed, false, false});
        EXPECT_EQ(told.outcome, SignOutcome::kBalanceMissing);
        EXPECT_EQ(told.amounts, (std::vector<std::string>{"80.00", "30.00"}));
    }
    // A zero balance that was found is a real target.
    Outcome zero = run(rows_of({"30.00", "30.00"}), meta("0.00", "0.00"));
    // The target is (60.00 + 0 - 0) / 2 = 30.00. Either row would do; the first stays the credit.
    EXPECT_EQ(zero.outcome, SignOutcome::kSolved);
    EXPECT_EQ(zero.amounts, (std::vector<std::string>{"30.00", "-30.00"}));
}

TEST(SignReconciliation, RowLimitOfTheExactMethod) {
    // 6 + 5 + 5 against a credit target of 10: exact finds 5 + 5, largest-first does not.
    auto rows_with_zeros = [](size_t zeros) {
        // Zero rows raise the row count without changing the sum, so only the choice of method
        // differs between the two runs.
        std::vector<std::string> a = {"6.00", "5.00", "5.00"};
        a.resize(3 + zeros, "0.00");
        return rows_of(a);
    };
    // 3 + 197 = 200 rows, the most the exact method takes. The target is (16.00 + 4.00) / 2 =
    // 10.00.
    Outcome at_limit = run(rows_with_zeros(197), meta("0.00", "4.00"));
    ASSERT_EQ(at_limit.amounts.size(), 200u);
    EXPECT_EQ(at_limit.outcome, SignOutcome::kSolved);
    EXPECT_EQ(at_limit.amounts[0], "-6.00");
    EXPECT_EQ(at_limit.amounts[1], "5.00");
    EXPECT_EQ(at_limit.amounts[2], "5.00");

    // With one row more, largest first applies: it takes 6.00, has 4.00 left and can fit neither
    // 5.00. The signs then stay as they came.
    Outcome over = run(rows_with_zeros(198), meta("0.00", "4.00"));
    ASSERT_EQ(over.amounts.size(), 201u);
    EXPECT_EQ(over.outcome, SignOutcome::kNoSolution);
    EXPECT_EQ(over.amounts[0], "6.00");
}

TEST(SignReconciliation, GreedyRemainderPerEdition) {
    // Largest first: 10000, 500, 500 fit; 8 does not fit the last few cents.
    const std::vector<int64_t> cents = {500, 10000, 8, 500};
    // The flags follow the input order, although the amounts are picked by size.
    const std::vector<bool> taken = {true, true, false, true};
    // The last argument is the remainder in cents that may be left over, and it is inclusive:
    // 11006 - 11000 = 6 passes and 7 does not.
    EXPECT_EQ(solve_greedy(cents, 11006, 6), taken);  // 6 cents left
    EXPECT_FALSE(solve_greedy(cents, 11007, 6));      // 7 cents left
    EXPECT_EQ(solve_greedy(cents, 11003, 3), taken);
    EXPECT_FALSE(solve_greedy(cents, 11004, 3));
    // Here 8 cents remain after the larger amounts, so the 8 fits and the target is met with no
    // tolerance at all.
    EXPECT_EQ(solve_greedy(cents, 11008, 0), (std::vector<bool>{true, true, true, true}));

    // Through the whole edition: of 201 rows of 1.00 the first 101 stay credits.
    std::vector<std::string> ones(201, "1.00");
    // The target is (201.00 + 1.00) / 2 = 101.00. With 201 rows this is beyond the exact method,
    // and equal amounts are taken in input order.
    Outcome r = run(rows_of(ones), meta("0.00", "1.00"));
    EXPECT_EQ(r.outcome, SignOutcome::kSolved);
    for (size_t i = 0; i < ones.size(); ++i)
        ASSERT_EQ(r.amounts[i], i < 101 ? "1.00" : "-1.00") << i;
}

TEST(SignReconciliation, ExactMethodAtBothLimitsTakesTheFirstReachedRows) {
    // 200 rows of 1000.00 balancing to zero: a credit target of exactly 10,000,000 cents.
    std::vector<std::string> amounts(200, "1000.00");
    // The sizes add up to 200,000.00, so half of them, 100 rows, have to be credits.
    Outcome r = run(rows_of(amounts), meta("0.00", "0.00"));
    EXPECT_EQ(r.outcome, SignOutcome::kSolved);
    // Any 100 of the equal rows would balance. Fixing the choice to the first ones keeps the
    // result the same from run to run.
    for (size_t i = 0; i < amounts.size(); ++i)
        ASSERT_EQ(r.amounts[i], i < 100 ? "1000.00" : "-1000.00") << i;
    EXPECT_NE(r.log.find("✓ Subset Sum solution: 100 credits, 100 debits"), std::string::npos);
}

TEST(SignReconciliation, SolverKeepsTypesAndWritesSignedZeros) {
    // Balanced rows keep their JSON numbers.
    std::vector<Json> rows = {Json{{"amount", 80}}, Json{{"amount", -30.5}}};
    // 100.00 + 80 - 30.50 = 149.50, so nothing needs solving. The rows must not be rewritten as
    // text, which the type checks below would show.
    EXPECT_EQ(reconcile_agnostic_signs(rows, meta("100.00", "149.50")), SignOutcome::kBalanced);
    EXPECT_TRUE(rows[0]["amount"].is_number_integer());
    EXPECT_TRUE(rows[1]["amount"].is_number_float());

    // The cascade writes every row, a row without amount as a signed zero; the column-first
    // edition leaves such a row alone.
    auto with_blank = [] {
        return std::vector<Json>{Json{{"amount", "80.00"}}, Json::object(),
                                 Json{{"amount", "30.00"}}};
    };
    std::vector<Json> cascade = with_blank();
    // One capture covers both solver calls and only keeps their log out of the test output; its
    // text is not examined.
    testing::internal::CaptureStderr();
    EXPECT_EQ(reconcile_agnostic_signs(cascade, meta("100.00", "150.00"),
                                       {SignEdition::kCascade, false, {}}),
              SignOutcome::kSolved);
    std::vector<Json> cf = with_blank();
    EXPECT_EQ(reconcile_agnostic_signs(cf, meta("100.00", "150.00")), SignOutcome::kSolved);
    testing::internal::GetCapturedStderr();
    // The row without an amount is not among the chosen credits, so the cascade writes it as a
    // debit of zero, hence "-0.00".
    EXPECT_EQ(amounts_of(cascade), (std::vector<std::string>{"80.00", "-0.00", "-30.00"}));
    EXPECT_EQ(amounts_of(cf), (std::vector<std::string>{"80.00", "<none>", "-30.00"}));
}

TEST(SignReconciliation, NumberReadersOfTheTwoEditions) {
    struct Case {
        const char* text;
        const char* column_first;
        const char* cascade;
    };
    // The editions part in two rows. Column-first takes the dot in "1.234" for a thousands
    // separator and reads the eleven digits as no amount, while the cascade sees a decimal and a
    // plain number. In both, a minus on either side, parentheses or DR makes the value negative,
    // and a date or a lone minus reads as zero.
    const std::vector<Case> cases = {
        {"1.234,56", "1234.56", "1234.56"},
        {"1,234.56", "1234.56", "1234.56"},
        {"1.234", "1234", "1.234"},
        {"12,5", "12.5", "12.5"},
        {"€ -12,50", "-12.50", "-12.50"},
        {"12,50-", "-12.50", "-12.50"},
        {"(412.16)", "-412.16", "-412.16"},
        {"(1.234,56)", "-1234.56", "-1234.56"},
        {"100.00 CR", "100.00", "100.00"},
        {"100.00 DR", "-100.00", "-100.00"},
        {"02-01-2025", "0.00", "0.00"},
        {"12345678901", "0.00", "12345678901"},
        {"", "0.00", "0.00"},
        {"-", "0.00", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing text also checks the number of decimals: "1.234,56" keeps two, while "1.234"
        // read as thousands has none.
        EXPECT_EQ(read_column_amount(c.text).to_string(), c.column_first);
        EXPECT_EQ(read_cascade_amount(c.text).to_string(), c.cascade);
    }
    // A credit target with half a cent rounds to even cents.
    // (0.020 + 0.01) / 2 = 0.015 -> 2 cents; the amounts read 2 and 0 cents.
    auto half = solve_subset_signs({Decimal::from_string("0.015"), Decimal::from_string("0.005")},
                                   Decimal::from_string("0.01"));
    // The first row meets the 2-cent target alone, so the second is left as a debit. The last
    // argument of the call is the change in balance, not the closing balance.
    EXPECT_EQ(half, (std::vector<bool>{true, false}));
}

// Uses the overload that works on Transaction objects with decimal balances, where the amounts are
// already numbers and no text has to be read.
TEST(SignReconciliation, TransactionsOfTheCascade) {
    // Builds fresh transactions for each call, because the solver changes the amounts in place.
    auto txns = [] {
        std::vector<Transaction> t(2);
        t[0].amount = Decimal::from_string("80.00");
        t[1].amount = Decimal::from_string("30.00");
        return t;
    };
    const Decimal opening = Decimal::from_string("100.00"),
                  closing = Decimal::from_string("150.00");
    testing::internal::CaptureStderr();
    std::vector<Transaction> solved = txns();
    EXPECT_EQ(
        reconcile_agnostic_signs(solved, opening, closing, {SignEdition::kCascade, false, {}}),
        SignOutcome::kSolved);
    // Signs the column proof fixed are not re-solved.
    std::vector<Transaction> proven = txns();
    // The figures are the ones just solved by turning the 30.00, so the proven flag alone is what
    // keeps it positive here.
    EXPECT_EQ(reconcile_agnostic_signs(proven, opening, closing, {SignEdition::kCascade, true, {}}),
              SignOutcome::kTrusted);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(solved[1].amount.to_string(), "-30.00");
    EXPECT_EQ(proven[1].amount.to_string(), "30.00");
}
