// The extraction cascade: strategy order and gates (with a scripted column-first engine
// where its answers matter), the header values, the figure swap, synthesis and the
// statement it assembles.
#include <gtest/gtest.h>

#include "drawn_statement.h"
#include "pdf_fixtures.h"
#include "services/ingestion/cascade/extraction_cascade.h"

namespace kestrova::ingestion {
namespace {

using testing::DrawnStatement;
using testing::ScratchDir;

// Runs parse_pdf over fixture PDFs and over pages drawn in the test, then checks the assembled
// Statement and the CascadeTrace that names the winning strategy. The column engine and OCR are
// passed in as callables through CascadeEngines, so a test decides what they answer and can look
// at the requests they received. The truth data looked up by fixture name serves twice: as the
// rows a scripted engine returns and as the expected transactions. Later tests call the helpers
// directly with text or figures, covering the figure swap, the bank tables, the header values and
// balance synthesis.
Decimal dec(const char* s) {
    return Decimal::from_string(s);
}

// The truth file's rows as the column-first engine gives them: ISO dates, signed amounts.
std::vector<RawRow> truth_rows(const std::string& name) {
    std::vector<RawRow> rows;
    int n = 0;
    const auto truth = testing::truth(name);
    for (const auto& t : truth["transactions"]) {
        RawRow r;
        r.id = "txn_" + std::to_string(++n);
        r.date = t["date"].get<std::string>();
        r.description = t["description"].get<std::string>();
        r.amount = t["amount"].get<std::string>();
        r.page_number = t["page"].get<int>();
        r.row_number = n;
        rows.push_back(r);
    }
    return rows;
}

// Compares position by position, so the right rows in another order fail too. The index printed
// with a failure is the place in the truth list, counted from 0.
void expect_truth_transactions(const Statement& st, const std::string& name) {
    const auto truth = testing::truth(name);
    const auto& txns = truth["transactions"];
    // Fatal, because the loop below indexes both lists up to the truth's length. It leaves this
    // helper only; the calling test runs on.
    ASSERT_EQ(st.transactions.size(), txns.size());
    for (size_t i = 0; i < txns.size(); ++i) {
        EXPECT_EQ(st.transactions[i].date.to_string(), txns[i]["date"].get<std::string>()) << i;
        EXPECT_EQ(st.transactions[i].description, txns[i]["description"].get<std::string>()) << i;
        EXPECT_EQ(st.transactions[i].amount, dec(txns[i]["amount"].get<std::string>().c_str()))
            << i;
    }
}

// A column engine that gives the same answer to each request and keeps a copy of what it was
// asked, so a test can count the calls and read the figures the cascade sent.
struct ScriptedEngine {
    std::vector<InteractiveMappingRequest> requests;
    std::vector<RawRow> rows;
    bool fail = false;

    // The callable holds a pointer to this object, so the ScriptedEngine must outlive the
    // CascadeEngines it is given to. Rows and fail are read at call time, so setting them after
    // the callable is handed over still works.
    ColumnEngine engine() {
        return [this](const InteractiveMappingRequest& req) {
            // Recorded before the throw, so a failing call is counted as well.
            requests.push_back(req);
            if (fail) throw std::runtime_error("engine failure");
            ColumnEngineResult r;
            r.rows = rows;
            r.meta.bank_name = "User Defined";  // what the engine names without a bank box
            // Full confidence keeps the later strategies from running, while 0.0 for an empty
            // answer lets the cascade go on to them. The fallback test depends on that second
            // half.
            r.confidence = rows.empty() ? 0.0 : 1.0;
            r.signs_proven = !rows.empty();
            return r;
        };
    }
};

// The totals close the bridge between the balances: 1000.00 - 200.00 + 500.00 = 1300.00. The
// scripted rows add up to the same figures, so the first request is enough.
TEST(Cascade, PrintedTotalsBridgeTakesProvenRows) {
    ScriptedEngine engine;
    engine.rows = truth_rows("two_lane_nl");
    CascadeEngines engines;
    engines.column_engine = engine.engine();
    CascadeTrace trace;
    const Statement st = parse_pdf(testing::fixture("two_lane_nl"), engines, &trace);

    ASSERT_EQ(engine.requests.size(), 1u);  // strategy A only: B's gate is closed at 1.0
    const InteractiveMappingRequest& req = engine.requests[0];
    // The header figures reach the engine as plain decimal text, with a point and two places.
    EXPECT_EQ(req.opening_balance, "1000.00");
    EXPECT_EQ(req.closing_balance, "1300.00");
    EXPECT_EQ(req.date_format, "DD/MM");
    // Nobody has drawn a box on the page in this flow, so the cascade must send the request
    // without one.
    EXPECT_FALSE(req.date_column_bbox.has_value());

    EXPECT_EQ(trace.strategy, "printed_totals");
    EXPECT_TRUE(trace.signs_proven);
    EXPECT_FALSE(trace.ocr_skipped.has_value());  // never reached
    EXPECT_EQ(st.parse_confidence, 1.0);
    // The engine answered "User Defined", and that placeholder must not replace the bank name. The
    // name expected here agrees with the bank code inside the account number below.
    EXPECT_EQ(st.bank_name, "Rabobank");
    EXPECT_EQ(st.account_number, "NL44RABO0123456789");
    EXPECT_EQ(st.account_number_masked, "6789");
    // The truth rows carry no balance, so the running balances were worked out from the opening
    // figure.
    EXPECT_TRUE(st.balances_synthesised);
    EXPECT_TRUE(st.closing_balance_detected);
    EXPECT_EQ(st.opening_balance, dec("1000.00"));
    EXPECT_EQ(st.closing_balance, dec("1300.00"));
    // Two sign conventions meet here: the printed debit total is kept unsigned as 200.00, while
    // total_debits is the sum of the signed rows and so is -200.00.
    EXPECT_EQ(st.printed_total_debits, dec("200.00"));
    EXPECT_EQ(st.printed_total_credits, dec("500.00"));
    EXPECT_EQ(st.total_debits, dec("-200.00"));
    EXPECT_EQ(st.total_credits, dec("500.00"));
    // Opening balance plus the signed totals: 1000.00 - 200.00 + 500.00.
    EXPECT_EQ(st.closing_balance_calculated, dec("1300.00"));
    EXPECT_EQ(st.period_start.to_string(), "2024-01-01");
    EXPECT_EQ(st.period_end.to_string(), "2024-01-31");
    EXPECT_EQ(st.parse_method, "text");
    EXPECT_EQ(st.source_format, "pdf_digital");
    EXPECT_EQ(st.file_name, "two_lane_nl.pdf");
    // The id is the file's hash rather than a counter or a random value, so the two must stay
    // equal.
    EXPECT_EQ(st.id, st.file_hash);
    EXPECT_EQ(st.transactions.front().id, "txn_1");  // the engine's ids stay
    expect_truth_transactions(st, "two_lane_nl");
}

// The engine is written out here because its answer depends on which call it is, which
// ScriptedEngine cannot express.
TEST(Cascade, ColumnFirstFromBalancesWhenTheTotalsProveNothing) {
    // The engine finds nothing with the printed totals (A), then rows from the balances (B).
    int calls = 0;
    std::vector<InteractiveMappingRequest> requests;
    CascadeEngines engines;
    engines.column_engine = [&](const InteractiveMappingRequest& req) {
        requests.push_back(req);
        ColumnEngineResult r;
        // The first call returns an untouched ColumnEngineResult, so the attempt on the printed
        // totals ends without rows. Only the second call, made with the balances, gives rows and a
        // confidence of 1.0.
        if (++calls == 2) {
            r.rows = truth_rows("two_lane_nl");
            r.confidence = 1.0;
        }
        return r;
    };
    CascadeTrace trace;
    const Statement st = parse_pdf(testing::fixture("two_lane_nl"), engines, &trace);
    // Fatal, since the checks below read the second request by its index.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].opening_balance, "1000.00");
    EXPECT_EQ(requests[1].closing_balance, "1300.00");
    EXPECT_FALSE(requests[1].bank_name.has_value());
    EXPECT_EQ(trace.strategy, "column_first");
    expect_truth_transactions(st, "two_lane_nl");

    // Without printed totals only B runs, on the labelled balance pair.
    ScriptedEngine pair;
    // A new engine with an empty request list takes over, so the two requests recorded above
    // cannot blur the count below.
    engines.column_engine = pair.engine();
    // The returned statement is dropped on purpose: this engine has no rows to give, and only the
    // request it received matters.
    parse_pdf(testing::fixture("running_balance_en"), engines, &trace);
    // A single request shows that the strategy for printed totals did not call the engine at all;
    // had it done so, there would be two.
    ASSERT_EQ(pair.requests.size(), 1u);
    EXPECT_EQ(pair.requests[0].opening_balance, "1234.56");
    EXPECT_EQ(pair.requests[0].closing_balance,
              testing::truth("running_balance_en")["header"]["closing_balance"]);
}

TEST(Cascade, ProvenSignsAreNotSolvedAway) {
    // One row with the wrong sign: the column proof stands and the difference is left for
    // the verifier to report.
    ScriptedEngine engine;
    engine.rows = truth_rows("two_lane_nl");
    // The third row is a debit of 12.50 in the truth, turned here into a credit. The engine still
    // reports its signs as proven, because it only looks at whether it has rows.
    engine.rows[2].amount = "12.50";
    CascadeEngines engines;
    engines.column_engine = engine.engine();
    const Statement st = parse_pdf(testing::fixture("two_lane_nl"), engines);
    EXPECT_EQ(st.transactions[2].amount, dec("12.50"));
    // The true credits of 500.00 plus the turned 12.50. The rows now lead to 1000.00 + 512.50 -
    // 187.50 = 1325.00 instead of the printed 1300.00, and a sign solver would have turned the row
    // back to close that gap.
    EXPECT_EQ(st.total_credits, dec("512.50"));
}

// An engine that finds nothing and one that throws must have the same effect: the cascade goes on
// to its own text strategies. The exception must not escape parse_pdf, or the second case would
// end here.
TEST(Cascade, WithoutTheEngineTheFallbacksRead) {
    struct Case {
        const char* fixture;
        const char* strategy;
        // True makes the engine throw; false makes it answer with no rows and zero confidence.
        bool fail;
    };
    for (const Case& c :
         {Case{"ruled_nl", "tables", false}, Case{"running_balance_en", "date_anchored", true}}) {
        // Made anew for each case, so the fail flag and the recorded requests do not carry over.
        ScriptedEngine engine;  // finds nothing, or fails
        engine.fail = c.fail;
        CascadeEngines engines;
        engines.column_engine = engine.engine();
        CascadeTrace trace;
        const Statement st = parse_pdf(testing::fixture(c.fixture), engines, &trace);
        EXPECT_EQ(trace.strategy, c.strategy) << c.fixture;
        expect_truth_transactions(st, c.fixture);
        EXPECT_FALSE(st.balances_synthesised);  // both print a running balance
    }
}

TEST(Cascade, NoSignIsSolvedTowardABalanceNotPrinted) {
    // Printed running balances but no opening or closing balance: a solver would aim at
    // 0 - 0 and flip the first row to get there; the rows keep the signs their balances show.
    ScratchDir dir;
    // The balances show the direction from the second row on: 110,00 to 130,00 is +20,00, and
    // 130,00 to 120,00 is -10,00. Nothing is printed before the first row, so there the word Bij
    // is what tells a credit.
    const auto pdf = DrawnStatement()
                         .line("Statement of account: dated rows with running balances, and no")
                         .line("opening or closing figure anywhere on this page of the statement.")
                         .line("02-01-2024 Refund shop 10,00 Bij 110,00")
                         .line("03-01-2024 Salary part 20,00 Bij 130,00")
                         .line("05-01-2024 Groceries 10,00 Af 120,00")
                         .write(dir, "balances");
    const Statement st = parse_pdf(pdf, CascadeEngines{});
    ASSERT_EQ(st.transactions.size(), 3u);
    // The signed rows add up to 10.00 + 20.00 - 10.00 = 20.00. Turning this row to -10.00 would
    // bring the sum to 0.00, exactly what a solver with two absent balances would be after.
    EXPECT_EQ(st.transactions[0].amount, dec("10.00"));
    EXPECT_EQ(st.transactions[1].amount, dec("20.00"));
    EXPECT_EQ(st.transactions[2].amount, dec("-10.00"));
    EXPECT_FALSE(st.balances_synthesised);
    // The last running balance, 120,00, is not taken for a printed closing balance.
    EXPECT_FALSE(st.closing_balance_detected);
}

TEST(Cascade, TheHolderIsReadAfterItsLabelOnly) {
    using Row = std::vector<std::pair<double, std::string>>;
    struct Case {
        const char* name;
        // Rows drawn above the transactions. Each row is a list of pieces, a horizontal position
        // and its text, so one row can hold several columns.
        std::vector<Row> header;
        std::vector<std::string> below;  // lines among the transaction rows
        // The expected name; empty means that no holder may be read.
        std::string holder;
    };
    // A name counts when it follows the label in the same piece of text, stands in the next
    // column, or lies directly below at the label's own position. With a label at 50, a name below
    // at 50 is taken and one at 200 is not. Two names that differ only in case are one holder, and
    // the first spelling is kept.
    const Case cases[] = {
        {"in the label's run", {{{50, "Account holder: R. Falk"}}}, {}, "R. Falk"},
        {"in the next column", {{{50, "Rekeninghouder:"}, {200, "R. Falk"}}}, {}, "R. Falk"},
        {"under a label heading its column",
         {{{50, "Rekeninghouder"}, {330, "Bank information"}},
          {{50, "R. Falk"}, {330, "Noorderbank N.V."}}},
         {},
         "R. Falk"},
        {"up to the next column",
         {{{50, "Account holder: R. Falk"}, {330, "Statement date 31-01-2024"}}},
         {},
         "R. Falk"},
        {"two holders and their marks",
         {{{50, "Account holders: Mr & Mrs J. O'Neill-Smith"}}},
         {},
         "Mr & Mrs J. O'Neill-Smith"},
        {"the same holder twice",
         {{{50, "Account holder: R. Falk"}}, {{50, "Account holder: R. FALK"}}},
         {},
         "R. Falk"},
        // What cannot be read for sure is left for the user to give.
        {"a number after the label", {{{50, "Account holder: 0417164300"}}}, {}, ""},
        {"two different holders",
         {{{50, "Account holder: R. Falk"}}, {{50, "Account holder: M. de Vries"}}},
         {},
         ""},
        {"an address block without a label",
         {{{50, "M. de Vries"}}, {{50, "Keizersgracht 42"}}, {{50, "1015 CX Amsterdam"}}},
         {},
         ""},
        {"a product's name", {{{50, "Account name: Everyday Saver"}}}, {}, ""},
        {"no name below the label",
         {{{50, "Rekeninghouder"}}, {{50, "r.falk@example.nl"}}, {{50, "R. Falk"}}},
         {},
         ""},
        {"a name below but not under the label",
         {{{50, "Rekeninghouder"}}, {{200, "R. Falk"}}},
         {},
         ""},
        {"a label without its colon before a name", {{{50, "Account holder R. Falk"}}}, {}, ""},
        {"a label among the rows", {}, {"Account holder: J. Lee"}, ""},
    };
    for (const Case& c : cases) {
        // A folder for each case, so they can all write a file called "holder".
        ScratchDir dir;
        DrawnStatement doc;
        doc.line("Statement of account: dated rows with running balances, printed for a test.");
        for (const Row& r : c.header)
            doc.row(r);
        // One transaction is drawn before the lines in below, so a label among them stands between
        // two rows and no longer in the header.
        doc.line("02-01-2024 Refund shop 10,00 Bij 110,00");
        for (const std::string& l : c.below)
            doc.line(l);
        doc.line("03-01-2024 Salary part 20,00 Bij 130,00")
            .line("05-01-2024 Groceries 10,00 Af 120,00");
        const Statement st = parse_pdf(doc.write(dir, "holder"), CascadeEngines{});
        EXPECT_EQ(st.account_holder, c.holder) << c.name;
    }
}

// The same two-page file is parsed twice, first without an OCR engine and then with one, so the
// difference between the two results comes from the engine alone.
TEST(Cascade, OcrIsReportedWhenItCannotRun) {
    ScratchDir dir;
    DrawnStatement prose;
    // The first page gets enough words to pass the text gate; otherwise parse_pdf would throw
    // before OCR is considered.
    for (int i = 0; i < 6; ++i)
        prose.line("This page holds prose only, written to pass the text gate of the reader.");
    // A second page with no text layer, as a scanned page has none.
    const auto pdf = prose.pages(2).write(dir, "prose");
    CascadeTrace trace;
    const Statement st = parse_pdf(pdf, CascadeEngines{}, &trace);
    EXPECT_TRUE(st.transactions.empty());
    // An empty name means that no strategy delivered, and parse_pdf still returns a statement,
    // with no rows and zero confidence.
    EXPECT_EQ(trace.strategy, "");
    EXPECT_EQ(trace.ocr_skipped, "no OCR engine is part of this build");
    EXPECT_EQ(st.bank_name, "GENERIC");
    EXPECT_EQ(st.parse_confidence, 0.0);

    // A working OCR strategy is taken below 0.4, with its header values.
    CascadeEngines engines;
    // The path is ignored: the answer is fixed, so the checks below show only how an OCR result is
    // carried into the statement.
    engines.ocr = [](const std::filesystem::path&) {
        OcrResult r;
        RawRow row;
        row.date = "2024-12-20";
        row.description = "Rent";
        row.amount = "-500.00";
        row.page_number = 1;
        r.rows = {row};
        r.confidence = 0.9;
        r.account_number = "12.34.56 789";
        r.previous_balance = Decimal::from_string("1000.00");
        r.bank_id = "abn_amro_nl";
        return std::optional<OcrResult>(r);
    };
    // The trace from the first run is handed in again, so the check on its strategy also needs
    // this run to write over the empty name.
    const Statement ocr = parse_pdf(pdf, engines, &trace);
    EXPECT_EQ(trace.strategy, "ocr");
    EXPECT_EQ(ocr.parse_method, "ocr");
    EXPECT_EQ(ocr.source_format, "pdf_scanned");
    // Spaces are taken out of the number and its points are kept: "12.34.56 789" becomes
    // "12.34.56789".
    EXPECT_EQ(ocr.account_number, "12.34.56789");
    EXPECT_EQ(ocr.account_number_masked, "6789");
    EXPECT_EQ(ocr.bank_id, "abn_amro_nl");
    // The previous balance that OCR read becomes the opening balance.
    EXPECT_EQ(ocr.opening_balance, dec("1000.00"));
    ASSERT_EQ(ocr.transactions.size(), 1u);
    EXPECT_EQ(ocr.transactions[0].page_number, 1);
}

// OCR reads only what a text layer does not hold: a statement whose every page carries its
// words is refused by the text strategies alone, without the slow reading of its pictures; a
// page without words, or with no more than a sentence typed over a scan, is read by OCR.
TEST(Cascade, OcrOnlyWhereAPageLacksItsText) {
    ScratchDir dir;
    const std::string prose_line =
        "This page holds prose only, written to pass the text gate of the reader.";
    const struct {
        const char* name;
        // Pages, counted from 1, that are filled with six lines of prose.
        int prose_pages;
        // The length of the document; pages beyond prose_pages stay blank unless the single
        // sentence is put on the last one.
        int pages;
        bool sentence_on_last_page;
        // Whether the cascade is expected to call the OCR engine.
        bool ocr_runs;
    } cases[] = {
        {"every page read", 2, 2, false, false},
        {"a blank page", 1, 2, false, true},
        {"a sentence over a scan", 1, 2, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnStatement doc;
        for (int page = 1; page <= c.prose_pages; ++page)
            for (int i = 0; i < 6; ++i)
                doc.line(prose_line, page);
        if (c.sentence_on_last_page)
            doc.line("Archive copy made by the records office scanner, station 4.", c.pages);
        // The cases share one folder, so the file name carries the case's index. The subtraction
        // gives that index only because c is a reference into the array; with a copy it would be
        // meaningless.
        const auto pdf =
            doc.pages(c.pages).write(dir, std::string("ocr_gate_") + std::to_string(&c - cases));
        int calls = 0;
        CascadeEngines engines;
        // Counts the call and answers with no result, so the statement stays empty whether or not
        // OCR ran and the count alone tells the cases apart.
        engines.ocr = [&](const std::filesystem::path&) {
            ++calls;
            return std::optional<OcrResult>();
        };
        CascadeTrace trace;
        const Statement st = parse_pdf(pdf, engines, &trace);
        EXPECT_TRUE(st.transactions.empty());
        EXPECT_EQ(calls, c.ocr_runs ? 1 : 0);
        if (!c.ocr_runs) {
            EXPECT_EQ(trace.ocr_skipped, "every page has a readable text layer");
        }
    }
}

TEST(Cascade, TextGateAndFileTypes) {
    ScratchDir dir;
    const auto thin =
        DrawnStatement().line("Too little text to be a statement.").write(dir, "thin");
    // A try block rather than EXPECT_THROW, because the message has to be the exact text for this
    // refusal, not just the right exception type.
    try {
        parse_pdf(thin, CascadeEngines{});
        FAIL() << "expected the text gate";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), kDigitalPdfRequired);
    }
    // The extension is compared without regard to case, and the message below prints it in lower
    // case: .CSV is reported as '.csv'.
    EXPECT_TRUE(is_supported("/a/B.PDF"));
    EXPECT_FALSE(is_supported("/a/b.csv"));
    EXPECT_EQ(unsupported_format_message("/a/b.CSV"),
              "Unsupported file format: '.csv'. Kestrova requires original digital bank "
              "statements in PDF format.");
    EXPECT_EQ(unsupported_format_message("/a/noext"),
              "Unsupported file format: ''. Kestrova requires original digital bank statements "
              "in PDF format.");
    // This file is never written, so the refusal cannot depend on what it contains.
    EXPECT_THROW(parse_file(dir.path() / "x.csv", CascadeEngines{}), std::invalid_argument);
}

// The bound figures balance either way round: 50.00 - 100.00 + 90.00 = 40.00, and swapped 100.00 -
// 50.00 + 40.00 = 90.00. Arithmetic cannot choose between them, so the totals captured separately,
// the last two arguments, decide: they equal the figures bound as balances, which shows that the
// pairs were exchanged.
TEST(DegenerateBinding, SwapsOnlyWhenTheCaptureMatchesTheBalances) {
    const auto swapped = correct_degenerate_binding(dec("50.00"), dec("40.00"), dec("100.00"),
                                                    dec("90.00"), dec("50.00"), dec("40.00"));
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->opening, dec("100.00"));
    EXPECT_EQ(swapped->closing, dec("90.00"));
    EXPECT_EQ(swapped->total_debits, dec("50.00"));
    EXPECT_EQ(swapped->total_credits, dec("40.00"));
    // The capture matches the totals as bound: nothing changes.
    EXPECT_FALSE(correct_degenerate_binding(dec("50.00"), dec("40.00"), dec("100.00"), dec("90.00"),
                                            dec("100.00"), dec("90.00")));
    // The swapped binding would not balance.
    EXPECT_FALSE(correct_degenerate_binding(dec("50.00"), dec("40.00"), dec("100.00"), dec("95.00"),
                                            dec("50.00"), dec("40.00")));
    // With one of the figures absent the check cannot be made, and the binding stays as it was.
    EXPECT_FALSE(correct_degenerate_binding(std::nullopt, dec("40.00"), dec("100.00"), dec("90.00"),
                                            dec("50.00"), dec("40.00")));
}

// A bank is found by four letters: those after the country and check digits in an IBAN, or the
// first four of a BIC. Each lookup has its own table, so a code known to one may be unknown to the
// other. Case does not matter, nor do the spaces in an IBAN.
TEST(BankRegistry, IbanAndBicTables) {
    EXPECT_EQ(get_bank_name_from_iban("NL44RABO0123456789"), "Rabobank");
    EXPECT_EQ(get_bank_name_from_iban("nl44 rabo 0123 4567 89"), "Rabobank");
    EXPECT_EQ(get_bank_name_from_iban("GB29NWBK60161331926819"), "NatWest");
    EXPECT_EQ(get_bank_name_from_iban("GB29MIDL60161331926819"), std::nullopt);  // BIC only
    EXPECT_EQ(get_bank_name_from_iban("NL44XXXX0123456789"), std::nullopt);
    // Seven characters leave only three letters of the bank code, so there is nothing complete to
    // look up.
    EXPECT_EQ(get_bank_name_from_iban("NL44RAB"), std::nullopt);
    EXPECT_EQ(get_bank_name_from_bic("MIDLGB22"), "HSBC");
    EXPECT_EQ(get_bank_name_from_bic("HSBCHKHH"), std::nullopt);  // IBAN only
    EXPECT_EQ(get_bank_name_from_bic("abnanl2a"), "ABN AMRO");
    EXPECT_EQ(get_bank_name_from_bic(""), std::nullopt);
}

TEST(ExtractMetadata, IbansLabelsPeriodAndBalances) {
    // Equal counts: the first seen wins; the short candidate does not count.
    StatementMeta m = extract_metadata(
        "NL91ABNA0417164300 paid to NL44RABO0123456789 and NL44 RABO 0123 4567 89, "
        "NL91ABNA0417164300 NL12AB 01-02-2024 to 2024-01-15, 28/02/2024 and 31-02-2024");
    // Both full numbers occur twice, because the spaced form counts as the same IBAN as the
    // compact one. The tie goes to the one printed first.
    EXPECT_EQ(m.account_number, "NL91ABNA0417164300");
    EXPECT_EQ(m.account_number_masked, "4300");
    // With no labelled period the earliest and latest dates are used. 01-02-2024 is read day
    // first, as 1 February, so 2024-01-15 is the earliest, and 31-02-2024 is passed over because
    // that day does not exist.
    EXPECT_EQ(m.period_start->to_string(), "2024-01-15");
    EXPECT_EQ(m.period_end->to_string(), "2024-02-28");

    m = extract_metadata("Rekening nr: 1234 5678 90 Beginsaldo: 1.000,00 Eindsaldo 250,00 D");
    EXPECT_EQ(m.account_number, "1234 5678 90");
    // The last four of the number, not of its printed spacing (" 90").
    EXPECT_EQ(m.account_number_masked, "7890");
    EXPECT_EQ(m.opening_balance, dec("1000.00"));
    // The D after the figure marks a debit balance, so 250,00 becomes negative.
    EXPECT_EQ(m.closing_balance, dec("-250.00"));

    struct Case {
        const char* text;
        // Absent when the text holds no acceptable amount, which is not the same as a balance of
        // zero.
        std::optional<Decimal> opening;
    };
    const Case cases[] = {
        {"Opening balance 1,234.56", dec("1234.56")},         // English notation
        {"Saldo al 31.12.2023 1.234,56 CR", dec("1234.56")},  // the date is passed over
        {"Saldo al 31.12.2023", std::nullopt},                // a date alone is no amount
        {"Beginsaldo 1.000", std::nullopt},                   // two decimals required
        // A currency sign or code may stand between the label and the figure.
        {"Opening balance: $50,000.00", dec("50000.00")},
        {"Opening balance SGD 15,450.75", dec("15450.75")},
        {"Opening balance $2,410.55 CR", dec("2410.55")},
        {"Opening balance \u20ac 1.234,56", dec("1234.56")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extract_metadata(c.text).opening_balance, c.opening) << c.text;
}

TEST(ExtractMetadata, PrintedPeriodForms) {
    struct Case {
        const char* text;
        const char* period;  // "start..end"
    };
    // A year printed once, after the end date, serves both ends: "February 1 – April 30, 2022"
    // starts in 2022 as well. Numeric dates, month names before or after the day and ordinals such
    // as 12th must all come out in the same ISO form.
    const Case cases[] = {
        {"Period 15-12-2023 - 15-01-2024", "2023-12-15..2024-01-15"},
        {"Balance as of 01.10.2025 to 31.10.2025", "2025-10-01..2025-10-31"},
        {"Statement period March 1 \u2013 March 31, 2024 printed 04/02/2025",
         "2024-03-01..2024-03-31"},
        {"January 14, 2021 through February 10, 2021", "2021-01-14..2021-02-10"},
        {"Statement Period February 1 \u2013 April 30, 2022", "2022-02-01..2022-04-30"},
        {"Period 1 February to 1 March, 2019", "2019-02-01..2019-03-01"},
        {"12th Feb 2022 to 11th Mar 2022", "2022-02-12..2022-03-11"},
        // The start later than the end lies in the year before.
        {"December 15 - January 14, 2024", "2023-12-15..2024-01-14"},
        // A card's cycle, never ended by the payment's due date printed after it.
        {"Opening/Closing Date 01/06/2025 - 30/06/2025 Payment Due Date 24/07/2025",
         "2025-06-01..2025-06-30"},
    };
    // A single date printed (the statement's date) makes no one-day period.
    EXPECT_FALSE(extract_metadata("Statement date 31/10/2024 Account 1234").period_start);
    for (const Case& c : cases) {
        const StatementMeta m = extract_metadata(c.text);
        // Fatal, because both dates are dereferenced next; a form that is not recognised ends the
        // test with its text shown.
        ASSERT_TRUE(m.period_start && m.period_end) << c.text;
        EXPECT_EQ(m.period_start->to_string() + ".." + m.period_end->to_string(), c.period)
            << c.text;
    }
}

TEST(SynthesiseBalances, ReadsPrintedAmounts) {
    std::vector<RawRow> rows(3);
    rows[0].amount = "1.234,56";
    rows[1].amount = "12,50-";
    rows[2].amount = "n/a";
    // 100.00 + 1234.56 = 1334.56, and the trailing minus makes the second amount -12.50, giving
    // 1322.06. An amount that cannot be read adds nothing, so the third row repeats the balance
    // before it. The return value is the balance after the last row.
    EXPECT_EQ(synthesise_balances(rows, dec("100.00")), dec("1322.06"));
    // The balances are also written into the rows themselves, as plain decimal text whatever
    // notation the amount was printed in.
    EXPECT_EQ(rows[0].balance, "1334.56");
    EXPECT_EQ(rows[1].balance, "1322.06");
    EXPECT_EQ(rows[2].balance, "1322.06");
}

}  // namespace
}  // namespace kestrova::ingestion
