// One account written many ways, through every caller that reads account numbers: the ones
// that decide whether two texts are one account (missing statements, the forensic and advisor
// counterparties, the expenses accounts, the learning store, the parser profiles, the bank-name
// registry) and the ones that write a number for the user (the normaliser, the harvesters, the
// user-mapped engine, the profile patches), which keep what the statement printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "case_builder.h"
#include "core/account_number.h"
#include "core/text.h"
#include "engine_fakes.h"
#include "services/categorise/anonymise.h"
#include "services/categorise/learning_store.h"
#include "services/forensics/missing_statements.h"
#include "services/forensics/money_flow.h"
#include "services/forensics/statistics.h"
#include "services/ingestion/cascade/extraction_cascade.h"
#include "services/ingestion/column_engine/row_extraction.h"
#include "services/ingestion/harvesters/harvesters.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/ingestion/ocr/ocr_parser.h"
#include "services/ingestion/parse_service.h"
#include "services/ingestion/profiles/profile_store.h"
#include "services/reports/advisor/advisor_context.h"
#include "services/reports/expenses/expenses_aggregate.h"
#include "services/reports/forensic/forensic_context.h"
#include "services/workspace/workspace_db.h"

namespace {

using namespace kestrova;
using namespace kestrova::testcase;
namespace fs = std::filesystem;

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

constexpr const char* kIdentity = "NL91ABNA0417164300";

struct Case {
    const char* name;
    std::string printed;
    // White space removed and upper case, as a record carries it and the user sees it.
    std::string written;
    // Whether the harvesters' IBAN pattern (groups after single blanks) reads it.
    bool harvested;
};

// Every form but the empty text names the account kIdentity.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"compact", "NL91ABNA0417164300", "NL91ABNA0417164300", true},
        {"spaces", "NL91 ABNA 0417 1643 00", "NL91ABNA0417164300", true},
        {"dots", "NL91.ABNA.0417.1643.00", "NL91.ABNA.0417.1643.00", false},
        {"dashes", "NL91-ABNA-0417-1643-00", "NL91-ABNA-0417-1643-00", false},
        {"no-break spaces", "NL91\u00a0ABNA\u00a00417\u00a01643\u00a000", "NL91ABNA0417164300",
         false},
        {"tabs", "NL91\tABNA\t0417\t1643\t00", "NL91ABNA0417164300", false},
        {"letter case", "nl91abna0417164300", "NL91ABNA0417164300", false},
        {"all at once", " nl91 Abna-0417.1643\u00a000 ", "NL91ABNA-0417.164300", false},
        {"empty", "", "", false},
    };
    return all;
}

bool names_the_account(const Case& c) {
    return !c.printed.empty();
}

Transaction to_falk(const std::string& id, const std::string& iban, const char* amount) {
    return transfer(id, "2024-03-15", amount, "R Falk", iban);
}

TEST(AccountNumbers, TheModule) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string identity = account_identity(c.printed);
        EXPECT_EQ(identity, names_the_account(c) ? kIdentity : "");
        EXPECT_EQ(is_iban_shaped(identity), names_the_account(c));
        EXPECT_EQ(account_upper_without_whitespace(c.printed), c.written);
        EXPECT_EQ(text::to_upper(account_without_whitespace(c.printed)), c.written);
    }
    EXPECT_FALSE(is_iban_shaped("1234567890"));
    EXPECT_FALSE(is_iban_shaped("NL91ABN"));
    for (const auto& [printed, masked] :
         {std::pair{"NL91 ABNA 0417 1643 00", "4300"}, std::pair{"1234 5678 90", "7890"},
          std::pair{"12 34", "1234"}, std::pair{"789", "789"}, std::pair{"", ""}})
        EXPECT_EQ(masked_account_number(printed), masked) << printed;
}

// The currency a statement that prints none takes from its own account number.
TEST(AccountNumbers, CurrencyOfTheAccount) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NL91 ABNA 0417 1643 00", "€"},
        {"de89370400440532013000", "€"},
        {"FR1420041010050500013M02606", "€"},
        {"HR1210010051863000160", "€"},
        {"GB29 NWBK 6016 1331 9268 19", "£"},
        {"20-32-06 12345678", "£"},
        {"20-32-0612345678", "£"},
        {"CH9300762011623852957", ""},
        {"US 12345678", ""},
        {"203206 12345678", ""},
        {"WF Way2Save savings", ""},
        {"", ""},
    };
    for (const auto& [printed, symbol] : cases)
        EXPECT_EQ(currency_of_account(printed), symbol) << printed;
}

TEST(AccountNumbers, MissingStatements) {
    const Account other{"ING", "NL02INGB0123451111", "NL02****1111", "Ruben Falk"};
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The holder's own account, uploaded with its number written this way, is no missing
        // account.
        const Account own{"ABN AMRO", c.printed, "", "Ruben Falk"};
        const auto uploaded = forensics::detect_missing_statements(
            {statement("own", own, "2024-03-01", "2024-03-31"),
             statement("ing", other, "2024-03-01", "2024-03-31",
                       {to_falk("t1", kIdentity, "-100.00")})},
            std::nullopt);
        EXPECT_EQ(uploaded.missing_accounts.size(), names_the_account(c) ? 0u : 1u);

        // Transfers to it written this way and compactly are one missing account.
        const auto grouped = forensics::detect_missing_statements(
            {statement("ing", other, "2024-03-01", "2024-03-31",
                       {to_falk("t1", c.printed, "-100.00"), to_falk("t2", kIdentity, "-50.00")})},
            std::nullopt);
        ASSERT_EQ(grouped.missing_accounts.size(), 1u);
        EXPECT_EQ(grouped.missing_accounts[0].transaction_count, names_the_account(c) ? 2 : 1);

        // A family transfer is confirmed by its IBAN in any spelling.
        MissingStatementResult result;
        result.family_transfers.emplace_back().iban = kIdentity;
        EXPECT_EQ(forensics::mark_family_transfer(result, c.printed, std::nullopt, true),
                  names_the_account(c));
    }
}

TEST(AccountNumbers, ForensicAndAdvisorCounterparties) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Statement s =
            statement("ing", kIng, "2024-03-01", "2024-03-31",
                      {to_falk("t1", c.printed, "-100.00"), to_falk("t2", kIdentity, "-50.00")});
        EXPECT_EQ(reports::forensic::counterparty_key(s.transactions[0]),
                  names_the_account(c) ? std::string("IBAN:") + kIdentity : "NAME:R FALK");

        const auto forensic = reports::forensic::aggregate({s}, {}, std::nullopt, {});
        ASSERT_EQ(forensic.top_out.size(), names_the_account(c) ? 1u : 2u);
        // The IBAN is shown as the first line wrote it.
        if (names_the_account(c)) {
            EXPECT_EQ(forensic.top_out[0].iban, c.written);
        }

        const auto advisor = reports::advisor::aggregate({s}, {});
        EXPECT_EQ(advisor.top_by_total.size(), names_the_account(c) ? 1u : 2u);
    }
}

size_t money_flow_accounts(const std::vector<Statement>& statements) {
    const auto graph = forensics::build_money_flow_graph(statements);
    return static_cast<size_t>(
        std::count_if(graph.nodes.begin(), graph.nodes.end(),
                      [](const auto& n) { return n.node_type == "account"; }));
}

// Statements are grouped by account under one rule wherever they are: the expenses accounts and
// the money-flow graph's account nodes (none for a case of one account).
TEST(AccountNumbers, StatementsByAccount) {
    const Account compact{"ABN AMRO", kIdentity, "4300", "Ruben Falk"};
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Account written{"ABN AMRO", c.printed, names_the_account(c) ? "4300" : "",
                              "Ruben Falk"};
        Statement a = statement("a", written, "2024-03-01", "2024-03-31",
                                {spend("a1", "2024-03-02", "-10.00", "Groceries")});
        Statement b = statement("b", compact, "2024-04-01", "2024-04-30",
                                {spend("b1", "2024-04-02", "-20.00", "Groceries")});
        EXPECT_EQ(account_key(a),
                  names_the_account(c) ? std::string("acct:") + kIdentity : "mh:ruben falk|");
        EXPECT_EQ(reports::expenses::aggregate_expenses({a, b}).accounts.size(),
                  names_the_account(c) ? 1u : 2u);
        EXPECT_EQ(money_flow_accounts({a, b}), names_the_account(c) ? 0u : 2u);
    }
    // Two banks' accounts that end in the same four digits are two accounts.
    const Account ing{"ING", "NL02INGB0123454300", "4300", "Ruben Falk"};
    const std::vector<Statement> two = {
        statement("a", compact, "2024-03-01", "2024-03-31",
                  {spend("a1", "2024-03-02", "-10.00", "Groceries")}),
        statement("b", ing, "2024-03-01", "2024-03-31",
                  {spend("b1", "2024-03-02", "-20.00", "Groceries")})};
    EXPECT_EQ(reports::expenses::aggregate_expenses(two).accounts.size(), 2u);
    EXPECT_EQ(money_flow_accounts(two), 2u);
}

TEST(AccountNumbers, LearningStoreIbanRules) {
    const fs::path dir = kestrova::testing::make_temp_dir("kestrova-accounts-");
    categorise::LearningStoreOptions options;
    options.db_path = dir / "cache.db";
    options.classifier_file = dir / "local_ai_model.json";
    categorise::LearningStore store(options);
    const std::string compact_key = categorise::iban_rule_key(std::string(kIdentity));
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        categorise::Correction correction;
        correction.description_clean = "ACME STORE UTRECHT";
        correction.category = "Shopping";
        correction.allow_sync = false;
        correction.counterparty_iban = c.printed;
        ::testing::internal::CaptureStderr();
        store.cache_store(correction);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(store.reader().iban_rule(compact_key).has_value(), names_the_account(c));
        // Forgotten by its compact form, it is gone in every form.
        ASSERT_TRUE(store.forget_merchant("ACME STORE UTRECHT", std::string(kIdentity)));
        EXPECT_FALSE(store.reader().has_iban_rules());
    }
    fs::remove_all(dir);
}

TEST(AccountNumbers, ParserProfilesAndBankNames) {
    workspace::Workspace user_workspace;
    user_workspace.init_db();
    const std::string id =
        ingestion::save_profile(user_workspace, Json{{"iban_normalized", kIdentity}});
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            ingestion::save_profile(user_workspace, Json{{"account_number", c.printed}}) == id,
            names_the_account(c));
        EXPECT_EQ(ingestion::get_bank_name_from_iban(c.printed),
                  names_the_account(c) ? std::optional<std::string>("ABN AMRO") : std::nullopt);
    }
}

TEST(AccountNumbers, WrittenAsPrinted) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> written =
            names_the_account(c) ? std::optional<std::string>(c.written) : std::nullopt;

        normaliser::RawRow row;
        row.date = "02-01-2024";
        row.description = "Transfer";
        row.amount = "-10.00";
        row.counterparty_iban = c.printed;
        row.counterparty_name = "R Falk";
        const auto lines = normaliser::normalise_transactions({row}, Decimal());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].counterparty_iban, written);

        UpdateProfileMetadataRequest patch;
        patch.file_hash = "hash";
        patch.account_number = c.printed;
        const Json patches = ingestion::profile_metadata_patches(patch);
        EXPECT_EQ(patches.contains("account_number"), names_the_account(c));
        if (written) {
            EXPECT_EQ(patches.value("account_number", ""), *written);
        }

        InteractiveMappingRequest mapped;
        mapped.file_path = "synthetic.pdf";
        mapped.opening_balance = "0.00";
        mapped.closing_balance = "-10.00";
        mapped.account_number = c.printed;
        mapped.date_column_bbox = BoundingBox{1, 0.07, 0.28, 0.19, 1.0};
        mapped.description_column_bbox = BoundingBox{1, 0.19, 0.28, 0.55, 1.0};
        mapped.debit_column_bbox = BoundingBox{1, 0.6, 0.28, 0.72, 1.0};
        kestrova::testing::LayoutBuilder page;
        page.page(1)
            .text(0.084, 0.3, "02-01-2024")
            .text(0.2, 0.3, "Card")
            .right(0.706, 0.3, "10,00");
        ingestion::EngineInput input;
        input.pages = page.build();
        input.grid = "Statement 01-01-2024 - 31-01-2024\n";
        input.date_words = kestrova::testing::layout_date_words();
        kestrova::testing::FakeModel model;
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const auto engine = ingestion::parse_user_defined(mapped, std::move(input), model);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(engine.meta.account_number, c.written);

        // The harvesters read an IBAN printed in groups after single blanks, and write it
        // without them.
        const auto harvested = ingestion::holder_account_number("Statement\nIBAN " + c.printed);
        EXPECT_EQ(harvested, c.harvested ? std::optional<std::string>(kIdentity) : std::nullopt);
    }
}

// One IBAN written several ways in running text, through every reader that looks for one.
// Each reader takes the writings its text prints: the header's groups of four after single
// blanks, a description's counterparty in any case and after any single white space, a merchant
// key drops only the compact word, the sync scrub takes every spacing. "" = not found.
struct InText {
    const char* name;
    std::string printed;
    std::string header;        // holder_account_number of "IBAN {printed}"
    std::string counterparty;  // extract_counterparty of "IBAN: {printed} Naam: Mira Holt"
    std::string ocr;           // the OCR SEPA description reader, same text
    bool merchant_key_drops;   // merchant key of "OVERBOEKING {printed} HUUR MEI" is HUUR MEI
    bool scrubbed;             // the sync scrub replaces it in "ACME STORE {printed}"
};

TEST(AccountNumbers, IbansInRunningText) {
    const std::string tabs = "NL91\tABNA\t0417\t1643\t00";
    const std::vector<InText> cases = {
        {"compact", kIdentity, kIdentity, kIdentity, kIdentity, true, true},
        {"groups of four", "NL91 ABNA 0417 1643 00", kIdentity, kIdentity, "", false, true},
        {"lower case", "nl91abna0417164300", "", "nl91abna0417164300", "nl91abna0417164300", true,
         false},
        {"tabs", tabs, "", kIdentity, "", false, true},
        {"double blanks", "NL91  ABNA  0417  1643  00", "", "", "", false, true},
        {"too short", "NL91ABNA04", "", "", "NL91ABNA04", true, false},
        {"no check digits", "NLX1ABNA0417164300", "", "", "", false, false},
    };
    for (const InText& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ingestion::holder_account_number("Statement\nIBAN " + c.printed).value_or(""),
                  c.header);
        const std::string described = "IBAN: " + c.printed + " Naam: Mira Holt";
        EXPECT_EQ(normaliser::extract_counterparty(described).first.value_or(""), c.counterparty);
        EXPECT_EQ(ingestion::ocr::parse_abn_amro_description("SEPA " + described).counterparty_iban,
                  c.ocr);
        EXPECT_EQ(forensics::merchant_key("OVERBOEKING " + c.printed + " HUUR MEI") == "HUUR MEI",
                  c.merchant_key_drops);
        const auto scrubbed = categorise::anonymise_for_sync("ACME STORE " + c.printed);
        EXPECT_EQ(scrubbed.value_or("").find(categorise::kIbanObfuscated) != std::string::npos,
                  c.scrubbed)
            << scrubbed.value_or("");
    }
}

// Both description readers take the IBAN after one label rule: "IBAN", ":" or "/", any case,
// blanks around the mark or none.
TEST(AccountNumbers, TheIbanLabel) {
    for (const std::string label : {"IBAN:", "IBAN :", "IBAN/", "iban: ", "Iban /"}) {
        SCOPED_TRACE(label);
        const std::string described = label + kIdentity + " Naam: Mira Holt";
        EXPECT_EQ(normaliser::extract_counterparty(described).first.value_or(""), kIdentity);
        EXPECT_EQ(ingestion::ocr::parse_abn_amro_description("SEPA " + described).counterparty_iban,
                  kIdentity);
    }
}

}  // namespace
