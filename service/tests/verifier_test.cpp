/*
 * Checks how verify_statement follows a statement's running balance and what it reports where the
 * chain breaks. Tests build a Statement from short literal rows, call verify_statement and read
 * the VerificationResult. The call also writes flags into the statement's own transactions, so a
 * statement carries state from one call to the next. When balances are synthesised or an amount
 * has changed sign, recompute_balances_and_totals has to run before verification, or the old
 * balances show up as breaks. Later tests cover that order of calls, the trust put in a capture
 * without printed balances, and statements listed newest first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ingestion/normaliser/balance_verifier.h"

using namespace kestrova;
using namespace kestrova::ingestion;

namespace {

// Figures are given as text so that a value such as 0.125 reaches Decimal without passing through
// a binary floating-point number.
Decimal D(const char* s) {
    return Decimal::from_string(s);
}

// One statement line as literals. Debits carry a minus sign in amount. The fields are borrowed
// pointers, so any text built at run time has to stay alive until statement() has read it. Tests
// that synthesise balances put "0" in balance as a filler.
struct Row {
    const char* id;
    const char* date;
    const char* description;
    const char* amount;
    const char* balance;
};

// Keeps the rows in the order given, which matters because the verifier works from that order.
// Each date must parse, since the result is dereferenced without a check. The synthesised and
// closing-detected marks and the printed totals keep their defaults, so a test that needs other
// values sets them afterwards.
Statement statement(const char* opening, const char* closing, const std::vector<Row>& rows) {
    Statement s;
    s.id = "s1";
    s.opening_balance = D(opening);
    s.closing_balance = D(closing);
    for (const Row& r : rows) {
        Transaction t;
        t.id = r.id;
        t.date = *Date::parse(r.date);
        t.description = t.description_clean = r.description;
        t.amount = D(r.amount);
        t.balance = D(r.balance);
        s.transactions.push_back(t);
    }
    return s;
}

// Comparing text at two decimals keeps the expected values readable, but it also hides anything
// smaller: 0.125 and 0.12 both read "0.12", because ties round to the even digit.
std::string money(const Decimal& d) {
    return d.to_fixed(2);
}

}  // namespace

// Each case opens at 100.00, and its closing balance equals the last printed balance. The closing
// check therefore has nothing to add, and a case yields either no finding or the single one
// described by its fields.
TEST(BalanceVerifier, ChainBreaksSeveritiesAndExplanations) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        const char* closing;
        // One expected discrepancy (or none when severity is empty).
        int position;
        const char* severity;
        const char* difference;
        std::vector<std::string> explanations;
    };
    // The explanations are compared as whole strings and as an ordered list, so a change of
    // wording, punctuation or order in the verifier breaks these cases.
    const std::string higher =
        "The printed balance is higher than calculated — a credit transaction may have been "
        "inserted or a debit transaction may have been removed.";
    const std::string lower =
        "The printed balance is lower than calculated — a debit transaction may have been "
        "inserted or a credit transaction may have been removed.";
    const std::string round =
        "The discrepancy is a round number, which can indicate manual editing.";
    const std::string rounding =
        "Minor rounding difference — may be a floating-point or currency rounding artefact.";
    // In the nearby case 150.00 - 20.00 gives 130.00 but 380.00 is printed. The gap of 250.00
    // equals the next row's amount, and that match replaces the direction and round-number texts
    // although 250.00 is round. In the last case the gap, 200.00 - 150.00 = 50.00, equals the
    // row's own amount, which does not count as a match. Severity follows size here: 0.02 is info,
    // 12.50 to 50.00 is warning and 250.00 is critical.
    const std::vector<Case> cases = {
        {"clean chain",
         {{"a", "2024-01-01", "In", "50.00", "150.00"},
          {"b", "2024-01-02", "Out", "-20.00", "130.00"}},
         "130.00",
         0,
         "",
         "",
         {}},
        {"one cent is tolerated",
         {{"a", "2024-01-01", "In", "50.00", "150.01"}},
         "150.01",
         0,
         "",
         "",
         {}},
        {"two cents are a finding",
         {{"a", "2024-01-01", "In", "50.00", "150.02"}},
         "150.02",
         0,
         "info",
         "0.02",
         {rounding}},
        {"nearby transaction explains it",
         {{"a", "2024-01-01", "In", "50.00", "150.00"},
          {"b", "2024-01-02", "Out", "-20.00", "380.00"},
          {"c", "2024-01-03", "Refund", "250.00", "630.00"}},
         "630.00",
         1,
         "critical",
         "250.00",
         {"The discrepancy matches the amount of a nearby transaction (2024-01-03 Refund) — "
          "possible duplicate or omitted entry."}},
        {"round difference with no neighbour",
         {{"a", "2024-01-01", "In", "50.00", "165.00"}},
         "165.00",
         0,
         "warning",
         "15.00",
         {higher, round}},
        {"lower and not round",
         {{"a", "2024-01-01", "In", "50.00", "137.50"}},
         "137.50",
         0,
         "warning",
         "-12.50",
         {lower}},
        // The row itself never explains its own break.
        {"own amount is no neighbour",
         {{"a", "2024-01-01", "In", "50.00", "200.00"}},
         "200.00",
         0,
         "warning",
         "50.00",
         {higher, round}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Statement s = statement("100.00", c.closing, c.rows);
        VerificationResult v = verify_statement(s);
        // An empty severity marks a case without findings. The tolerated cent must leave
        // total_variance at zero too, not merely keep the finding out. The continue is needed
        // because there is no discrepancy to read below.
        if (std::string(c.severity).empty()) {
            EXPECT_TRUE(v.is_clean);
            EXPECT_EQ(v.discrepancy_count, 0);
            EXPECT_EQ(money(v.total_variance), "0.00");
            continue;
        }
        // A fatal assertion, because the next line indexes the first discrepancy and would read
        // past the end of an empty list.
        ASSERT_EQ(v.discrepancy_count, 1);
        const Discrepancy& d = v.discrepancies[0];
        EXPECT_FALSE(v.is_clean);
        EXPECT_EQ(d.position, c.position);
        EXPECT_EQ(d.transaction_id, c.rows[static_cast<size_t>(c.position)].id);
        EXPECT_EQ(d.severity, c.severity);
        EXPECT_EQ(money(d.difference), c.difference);
        EXPECT_EQ(d.possible_explanations, c.explanations);
    }
}

// Row b should be 150.00 - 20.00 = 130.00 but prints 140.00. The walk then goes on from 140.00, so
// c (150.00) and d (160.00) fit. Carrying the calculated 130.00 forward would report the same
// 10.00 again on both later rows and inflate total_variance to 30.00.
TEST(BalanceVerifier, OneBreakMidChainGivesOneFindingAndResumesFromThePrintedBalance) {
    Statement s = statement("100.00", "160.00",
                            {{"a", "2024-01-01", "In", "50.00", "150.00"},
                             {"b", "2024-01-02", "Out", "-20.00", "140.00"},
                             {"c", "2024-01-03", "In", "10.00", "150.00"},
                             {"d", "2024-01-04", "In", "10.00", "160.00"}});
    VerificationResult v = verify_statement(s);
    ASSERT_EQ(v.discrepancy_count, 1);
    EXPECT_EQ(v.discrepancies[0].transaction_id, "b");
    EXPECT_EQ(money(v.discrepancies[0].expected_balance), "130.00");
    EXPECT_EQ(money(v.discrepancies[0].printed_balance), "140.00");
    EXPECT_EQ(money(v.closing_balance_calculated), "160.00");
    EXPECT_EQ(money(v.total_variance), "10.00");
}

TEST(BalanceVerifier, ClosingCheckWithoutRows) {
    Statement s = statement("100.00", "90.00", {});
    VerificationResult v = verify_statement(s, true);
    ASSERT_EQ(v.discrepancy_count, 1);
    const Discrepancy& d = v.discrepancies[0];
    EXPECT_EQ(d.transaction_id, "closing_balance");
    EXPECT_EQ(d.position, 0);
    EXPECT_EQ(d.severity, "warning");
    EXPECT_EQ(d.date, "");
    EXPECT_EQ(d.description, "");
    EXPECT_EQ(money(d.expected_balance), "100.00");
    EXPECT_EQ(money(d.difference), "-10.00");
    EXPECT_EQ(d.possible_explanations,
              (std::vector<std::string>{"The stated closing balance does not match the balance "
                                        "calculated from the last transaction."}));
    EXPECT_EQ(money(v.closing_balance_calculated), "100.00");
    EXPECT_TRUE(v.requires_manual_confirmation);
    EXPECT_FALSE(v.requires_manual_mapping);
}

// verify_statement is run twice on the same object because flags stay in the transactions between
// calls. The second run must still report the break without appending a second flag. Row c
// explains the gap, but the flag sits on b alone, where the chain breaks.
TEST(BalanceVerifier, FlagsAreAddedOnceWithTheirFigures) {
    Statement s = statement("100.00", "630.00",
                            {{"a", "2024-01-01", "In", "50.00", "150.00"},
                             {"b", "2024-01-02", "Out", "-20.00", "380.00"},
                             {"c", "2024-01-03", "Refund", "250.00", "630.00"}});
    verify_statement(s);
    VerificationResult again = verify_statement(s);
    EXPECT_EQ(again.discrepancy_count, 1);
    EXPECT_TRUE(s.transactions[0].flags.empty());
    EXPECT_TRUE(s.transactions[2].flags.empty());
    ASSERT_EQ(s.transactions[1].flags.size(), 1u);
    const TransactionFlag& f = s.transactions[1].flags[0];
    EXPECT_EQ(f.flag_type, "balance_discrepancy");
    EXPECT_EQ(f.severity, "critical");
    EXPECT_EQ(f.description, "Balance discrepancy of +250.00 (expected 130.00, printed 380.00)");

    // Two decimals half to even, with the sign always written.
    Statement half = statement("0.000", "0.125", {{"x", "2024-01-01", "Fee", "0.000", "0.125"}});
    // The gap is 0.125 - 0.000, which prints as +0.12; rounding half up would give +0.13. The
    // third decimal is still enough to pass the one-cent tolerance and count as a finding.
    verify_statement(half);
    ASSERT_EQ(half.transactions[0].flags.size(), 1u);
    EXPECT_EQ(half.transactions[0].flags[0].description,
              "Balance discrepancy of +0.12 (expected 0.00, printed 0.12)");
    EXPECT_EQ(half.transactions[0].flags[0].severity, "info");
}

// The names count repetitions of a two-character pair, not characters: forty holds 80 code points
// in 160 bytes and twenty holds 40 in 80 bytes. A finding's description is thus cut at 80 code
// points and the neighbour's text inside an explanation at 40. Counting bytes would cut both to
// half that length.
TEST(BalanceVerifier, DescriptionsAreCutByCodePoints) {
    std::string longer, forty, twenty;
    for (int i = 0; i < 50; ++i) {
        longer += "Ωé";  // two code points, four bytes
        if (i < 40) forty += "Ωé";
        if (i < 20) twenty += "Ωé";
    }
    // "a" is 100.00 too high; "b" (100.00) is its neighbour.
    Statement s = statement("100.00", "350.00",
                            {{"a", "2024-01-01", longer.c_str(), "50.00", "250.00"},
                             {"b", "2024-01-05", longer.c_str(), "100.00", "350.00"}});
    VerificationResult v = verify_statement(s);
    ASSERT_EQ(v.discrepancy_count, 1);
    EXPECT_EQ(v.discrepancies[0].description, forty);
    EXPECT_EQ(v.discrepancies[0].possible_explanations,
              (std::vector<std::string>{
                  "The discrepancy matches the amount of a nearby transaction (2024-01-05 " +
                  twenty + ") — possible duplicate or omitted entry."}));
}

TEST(BalanceVerifier, TrustOfSynthesisedBalances) {
    const std::string totals_reason =
        "The captured rows (debited 500.00, credited 299.98) do not match the statement's own "
        "printed totals (debited 500.00, credited 300.00). The capture is incomplete or "
        "mis-signed and cannot be trusted.";
    const std::string no_column_reason =
        "This statement has no running-balance column, and no closing balance or printed totals "
        "could be detected to check the captured rows against, so the capture cannot be "
        "independently confirmed.";
    // Builds a capture whose balances come from its own amounts. With 300.00 credited the chain is
    // 1000.00, 500.00, 800.00. The synthesised mark has to be set before the recompute, which
    // otherwise leaves row balances alone, and the closing balance is copied afterwards from the
    // last row. Such a chain agrees with itself whatever the amounts are, so outside figures have
    // to decide whether the capture can be trusted.
    auto synthesised = [](const char* credited) {
        Statement s = statement("1000.00", "0", {});
        s.transactions = statement("0", "0",
                                   {{"a", "2024-01-01", "Rent", "-500.00", "0"},
                                    {"b", "2024-01-02", "Pay", credited, "0"}})
                             .transactions;
        s.balances_synthesised = true;
        recompute_balances_and_totals(s);
        s.closing_balance = s.transactions.back().balance;
        return s;
    };
    // The credits are 300.01 against a printed 300.00, and one cent is within tolerance. The
    // debits sum to -500.00 but are matched against a printed total without a sign.
    Statement ok = synthesised("300.01");
    ok.printed_total_debits = D("500.00");
    ok.printed_total_credits = D("300.00");
    EXPECT_FALSE(verify_statement(ok).requires_manual_mapping);

    // Two cents short is too much. The statement remains clean because its synthesised chain has
    // no break, so a caller has to look at requires_manual_mapping as well as is_clean.
    Statement off = synthesised("299.98");
    off.printed_total_debits = D("500.00");
    off.printed_total_credits = D("300.00");
    VerificationResult v = verify_statement(off);
    EXPECT_TRUE(v.is_clean);
    EXPECT_TRUE(v.requires_manual_mapping);
    EXPECT_EQ(v.manual_mapping_reason, totals_reason);

    // Both totals known: only the totals decide, whatever the closing balance.
    Statement totals_only = synthesised("300.00");
    totals_only.printed_total_debits = D("500.00");
    totals_only.printed_total_credits = D("300.00");
    totals_only.closing_balance_detected = false;
    EXPECT_FALSE(verify_statement(totals_only).requires_manual_mapping);

    // No printed totals and no detected closing balance leave nothing to compare with, so mapping
    // is requested even though these are the same rows that pass above.
    Statement blind = synthesised("300.00");
    blind.closing_balance_detected = false;
    v = verify_statement(blind);
    EXPECT_TRUE(v.is_clean);
    EXPECT_TRUE(v.requires_manual_mapping);
    EXPECT_EQ(v.manual_mapping_reason, no_column_reason);

    // A detected closing balance with one printed total asks nothing.
    Statement one_total = synthesised("300.00");
    one_total.printed_total_debits = D("500.00");
    EXPECT_FALSE(verify_statement(one_total).requires_manual_mapping);
    EXPECT_EQ(verify_statement(one_total).manual_mapping_reason, std::nullopt);
}

TEST(BalanceVerifier, SignChangesAreFollowedByTheDerivedFigures) {
    // Balances were synthesised from unsigned amounts; a sign pass then made two rows debits.
    auto unsigned_capture = [](const char* closing) {
        // The printed column is the running sum of the unsigned amounts: 2100.00, 2600.00,
        // 2650.00. Flipping the two signs afterwards touches the amounts alone, so the balances
        // are out of date until recomputed.
        Statement s = statement("1000.00", closing,
                                {{"a", "2024-01-01", "Pay", "1100.00", "2100.00"},
                                 {"b", "2024-01-02", "Rent", "500.00", "2600.00"},
                                 {"c", "2024-01-03", "Shop", "50.00", "2650.00"}});
        s.balances_synthesised = true;
        s.transactions[1].amount = D("-500.00");
        s.transactions[2].amount = D("-50.00");
        return s;
    };
    // Row b now expects 2100.00 - 500.00 = 1600.00 but still holds 2600.00, so skipping the
    // recompute puts flags on rows that were captured correctly.
    Statement stale = unsigned_capture("1550.00");
    EXPECT_FALSE(verify_statement(stale).is_clean);  // balances still carry the old signs
    EXPECT_FALSE(stale.transactions[1].flags.empty());

    Statement s = unsigned_capture("1550.00");
    // The chain becomes 2100.00, 1600.00, 1550.00. Debits are totalled with their sign, giving
    // -550.00, so credits plus debits equals the movement from 1000.00 to 1550.00.
    recompute_balances_and_totals(s);
    EXPECT_EQ(money(s.transactions[1].balance), "1600.00");
    EXPECT_EQ(money(s.transactions[2].balance), "1550.00");
    EXPECT_EQ(money(s.transactions[2].balance_calculated), "1550.00");
    EXPECT_EQ(money(s.transactions[2].balance_discrepancy), "0.00");
    EXPECT_EQ(money(s.total_credits), "1100.00");
    EXPECT_EQ(money(s.total_debits), "-550.00");
    EXPECT_EQ(money(s.closing_balance_calculated), "1550.00");
    EXPECT_TRUE(verify_statement(s).is_clean);

    // A transaction missing from the capture: the printed closing balance does not move, so
    // the gap stays a finding and no row is blamed.
    Statement missing = unsigned_capture("1500.00");
    // The rows still lead to 1550.00 while the statement says 1500.00. Overwriting a detected
    // closing balance here would erase the sole evidence of the missing 50.00.
    recompute_balances_and_totals(missing);
    VerificationResult v = verify_statement(missing);
    ASSERT_EQ(v.discrepancy_count, 1);
    EXPECT_EQ(v.discrepancies[0].transaction_id, "closing_balance");
    EXPECT_EQ(money(v.discrepancies[0].difference), "-50.00");
    for (const auto& t : missing.transactions)
        EXPECT_TRUE(t.flags.empty());

    // A closing balance that was never detected follows the synthesised chain.
    Statement undetected = unsigned_capture("0.00");
    // The 0.00 passed in is a filler, and without this mark it would be treated as a real closing
    // balance that is 1550.00 off.
    undetected.closing_balance_detected = false;
    recompute_balances_and_totals(undetected);
    EXPECT_EQ(money(undetected.closing_balance), "1550.00");

    // Printed balances stay; only their calculated partners follow.
    Statement printed = statement("100.00", "130.00",
                                  {{"a", "2024-01-01", "In", "50.00", "150.00"},
                                   {"b", "2024-01-02", "Out", "20.00", "130.00"}});
    // The printed 130.00 already assumes a debit (150.00 - 20.00), so correcting the sign makes
    // the calculated figure agree with it. The synthesised mark is left at its default here, which
    // is what protects the printed column.
    printed.transactions[1].amount = D("-20.00");
    recompute_balances_and_totals(printed);
    EXPECT_EQ(money(printed.transactions[1].balance), "130.00");
    EXPECT_EQ(money(printed.transactions[1].balance_calculated), "130.00");
    EXPECT_EQ(money(printed.transactions[1].balance_discrepancy), "0.00");
    EXPECT_TRUE(verify_statement(printed).is_clean);
}

// The order a statement lists its rows in: its printed balances decide, else its dates; a
// newest-first statement is walked from its last row, and a break there is found at its row.
TEST(BalanceVerifier, NewestFirstIsWalkedFromItsLastRow) {
    // The opening and closing balances are both 110.00 in these cases, so comparing those two
    // cannot reveal the direction; it has to come from the rows.
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool synthesised;
        bool newest_first;
    };
    // Read upwards, the first case runs 110.00 - 10.00 = 100.00, then 130.00, then 110.00. Without
    // printed balances the dates must never rise down the page: 9, 5, 5 counts as newest first
    // because equal dates are allowed, 9, 10, 1 does not, and a single day throughout falls back
    // to oldest first.
    const std::vector<Case> cases = {
        {"balances chain up the page",
         {{"c", "2024-03-09", "c", "-20.00", "110.00"},
          {"b", "2024-03-05", "b", "30.00", "130.00"},
          {"a", "2024-03-01", "a", "-10.00", "100.00"}},
         false,
         true},
        {"balances chain down the page",
         {{"a", "2024-03-01", "a", "-10.00", "100.00"},
          {"b", "2024-03-05", "b", "30.00", "130.00"},
          {"c", "2024-03-09", "c", "-20.00", "110.00"}},
         false,
         false},
        // Printed balances outweigh dates printed out of order.
        {"balances up, one date out of order",
         {{"c", "2024-03-09", "c", "-20.00", "110.00"},
          {"b", "2024-03-10", "b", "30.00", "130.00"},
          {"a", "2024-03-01", "a", "-10.00", "100.00"}},
         false,
         true},
        {"synthesised, dates run back",
         {{"c", "2024-03-09", "c", "-20.00", "0"},
          {"b", "2024-03-05", "b", "30.00", "0"},
          {"a", "2024-03-05", "a", "-10.00", "0"}},
         true,
         true},
        {"synthesised, dates run both ways",
         {{"c", "2024-03-09", "c", "-20.00", "0"},
          {"b", "2024-03-10", "b", "30.00", "0"},
          {"a", "2024-03-01", "a", "-10.00", "0"}},
         true,
         false},
        {"synthesised, one day",
         {{"a", "2024-03-01", "a", "-10.00", "0"}, {"b", "2024-03-01", "b", "30.00", "0"}},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Statement s = statement("110.00", "110.00", c.rows);
        s.balances_synthesised = c.synthesised;
        EXPECT_EQ(lists_newest_first(s), c.newest_first);
    }

    // Synthesised balances run from the opening upwards from the last row.
    Statement synthesised = statement("110.00", "110.00", cases[3].rows);
    // Uses the fourth case, so its place in the list matters. The last row takes 110.00 - 10.00 =
    // 100.00, the middle one 130.00 and the top one 110.00, which makes the first row the source
    // of the calculated closing balance.
    synthesised.balances_synthesised = true;
    recompute_balances_and_totals(synthesised);
    std::vector<std::string> balances;
    for (const Transaction& t : synthesised.transactions)
        balances.push_back(money(t.balance));
    EXPECT_EQ(balances, (std::vector<std::string>{"110.00", "130.00", "100.00"}));
    EXPECT_EQ(money(synthesised.closing_balance_calculated), "110.00");
    EXPECT_TRUE(verify_statement(synthesised).is_clean);

    // A printed balance that does not follow from the row below is the one finding.
    std::vector<Row> broken = cases[0].rows;
    // Row b should follow from a as 100.00 + 30.00 = 130.00. Row c moves to 140.00 - 20.00 =
    // 120.00 along with it, and so does the closing balance, so that b remains the single break.
    broken[1].balance = "140.00";
    broken[0].balance = "120.00";
    Statement printed = statement("110.00", "120.00", broken);
    const VerificationResult v = verify_statement(printed);
    ASSERT_EQ(v.discrepancies.size(), 1u);
    EXPECT_EQ(v.discrepancies[0].transaction_id, "b");
    EXPECT_EQ(v.discrepancies[0].position, 1);
    EXPECT_EQ(money(v.discrepancies[0].difference), "10.00");
    EXPECT_EQ(money(v.closing_balance_calculated), "120.00");
}
