// The parse routes' work as functions: refusals in their order, the password flow and its
// decrypted copy, statements against their truth files, the manual-mapping route and the
// profile maintenance hooks.
#include "services/ingestion/parse_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/digest.h"
#include "core/paths.h"
#include "core/time_budget.h"
#include "drawn_statement.h"
#include "engine_fakes.h"
#include "pdf_fixtures.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/ingestion/column_engine/row_extraction.h"

namespace kestrova::ingestion {
namespace {

using testing::DrawnStatement;
using testing::fixture;
using testing::ScratchDir;

// No statement here is signed: no root is trusted.
const forensics::TrustStore kNoRoots{};

ParseResponse parse(const std::filesystem::path& path,
                    std::optional<std::string> password = std::nullopt) {
    ParseRequest req;
    req.file_path = path.string();
    req.pdf_password = std::move(password);
    static testing::FakeModel no_answers;
    return parse_statement(req, default_engines(no_answers), kNoRoots);
}

int decrypted_copies() {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(private_temp_dir()))
        if (e.path().filename().string().starts_with("kestrova_dec_")) ++n;
    return n;
}

void expect_truth(const Statement& st, const std::string& name, bool period = true) {
    const auto truth = testing::truth(name);
    const auto& txns = truth["transactions"];
    ASSERT_EQ(st.transactions.size(), txns.size()) << name;
    for (size_t i = 0; i < txns.size(); ++i) {
        SCOPED_TRACE(name + " row " + std::to_string(i));
        EXPECT_EQ(st.transactions[i].date.to_string(), txns[i]["date"].get<std::string>());
        EXPECT_EQ(st.transactions[i].description, txns[i]["description"].get<std::string>());
        EXPECT_EQ(st.transactions[i].amount,
                  Decimal::from_string(txns[i]["amount"].get<std::string>()));
        EXPECT_EQ(st.transactions[i].page_number, txns[i]["page"].get<int>());
    }
    const auto& h = truth["header"];
    EXPECT_EQ(st.opening_balance, Decimal::from_string(h["opening_balance"].get<std::string>()));
    if (!h["closing_balance"].is_null()) {
        EXPECT_EQ(st.closing_balance,
                  Decimal::from_string(h["closing_balance"].get<std::string>()));
    }
    if (period) {
        EXPECT_EQ(st.period_start.to_string(), h["period_start"].get<std::string>());
        EXPECT_EQ(st.period_end.to_string(), h["period_end"].get<std::string>());
    }
    EXPECT_EQ(st.account_number, h["account_number"].get<std::string>());
}

std::filesystem::path prose_pdf(const ScratchDir& dir) {
    DrawnStatement prose;
    for (int i = 0; i < 6; ++i)
        prose.line("This page holds prose only, written to pass the text gate of the reader.");
    return prose.write(dir, "prose");
}

TEST(ParseStatement, RefusalsInTheirOrder) {
    ScratchDir dir;
    const auto csv = dir.write("x.csv", "date,amount\n");
    const auto noext = dir.write("statement", "x");
    const auto empty = dir.write("empty.pdf", "");
    // A spreadsheet export renamed: no PDF, so no authenticity verdict either.
    const auto renamed = dir.write("renamed.pdf", "Datum;Bedrag\n02-01-2024;-3,50\n");
    const auto prose = prose_pdf(dir);
    const auto unverified =
        DrawnStatement()
            .line("Statement of account with dated rows and signed amounts only")
            .line("02-01-2024 Coffee bar -3,50")
            .line("03-01-2024 Salary +1.200,00")
            .line("05-01-2024 Groceries -45,10")
            .write(dir, "unverified");
    struct Case {
        std::filesystem::path path;
        const char* code;
        const char* error_prefix;
        bool mapping;
        bool report;
    };
    const Case cases[] = {
        {dir.path() / "missing.pdf", "FILE_NOT_FOUND", "File not found", false, false},
        {csv, "INVALID_FILE_TYPE",
         "Unsupported file format: '.csv'. Kestrova requires original digital bank statements "
         "in PDF format.",
         false, false},
        {noext, "INVALID_FILE_TYPE", "Unsupported file format: ''.", false, false},
        {fixture("image_only_nl"), "NO_TEXT_LAYER", kNoTextLayer, false, true},
        {fixture("corrupt"), "PARSE_ERROR", "Failed to parse statement: ", false, true},
        {fixture("truncated"), "PARSE_ERROR", "Failed to parse statement: ", false, true},
        {empty, "PARSE_ERROR", "Failed to parse statement: ", false, true},
        {renamed, "PARSE_ERROR", "Failed to parse statement: Not a PDF file: ", false, false},
        {prose, "RECOGNITION_FAILED", kNotRecognised, true, true},
        {unverified, "RECONCILIATION_UNVERIFIED",
         "This statement has no running-balance column, and no closing balance or printed "
         "totals could be detected",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const ParseResponse r = parse(c.path);
        EXPECT_EQ(r.error_code, c.code);
        EXPECT_EQ(r.error.value_or("").rfind(c.error_prefix, 0), 0u) << r.error.value_or("");
        EXPECT_EQ(r.manual_mapping_required, c.mapping);
        EXPECT_EQ(r.authenticity.has_value(), c.report);
        EXPECT_FALSE(r.statement.has_value());
    }
    const ParseResponse image = parse(fixture("image_only_nl"));
    ASSERT_TRUE(image.authenticity);
    EXPECT_EQ(image.authenticity->findings.at(0).code, "NO_TEXT_LAYER");
}

TEST(ParseStatement, EveryGeneratedLayoutAsThePartSays) {
    struct Case {
        const char* name;
        double confidence;  // 0: refused with `code`
        bool clean;
        const char* code;
        bool period = true;
    };
    const Case cases[] = {
        // Printed totals prove the columns.
        {"two_lane_nl", 1.0, true, nullptr},
        {"long_two_lane_nl", 1.0, true, nullptr},
        {"rotated_nl", 1.0, true, nullptr},
        {"origin_nl", 1.0, true, nullptr},
        {"enc_owner", 1.0, true, nullptr},
        {"cf_two_col_totals", 1.0, true, nullptr},
        {"cf_split_words", 1.0, true, nullptr},
        {"cf_split_words_eu", 1.0, true, nullptr},
        {"cf_sections", 1.0, true, nullptr},
        {"cf_signed_column", 1.0, true, nullptr},
        {"cf_footer_totals", 1.0, true, nullptr},
        {"cf_continuation", 1.0, true, nullptr},
        {"cf_after_footer", 1.0, true, nullptr},
        // No four figures that balance: the date-anchored reader, checked by its balances.
        {"running_balance_en", 0.5, true, nullptr},
        // No printed totals: the labelled balance pair proves the columns.
        {"cf_credit_left", 1.0, true, nullptr},
        // The period is the one printed, not stretched to the print date.
        {"cf_year_end_printed", 1.0, true, nullptr},
        // A ruled table whose printed closing balance its rows do not reach: read, and the
        // verification says so.
        {"ruled_nl", 0.85, false, nullptr},
        {"ruled_nl_months", 0.85, false, nullptr},
        // Year-less day-month dates, placed in the printed period across the year end.
        {"cf_year_end", 1.0, true, nullptr},
        // A transaction missing from the rows: never balanced away.
        {"cf_missing_txn", 0, false, "RECONCILIATION_UNVERIFIED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResponse r = parse(fixture(c.name));
        if (c.code != nullptr) {
            EXPECT_EQ(r.error_code, c.code);
            EXPECT_TRUE(r.manual_mapping_required);
            continue;
        }
        ASSERT_TRUE(r.statement) << r.error.value_or("");
        ASSERT_TRUE(r.verification);
        EXPECT_EQ(r.verification->is_clean, c.clean);
        EXPECT_FALSE(r.manual_mapping_required);
        EXPECT_EQ(r.statement->parse_confidence, c.confidence);
        EXPECT_EQ(r.statement->parse_method, "text");
        EXPECT_FALSE(r.authenticity.has_value());  // it travels on the statement
        ASSERT_TRUE(r.statement->authenticity);
        EXPECT_EQ(r.statement->authenticity->analyzer_version, "1.5");
        EXPECT_EQ(r.statement->id, sha256_file_hex(fixture(c.name)));
        expect_truth(*r.statement, c.name, c.period);
    }
    // The extension is compared without regard to case.
    ScratchDir dir;
    const auto upper = dir.write("COPY.PDF", testing::read_file(fixture("two_lane_nl")));
    const ParseResponse r = parse(upper);
    ASSERT_TRUE(r.statement) << r.error.value_or("");
    EXPECT_EQ(r.statement->file_name, "COPY.PDF");
    expect_truth(*r.statement, "two_lane_nl");
}

// Where a parse of a generated statement differs from its truth file: each row's date,
// amount and description, the account number and the period. Empty when they agree.
std::string differences(const Statement& st, const nlohmann::ordered_json& truth) {
    std::string out;
    auto note = [&](const std::string& what, const std::string& got, const std::string& want) {
        if (got != want) out += what + ": got '" + got + "', truth '" + want + "'\n";
    };
    const auto& txns = truth["transactions"];
    note("rows", std::to_string(st.transactions.size()), std::to_string(txns.size()));
    for (size_t i = 0; i < txns.size() && i < st.transactions.size(); ++i) {
        const Transaction& t = st.transactions[i];
        const std::string row = "row " + std::to_string(i) + " ";
        note(row + "date", t.date.to_string(), txns[i]["date"].get<std::string>());
        note(row + "amount", t.amount.to_string(),
             Decimal::from_string(txns[i]["amount"].get<std::string>()).to_string());
        note(row + "description", t.description, txns[i]["description"].get<std::string>());
    }
    const auto& h = truth["header"];
    note("account number", st.account_number.value_or(""),
         h.value("account_number", std::string()));
    note("period start", st.period_start.to_string(), h.value("period_start", std::string()));
    note("period end", st.period_end.to_string(), h.value("period_end", std::string()));
    return out;
}

// Every generated statement with a truth file: a parse reported clean holds exactly what the
// statement prints. A refusal or a flagged discrepancy is allowed; a wrong clean one is not.
TEST(ParseStatement, NoStatementIsCleanUnlessItMatchesItsTruth) {
    size_t statements = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing::fixture_dir())) {
        const std::string file = entry.path().filename().string();
        if (!file.ends_with(".truth.json")) continue;
        const std::string name = file.substr(0, file.size() - std::string(".truth.json").size());
        const auto truth = testing::truth(name);
        if (!truth.contains("transactions") || truth["transactions"].empty()) continue;
        if (!std::filesystem::exists(fixture(name))) continue;
        ++statements;
        std::optional<std::string> password;
        if (truth.contains("encryption") && truth["encryption"].is_object())
            password = truth["encryption"].value("user_password", std::string());
        const ParseResponse r = parse(fixture(name), password);
        if (!r.statement || !r.verification || !r.verification->is_clean) continue;
        EXPECT_EQ(differences(*r.statement, truth), "") << name << " is reported clean";
    }
    EXPECT_GT(statements, 0u);
}

TEST(ParseStatement, PasswordFlowLeavesNoCopy) {
    for (const char* name : {"enc_aes", "enc_rc4"}) {
        SCOPED_TRACE(name);
        const auto path = fixture(name);
        EXPECT_EQ(parse(path).error_code, "PASSWORD_REQUIRED");
        EXPECT_EQ(parse(path, "").error_code, "PASSWORD_REQUIRED");
        const ParseResponse wrong = parse(path, "wrong");
        EXPECT_EQ(wrong.error_code, "PASSWORD_INCORRECT");
        EXPECT_EQ(wrong.error, kPasswordIncorrect);
        const ParseResponse ok = parse(path, "s3cret");
        ASSERT_TRUE(ok.statement) << ok.error.value_or("");
        const std::string hash = sha256_file_hex(path);
        EXPECT_EQ(ok.statement->id, hash);
        EXPECT_EQ(ok.statement->file_hash, hash);
        EXPECT_EQ(ok.statement->file_name, std::string(name) + ".pdf");
        expect_truth(*ok.statement, "two_lane_nl");
        EXPECT_EQ(decrypted_copies(), 0);
    }
    // A file with only an owner password opens without one.
    const ParseResponse owner = parse(fixture("enc_owner"));
    ASSERT_TRUE(owner.statement) << owner.error.value_or("");
    EXPECT_EQ(decrypted_copies(), 0);
}

TEST(ParseStatement, ProtectedStatementIsReadInMemory) {
    // The engine reads the picked file, unlocked in memory: no decrypted copy exists on disk
    // even while the parse runs, so none can be left behind by a killed service.
    CascadeEngines engines;
    engines.column_engine = [](const InteractiveMappingRequest& req) -> ColumnEngineResult {
        EXPECT_EQ(req.file_path, fixture("enc_aes").string());
        EXPECT_EQ(decrypted_copies(), 0);
        throw std::runtime_error("engine failure");
    };
    ParseRequest req;
    req.file_path = fixture("enc_aes").string();
    req.pdf_password = "s3cret";
    const ParseResponse r = parse_statement(req, engines, kNoRoots);
    EXPECT_TRUE(r.statement.has_value());  // the engine's failure is swallowed
    EXPECT_EQ(decrypted_copies(), 0);
}

// One budget for the whole request: a step that can give up (here a column engine as slow
// as a model, and OCR) takes what is left; once it is spent OCR is not run, and the text
// strategies still read the file, so the reply is the refusal, not a failure.
TEST(ParseStatement, OneBudgetSharedByTheSteps) {
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        std::chrono::milliseconds budget;
        bool slow_engine;
        bool ocr_runs;
    } cases[] = {
        {"ample", 1h, false, true},
        {"spent before the cascade", 0ms, false, false},
        {"spent by a slow step", 300ms, true, false},
    };
    // Printed figures the column engine is asked to prove, and no row any text strategy reads.
    ScratchDir dir;
    const auto pdf = DrawnStatement()
                         .line("Harbour Bank plc statement of your current account")
                         .row({{50, "Opening balance"}, {250, "1,234.56"}})
                         .row({{50, "Total credits"}, {250, "2,400.00"}})
                         .row({{50, "Total debits"}, {250, "1,160.83"}})
                         .row({{50, "Closing balance"}, {250, "2,473.73"}})
                         .line("Your payments are listed in the summary that is sent on its own.")
                         .line("Questions about this statement? Call the number on your card.")
                         // A page without a text layer, for OCR to read.
                         .pages(2)
                         .write(dir, "no_rows");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int engine_calls = 0, ocr_calls = 0;
        CascadeEngines engines;
        engines.column_engine = [&](const InteractiveMappingRequest&) {
            ++engine_calls;
            EXPECT_TRUE(current_budget().has_value());
            while (c.slow_engine && !budget_spent())
                std::this_thread::sleep_for(1ms);
            return ColumnEngineResult{};
        };
        engines.ocr = [&](const std::filesystem::path&) -> std::optional<OcrResult> {
            ++ocr_calls;
            OcrResult found;
            RawRow row;
            row.date = "2024-01-05";
            row.description = "Read from the picture";
            row.amount = "-1.00";
            found.rows = {row};
            found.confidence = 0.9;
            return found;
        };
        ParseRequest req;
        req.file_path = pdf.string();
        ::testing::internal::CaptureStderr();
        const ParseResponse r = parse_statement(req, engines, kNoRoots, c.budget);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ocr_calls, c.ocr_runs ? 1 : 0);
        if (c.slow_engine) {
            EXPECT_GE(engine_calls, 1);
        }
        if (c.ocr_runs) {
            // Its row was taken (and does not meet the printed totals).
            EXPECT_EQ(r.error_code, "RECONCILIATION_UNVERIFIED") << r.error.value_or("");
            continue;
        }
        EXPECT_EQ(r.error_code, "RECOGNITION_FAILED") << r.error.value_or("");
        EXPECT_NE(log.find("OCR strategy not run: the request's time budget is spent."),
                  std::string::npos);
    }
}

TEST(ParseInteractive, RowsInDateOrderWithSynthesisedBalances) {
    ScratchDir dir;
    // Printed dates whose text order is not their date order.
    const auto pdf = DrawnStatement()
                         .line("01/03/2024 March rent 500,00 Af")
                         .line("03/02/2024 February salary 1.000,00 Bij")
                         .line("15/01/2024 January coffee 3,50 Af")
                         .write(dir, "unordered");
    InteractiveMappingRequest req;
    req.file_path = pdf.string();
    req.opening_balance = "100,00";
    const ParseResponse r = parse_interactive(req, CascadeEngines{});
    ASSERT_TRUE(r.statement) << r.error.value_or("");
    const Statement& st = *r.statement;
    ASSERT_EQ(st.transactions.size(), 3u);
    EXPECT_EQ(st.transactions[0].date.to_string(), "2024-01-15");
    EXPECT_EQ(st.transactions[1].date.to_string(), "2024-02-03");
    EXPECT_EQ(st.transactions[2].date.to_string(), "2024-03-01");
    EXPECT_EQ(st.transactions[2].balance, Decimal::from_string("596.50"));
    EXPECT_TRUE(st.balances_synthesised);
    EXPECT_FALSE(st.closing_balance_detected);
    EXPECT_EQ(st.closing_balance, Decimal::from_string("596.50"));
    EXPECT_EQ(st.bank_id, "user_mapped");
    EXPECT_EQ(st.bank_name, "User Defined");
    EXPECT_EQ(st.parse_method, "structured");
    EXPECT_EQ(st.parse_confidence, 0.5);
    ASSERT_TRUE(r.verification);
    EXPECT_TRUE(r.verification->requires_manual_confirmation);
    // Balances made up from the rows prove nothing without a closing balance.
    EXPECT_TRUE(r.verification->requires_manual_mapping);

    // With the closing balance given, the synthesised chain is checked against it.
    req.closing_balance = "596,50";
    const ParseResponse closed = parse_interactive(req, CascadeEngines{});
    ASSERT_TRUE(closed.verification);
    EXPECT_TRUE(closed.statement->closing_balance_detected);
    EXPECT_TRUE(closed.verification->is_clean);
    EXPECT_FALSE(closed.verification->requires_manual_mapping);
}

// A balance the user types is read by the amount reader however long it is, in either
// convention; a text that is no amount is listed as not read and the statement is not clean.
TEST(ParseInteractive, TypedBalancesAreReadExactlyOrListedAsNotRead) {
    ScratchDir dir;
    const auto pdf = DrawnStatement()
                         .line("15/01/2024 January coffee 3,50 Af")
                         .line("03/02/2024 February salary 1.000,00 Bij")
                         .line("01/03/2024 March rent 500,00 Af")
                         .write(dir, "typed_balances");
    testing::FakeModel no_answers;
    CascadeEngines engines;
    engines.column_engine = column_first_engine(no_answers);
    struct Case {
        const char* opening;
        const char* closing;
        const char* opening_read;
        std::vector<std::string> not_read;
    };
    const Case cases[] = {
        {"123.456.789.012,34", "123.456.789.508,84", "123456789012.34", {}},
        {"123,456,789,012.34", "123,456,789,508.84", "123456789012.34", {}},
        {"100,00", "596,50", "100.00", {}},
        {"no amount", "596,50", "0.00", {"opening_balance"}},
        {"100,00", "no amount", "100.00", {"closing_balance"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opening) + " / " + c.closing);
        InteractiveMappingRequest req;
        req.file_path = pdf.string();
        req.opening_balance = c.opening;
        req.closing_balance = c.closing;
        ::testing::internal::CaptureStderr();
        const ParseResponse r = parse_interactive(req, engines);
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.statement && r.verification) << r.error.value_or("");
        ASSERT_EQ(r.statement->transactions.size(), 3u);
        EXPECT_EQ(r.statement->opening_balance.to_string(), c.opening_read);
        std::vector<std::string> not_read;
        for (const Discrepancy& d : r.verification->discrepancies)
            if (d.description.find("balance not read") != std::string::npos)
                not_read.push_back(d.transaction_id);
        EXPECT_EQ(not_read, c.not_read);
        EXPECT_EQ(r.verification->is_clean, c.not_read.empty());
    }
}

// A statement mapped by hand whose dates print no year takes one the page never printed: the
// same finding as on the parse path, and it is not clean; one whose pages print the year has
// none.
TEST(ParseInteractive, AYearThePageNeverPrintedIsAFinding) {
    testing::FakeModel no_answers;
    CascadeEngines engines;
    engines.column_engine = column_first_engine(no_answers);
    for (const auto& [name, year_printed] :
         {std::pair<const char*, bool>{"ox_year_nowhere", false}, {"ox_balance_pair", true}}) {
        SCOPED_TRACE(name);
        const auto h = testing::truth(name)["header"];
        InteractiveMappingRequest req;
        req.file_path = fixture(name).string();
        req.opening_balance = h["opening_balance"].get<std::string>();
        req.closing_balance = h["closing_balance"].get<std::string>();
        ::testing::internal::CaptureStderr();
        const ParseResponse r = parse_interactive(req, engines);
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.statement && r.verification) << r.error.value_or("");
        const auto& found = r.verification->discrepancies;
        const bool year_finding = std::any_of(found.begin(), found.end(), [](const Discrepancy& d) {
            return d.transaction_id == "year";
        });
        EXPECT_EQ(year_finding, !year_printed);
        if (!year_printed) {
            EXPECT_FALSE(r.verification->is_clean);
        }
    }
}

TEST(ParseInteractive, EngineRowsRefusalsAndPasswords) {
    ScratchDir dir;
    InteractiveMappingRequest req;
    req.file_path = (dir.path() / "missing.pdf").string();
    EXPECT_EQ(parse_interactive(req, CascadeEngines{}).error_code, "FILE_NOT_FOUND");

    // A mapping that yields no rows is refused.
    req.file_path = prose_pdf(dir).string();
    const ParseResponse none = parse_interactive(req, CascadeEngines{});
    EXPECT_EQ(none.error_code, "RECOGNITION_FAILED");
    EXPECT_TRUE(none.manual_mapping_required);
    EXPECT_FALSE(none.statement.has_value());

    // The engine reads the picked file, unlocked in memory; the statement is the picked file.
    CascadeEngines engines;
    std::string engine_path;
    engines.column_engine = [&](const InteractiveMappingRequest& r) {
        engine_path = r.file_path;
        EXPECT_FALSE(r.pdf_password.has_value());
        EXPECT_EQ(decrypted_copies(), 0);
        ColumnEngineResult out;
        RawRow row;
        row.id = "txn_abc";
        row.date = "2024-01-02";
        row.description = "Albert Heijn";
        row.amount = "-45.30";
        row.balance = "954.70";
        out.rows = {row};
        out.confidence = 1.0;
        out.meta.opening_balance = Decimal::from_string("1000.00");
        out.meta.closing_balance = Decimal::from_string("954.70");
        // The period as a statement prints it: the row's one day bounds none.
        out.meta.period_start = Date{2024, 1, 1};
        out.meta.period_end = Date{2024, 1, 31};
        return out;
    };
    req.file_path = fixture("enc_aes").string();
    EXPECT_EQ(parse_interactive(req, engines).error_code, "PASSWORD_REQUIRED");
    req.pdf_password = "wrong";
    EXPECT_EQ(parse_interactive(req, engines).error_code, "PASSWORD_INCORRECT");
    req.pdf_password = "s3cret";
    const ParseResponse ok = parse_interactive(req, engines);
    ASSERT_TRUE(ok.statement) << ok.error.value_or("");
    EXPECT_EQ(engine_path, fixture("enc_aes").string());
    EXPECT_EQ(ok.statement->id, sha256_file_hex(fixture("enc_aes")));
    EXPECT_EQ(ok.statement->file_name, "enc_aes.pdf");
    EXPECT_EQ(ok.statement->transactions.at(0).id, "txn_abc");
    EXPECT_FALSE(ok.statement->balances_synthesised);
    EXPECT_TRUE(ok.verification->is_clean);
    EXPECT_EQ(decrypted_copies(), 0);
}

TEST(ProfileMaintenance, PatchesAreQueuedAndSent) {
    std::vector<std::function<void()>> queued;
    auto queue = [&](std::function<void()> task) { queued.push_back(std::move(task)); };
    std::string got_hash;
    Json got_patches;
    std::optional<std::string> got_token;
    const ProfileSyncHook sync = [&](const std::string& h, const Json& p,
                                     const std::optional<std::string>& t) {
        got_hash = h;
        got_patches = p;
        got_token = t;
    };

    UpdateProfileMetadataRequest req;
    req.file_hash = "abc";
    req.auth_token = "token";
    EXPECT_EQ(update_profile_metadata(req, queue, sync),
              (Json{{"status", "ignored"}, {"message", "No patches provided"}}));
    EXPECT_TRUE(queued.empty());

    req.bic = " abna nl2a ";
    req.account_number = "nl91 abna 0417 1643 00";
    req.bank_name = "ABN AMRO";
    EXPECT_EQ(update_profile_metadata(req, queue, sync),
              (Json{{"status", "success"}, {"message", "Profile update queued"}}));
    ASSERT_EQ(queued.size(), 1u);

    EXPECT_TRUE(got_hash.empty());  // nothing is sent before the reply
    queued[0]();
    EXPECT_EQ(got_hash, "abc");
    EXPECT_EQ(got_patches, (Json{{"bank_name", "ABN AMRO"},
                                 {"bic", "ABNANL2A"},
                                 {"account_number", "NL91ABNA0417164300"}}));
    EXPECT_EQ(got_token, "token");

    RecordConfirmationRequest confirm;
    confirm.file_hash = "abc";
    EXPECT_EQ(record_confirmation(confirm),
              (Json{{"status", "error"},
                    {"message", "No layout fingerprint associated with this file"}}));
}

}  // namespace
}  // namespace kestrova::ingestion
