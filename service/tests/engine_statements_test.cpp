// The column-first engine on generated statements: every layout reads back as its truth file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fakes.h"
#include "pdf_fixtures.h"
#include "services/ingestion/column_engine/row_extraction.h"
#include "services/ingestion/normaliser/balance_verifier.h"
#include "services/ingestion/normaliser/normaliser.h"

using namespace kestrova;
using namespace kestrova::ingestion;
using kestrova::testing::FakeModel;

namespace {

// Runs the column engine on generated PDF statements and compares what it reads with the JSON
// truth stored beside each one. A test builds a request from the truth's header figures, run()
// parses the fixture and keeps the engine's stderr, and rows and truth are flattened to the same
// text form so that one comparison covers a whole statement. The rows are then rebuilt into a
// statement, which the balance verifier judges as a second check. Log lines matter as much as rows
// here, because they show which path the engine took to its answer.
struct Parsed {
    EngineResult result;
    std::string log;
};

Parsed run(const std::string& name, InteractiveMappingRequest req, FakeModel* model = nullptr) {
    // Stands in when the caller passes no model. It is declared before the parse so that the
    // reference bound to it stays valid throughout the call.
    FakeModel none;
    req.file_path = kestrova::testing::fixture(name).string();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EngineResult r = parse_user_defined(req, model ? *model : none);
    ::testing::internal::GetCapturedStdout();
    // Only stderr is kept, since the engine's log lines are looked up there; captured stdout is
    // dropped. Both captures must be ended before the next run() starts new ones.
    return {std::move(r), ::testing::internal::GetCapturedStderr()};
}

// The balances a caller hands over (the cascade passes the header figures it found).
InteractiveMappingRequest with_balances(const Json& truth) {
    InteractiveMappingRequest req;
    req.opening_balance = truth["header"]["opening_balance"].get<std::string>();
    // A truth file may have a null closing balance; the request then keeps its default instead of
    // reading a string from null.
    if (!truth["header"]["closing_balance"].is_null())
        req.closing_balance = truth["header"]["closing_balance"].get<std::string>();
    return req;
}

std::optional<BoundingBox> box(const Json& j) {
    // A null box means that this column was not drawn, and the request's optional field stays
    // empty.
    if (j.is_null()) return std::nullopt;
    return BoundingBox{j["page"].get<int>(), j["x0"].get<double>(), j["y0"].get<double>(),
                       j["x1"].get<double>(), j["y1"].get<double>()};
}

// Flattens each row to "date | description | amount | pN". The row id is left out because the
// truth files hold none; its form is checked separately.
std::vector<std::string> rows_of(const std::vector<EngineRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.date + " | " + r.description + " | " + r.amount.to_string() + " | p" +
                      std::to_string(r.page_number));
    return out;
}

// Must write the same field order and separators as rows_of, or every comparison fails. Amounts
// are compared as text, so their number of decimals counts too.
std::vector<std::string> truth_rows(const Json& truth) {
    std::vector<std::string> out;
    for (const auto& t : truth["transactions"])
        out.push_back(t["date"].get<std::string>() + " | " + t["description"].get<std::string>() +
                      " | " + t["amount"].get<std::string>() + " | p" +
                      std::to_string(t["page"].get<int>()));
    return out;
}

// The statement the parse routes build from the rows: normalised, running balances from the
// opening balance (none are printed in these layouts).
Statement statement_of(const EngineResult& r, bool closing_detected, const Json& truth) {
    Statement s;
    s.opening_balance = r.meta.opening_balance.value_or(Decimal::from_string("0.00"));
    s.closing_balance = r.meta.closing_balance.value_or(Decimal::from_string("0.00"));
    s.closing_balance_detected = closing_detected;
    s.balances_synthesised = true;
    // The debit total's null check stands for both totals: a truth file that gives printed debits
    // has to give printed credits as well.
    if (!truth["header"]["printed_total_debits"].is_null()) {
        s.printed_total_debits =
            Decimal::from_string(truth["header"]["printed_total_debits"].get<std::string>());
        s.printed_total_credits =
            Decimal::from_string(truth["header"]["printed_total_credits"].get<std::string>());
    }
    // The opening balance must be set before this call, which takes it as the start of the running
    // balances, and the transactions must be in place before the totals are recomputed from them.
    s.transactions = normaliser::normalise_transactions(to_raw_rows(r.rows), s.opening_balance);
    recompute_balances_and_totals(s);
    return s;
}

}  // namespace

TEST(EngineStatements, EveryLayoutReadsBackAsItsTruth) {
    struct Case {
        const char* name;
        // Substrings expected in the log. Some are whole lines with their prefix, others only the
        // fragment that tells one path from another.
        std::vector<std::string> log;
    };
    // Each layout takes its own route to the proof. In cf_continuation, for instance, the
    // date-driven loop keeps 8 of 9 amounts and the backfill adds the last, so the log must report
    // one recovery and a total of 9.
    const std::vector<Case> cases = {
        {"cf_two_col_totals",
         {"[sidecar] COLUMN-FIRST [Tier1]: Position-filtered 2 echo(es) outside body band.",
          "[sidecar] COLUMN-FIRST [Tier1]: Anchored by printed totals (TD, TC).",
          "[sidecar] COLUMN-FIRST: ✓ SOLVED!",
          "[sidecar] RECONCILIATION ENGINE: ✓ Column-First signs PERFECT. Balance reconciled.",
          "[sidecar] BACKFILL: all 7 proven amounts already captured — no-op."}},
        {"cf_split_words", {"COLUMN-FIRST: ✓ SOLVED!"}},
        {"cf_split_words_eu", {"COLUMN-FIRST: ✓ SOLVED!"}},
        {"cf_sections", {"Section-aware fallback split single cluster into credit=2 debit=5."}},
        {"cf_signed_column", {"Sign-aware sub-cluster 1:"}},
        {"cf_credit_left", {"Net off target by 0.00 cent(s)"}},
        {"cf_footer_totals", {"Position-filtered 2 echo(es) outside body band."}},
        {"cf_continuation",
         {"[sidecar] BACKFILL: 1 of 9 math-proven amounts were dropped by the date-driven loop. "
          "Recovering...",
          "[sidecar] BACKFILL: recovered 1 transaction(s); total now 9."}},
        {"cf_year_end", {"[sidecar] CONTEXT YEAR DETECTED: 2023"}},
        // The header says 2024 (its print date outnumbers the period's 2023); the printed years
        // of the rows stand.
        {"cf_year_end_printed", {"[sidecar] CONTEXT YEAR DETECTED: 2024"}},
        {"cf_after_footer", {"COLUMN-FIRST: ✓ SOLVED!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json truth = kestrova::testing::truth(c.name);
        Parsed r = run(c.name, with_balances(truth));
        EXPECT_EQ(rows_of(r.result.rows), truth_rows(truth)) << r.log;
        EXPECT_TRUE(r.result.columns_proven);
        // Each expected line is searched from the start of the log, so the order in which they
        // were written is not tested.
        for (const auto& line : c.log)
            EXPECT_NE(r.log.find(line), std::string::npos) << line;
        for (const auto& row : r.result.rows)
            EXPECT_TRUE(Regex(R"(^txn_[0-9a-f]{12}$)").contains(row.id)) << row.id;

        // Running balances from the opening balance are the statement's, and it reconciles.
        Statement s = statement_of(r.result, true, truth);
        // Stops this test on a size mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(s.transactions.size(), truth["transactions"].size());
        for (size_t i = 0; i < s.transactions.size(); ++i)
            EXPECT_EQ(s.transactions[i].balance.to_string(),
                      truth["transactions"][i]["balance"].get<std::string>());
        const VerificationResult v = verify_statement(s);
        EXPECT_TRUE(v.is_clean);
        EXPECT_FALSE(v.requires_manual_mapping) << v.manual_mapping_reason.value_or("");
    }
}

TEST(EngineStatements, DrawnColumnsAreReadWithoutDetection) {
    const Json truth = kestrova::testing::truth("cf_two_col_totals");
    InteractiveMappingRequest req = with_balances(truth);
    const Json& cols = truth["columns"];
    // With these four boxes in the request the engine reads the given columns, which it reports
    // through user_mapped and its User-Mapped log line.
    req.date_column_bbox = box(cols["date_column_bbox"]);
    req.description_column_bbox = box(cols["description_column_bbox"]);
    req.debit_column_bbox = box(cols["debit_column_bbox"]);
    req.credit_column_bbox = box(cols["credit_column_bbox"]);
    Parsed r = run("cf_two_col_totals", req);
    EXPECT_EQ(rows_of(r.result.rows), truth_rows(truth)) << r.log;
    EXPECT_TRUE(r.result.user_mapped);
    EXPECT_NE(r.log.find("[sidecar] RECONCILIATION: User-Mapped Mode. 7 row(s), balanced."),
              std::string::npos);
    EXPECT_EQ(r.log.find("COLUMN-FIRST: Tier 1"), std::string::npos);
    // The discrepancy is optional and dereferenced next, so it has to be present: zero means
    // reconciled, while an empty value would mean no figure was given.
    ASSERT_TRUE(r.result.meta.reconciliation_discrepancy);
    EXPECT_EQ(*r.result.meta.reconciliation_discrepancy, Decimal(0));
}

TEST(EngineStatements, AMissingTransactionIsReportedNotBalanced) {
    const Json truth = kestrova::testing::truth("cf_missing_txn");
    // The columns cannot be proven: the debits fall 3.50 short of every printed figure.
    Parsed detected = run("cf_missing_txn", with_balances(truth));
    // Failing to prove the columns gives no rows at all rather than a partial or guessed reading.
    EXPECT_FALSE(detected.result.columns_proven);
    EXPECT_TRUE(detected.result.rows.empty());
    EXPECT_EQ(detected.log.find("SOLVED"), std::string::npos);

    // Read through the columns a user drew: the rows stand as printed, no sign is flipped to
    // absorb the gap, and the verifier reports it.
    InteractiveMappingRequest req = with_balances(truth);
    const Json& cols = truth["columns"];
    req.date_column_bbox = box(cols["date_column_bbox"]);
    req.description_column_bbox = box(cols["description_column_bbox"]);
    req.debit_column_bbox = box(cols["debit_column_bbox"]);
    req.credit_column_bbox = box(cols["credit_column_bbox"]);
    Parsed mapped = run("cf_missing_txn", req);
    EXPECT_EQ(rows_of(mapped.result.rows), truth_rows(truth));
    ASSERT_TRUE(mapped.result.meta.reconciliation_discrepancy);
    // The missing debit leaves the computed closing balance 3.50 above the printed one. The engine
    // reports the gap as 3.50, while the verifier below gives it as -3.50.
    EXPECT_EQ(mapped.result.meta.reconciliation_discrepancy->to_string(), "3.50");
    Statement s = statement_of(mapped.result, true, truth);
    const VerificationResult v = verify_statement(s, true);
    EXPECT_FALSE(v.is_clean);
    ASSERT_EQ(v.discrepancy_count, 1);
    // The gap is attached to the closing balance, not to a transaction: the running balances were
    // computed from the rows themselves, so no single row can disagree.
    EXPECT_EQ(v.discrepancies[0].transaction_id, "closing_balance");
    EXPECT_EQ(v.discrepancies[0].difference.to_string(), "-3.50");
    EXPECT_TRUE(v.requires_manual_mapping);  // the rows miss the printed debit total

    // Handed the printed totals, the proof holds on the rows present only if they add up; here
    // they do not, so nothing is proven and nothing re-signed.
    InteractiveMappingRequest totals = with_balances(truth);
    // The printed debits are 730.45, but the rows present add up to 726.95, which is 3.50 less. No
    // choice of columns can meet both totals.
    totals.total_debits = "730.45";
    totals.total_credits = "1250.00";
    Parsed with_totals = run("cf_missing_txn", totals);
    EXPECT_FALSE(with_totals.result.columns_proven);
    EXPECT_EQ(with_totals.log.find("Subset Sum"), std::string::npos);
}
