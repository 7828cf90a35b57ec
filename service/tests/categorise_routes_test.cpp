// /categorise through the running service with the shipped rules, dictionary and taxonomy:
// categorising a statement, learning from a correction and undoing it, keyword rules, the
// taxonomy in Dutch, refused bodies and missing rule files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/json.h"
#include "support/service_client.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Starts the service as a process of its own for each test, posts statements built as JSON and
// checks the replies of the /categorise routes. The small helpers fill in the fields a request
// needs, so a test names only the descriptions, amounts and extras it cares about. Within a test
// the service remembers: a correction posted to /categorise/override changes what later calls
// answer, so the order of the posts is part of each test. The usual pattern is to categorise,
// correct, categorise the same lines again and compare. The last test starts the service on a
// reduced copy of the data folder instead.
Json line(const std::string& id, const std::string& description, const std::string& amount,
          const Json& extra = Json::object()) {
    Json t = {{"id", id},
              {"date", "2024-03-04"},
              {"description", description},
              {"description_clean", description},
              {"amount", amount},
              {"balance", "100.00"},
              {"balance_calculated", "100.00"},
              {"balance_discrepancy", "0.00"},
              {"page_number", 1},
              {"row_number", 1}};
    // Applied last, so an extra can replace a default as well as add a field such as
    // counterparty_iban.
    for (const auto& [k, v] : extra.items())
        t[k] = v;
    return t;
}

// The balances and totals are fixed and do not follow from the lines; no check in these tests
// reads them. A null holder stands for a statement whose holder is not known.
Json statement(const Json& lines, const Json& holder = nullptr) {
    return {{"id", "stmt-1"},
            {"file_name", "march.pdf"},
            {"file_hash", "abc"},
            {"account_holder", holder},
            {"period_start", "2024-03-01"},
            {"period_end", "2024-03-31"},
            {"opening_balance", "100.00"},
            {"closing_balance", "100.00"},
            {"closing_balance_calculated", "100.00"},
            {"total_credits", "0.00"},
            {"total_debits", "0.00"},
            {"transactions", lines},
            {"created_at", "2024-04-01T10:00:00"}};
}

// Hands back the body without looking at the HTTP status, because a failed categorisation can come
// as a normal reply with "error" filled in. Callers that need certainty check that field first.
Json categorise(testing::ServiceClient& c, const Json& lines, const Json& holder = nullptr) {
    return c.post("/categorise", {{"statement", statement(lines, holder)}}).body;
}

// With nothing learned yet, the answers can only come from the shipped rules and dictionary. The
// last two lines share an invented description that no rule should know.
TEST(CategoriseRoutes, StatementWithTheShippedData) {
    testing::SidecarProcess sidecar;
    testing::ServiceClient c(sidecar);
    const Json lines = Json::array({
        line("t1", "BEA, Betaalpas ALBERT HEIJN 1234 AMSTERDAM", "-23.45"),
        line("t2", "SEPA Overboeking NAAR R. FALK huur maart", "-850.00"),
        line("t3", "GELDAUTOMAAT DAMRAK 12", "-600.00"),
        line("t4", "SALARIS ACME BV MAART", "2450.00"),
        line("t5", "NETFLIX.COM AMSTERDAM", "-13.99"),
        line("t6", "QWX ZZYV KLMN 55", "-5.00"),
        line("t7", "QWX ZZYV KLMN 55", "-7.00"),
    });
    const Json r = categorise(c, lines);
    ASSERT_EQ(r["error"], nullptr) << r.dump();
    const Json& t = r["transactions"];
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0]["category"], "Groceries");
    EXPECT_EQ(t[0]["payment_method"], "Debit Card");
    EXPECT_EQ(t[1]["category"], "Transfer");  // a transfer whose words say rent
    EXPECT_EQ(t[1]["subcategory"], "Rent");
    EXPECT_EQ(t[1]["payment_method"], "SEPA Credit Transfer");
    EXPECT_EQ(t[2]["category"], "Cash Withdrawal");
    // Comparing the whole array also proves that 600.00 in cash raises this one flag and no other.
    EXPECT_EQ(t[2]["forensic_flags"], Json::array({"LARGE_CASH_WITHDRAWAL"}));
    EXPECT_EQ(t[3]["category"], "Income");
    EXPECT_EQ(t[3]["subcategory"], "Salary");
    EXPECT_EQ(t[4]["category"], "Leisure");
    EXPECT_EQ(t[4]["subcategory"], "Streaming");
    EXPECT_EQ(t[5]["category"], nullptr);
    EXPECT_EQ(t[0]["amount"], "-23.45");  // money keeps its places
    // The first five lines are filed; the two invented ones are not, and each of them counts here
    // even though the unknown merchant is listed once.
    EXPECT_EQ(r["categorised_count"], 5);
    EXPECT_EQ(r["uncategorised_count"], 2);
    // No correction has been saved, so no line may be credited to earlier learning.
    EXPECT_EQ(r["cached_count"], 0);
    EXPECT_EQ(r["unknown_merchants"].size(), 1u);  // once, though two lines carry it
}

// Lines as other banks print them, each where a forensic accountant files it; then one cheque
// corrected by hand, which changes that cheque and nothing else.
TEST(CategoriseRoutes, OtherBanksLinesAndOneChequeCorrection) {
    testing::SidecarProcess sidecar;
    testing::ServiceClient c(sidecar);
    // Many lines are chosen because one word would mislead. METRO occurs in a gas supplier, a
    // transit company and a grocer; a fee for a cash withdrawal is a bank fee and not a
    // withdrawal; and a name alone is a transfer to a person. A rule that is made broader to catch
    // one line can therefore break another in this list.
    const struct {
        const char* description;
        const char* amount;
        const char* category;     // nullptr: left for the reviewer
        const char* subcategory;  // nullptr: not checked
    } cases[] = {
        {"CANADIAN TIRE #123 MONTREAL QC", "-63.41", "Shopping", nullptr},
        {"GAZ METRO", "-88.20", "Utilities", "Electricity & Gas"},
        {"ÉNERGIR S.E.C.", "-92.10", "Utilities", "Electricity & Gas"},
        {"STM MONTREAL", "-3.75", "Transport", "Public Transport"},
        {"METRO EPICERIE", "-47.82", "Groceries", nullptr},
        {"MAXI #8765 LAVAL", "-52.30", "Groceries", nullptr},
        {"PROVIGO #1234", "-41.07", "Groceries", nullptr},
        {"PETRO-CANADA 12345", "-55.00", "Transport", "Fuel"},
        {"VIDEOTRON LTEE", "-89.95", "Utilities", "Internet & TV"},
        {"UNITED RENTALS #123 CHICAGO IL", "-310.00", "Services", nullptr},
        {"METRO TRANSIT MINNEAPOLIS MN", "-2.50", "Transport", "Public Transport"},
        {"QUICK MART #45 PHOENIX AZ", "-8.42", "Groceries", nullptr},
        {"Monthly Apartment Rent", "-1450.00", "Housing", "Rent"},
        {"MARATHON PETRO43349 COLUMBUS OH", "-38.90", "Transport", "Fuel"},
        {"ENTERPRISE 1003354 ORLANDO FL", "-212.44", "Transport", "Car Rental & Sharing"},
        {"WESTERN UNION 800-325-6000 NE", "-250.00", "Financial Services",
         "Money Transfer Service"},
        {"EXPERIAN* CREDIT REPORT 888-397-3742 CA", "-24.95", "Financial Services", nullptr},
        {"VONAGE *PRICE PLAN 877-778-9253 NJ", "-29.99", "Utilities", nullptr},
        {"THUISBEZORGD.NL SERVICEKOSTEN", "-0.99", "Dining", "Food Delivery"},
        {"UBER EATS NL SERVICEKOSTEN", "-2.49", "Dining", "Food Delivery"},
        {"ZIGGO SERVICES BV", "-61.50", "Utilities", "Internet & TV"},
        {"DIRECT DEBIT VIRGIN MEDIA", "-52.00", "Utilities", "Internet & TV"},
        {"SKY DIGITAL", "-45.00", "Utilities", "Internet & TV"},
        {"ATM WITHDRAWAL FEE", "-3.00", "Financial Services", "Bank Fees"},
        {"INCOMING WIRE TRANSFER FEE", "-15.00", "Financial Services", "Bank Fees"},
        {"MONTHLY MAINTENANCE FEE", "-5.00", "Financial Services", "Bank Fees"},
        {"BiWeekly Payment ACME LOGISTICS", "1875.20", "Income", "Salary"},
        {"DEPOT PAIE EMPLOYEUR ABC", "1520.00", "Income", "Salary"},
        {"DEPOT DIRECT SALAIRE", "1610.00", "Income", "Salary"},
        {"LOONBETALING ACME BV", "2800.00", "Income", "Salary"},
        {"Internet Transfer to Savings account XXXXXX1234", "-500.00", "Transfer", nullptr},
        {"BILL PAYMENT TO BRITISH GAS REF 8501234", "-60.00", "Utilities", "Electricity & Gas"},
        {"J SMITH", "-150.00", "Transfer", "Person"},
        {"Jan de Vries", "-50.00", "Transfer", "Person"},
        {"Marie Dubois", "-100.00", "Transfer", "Person"},
        {"Check 1001", "-900.00", nullptr, nullptr},
        {"Check 1002", "-40.00", nullptr, nullptr},
    };
    Json lines = Json::array();
    // Ids follow the position, t0, t1 and so on, and the lines are sent in the order of the table,
    // so reply i belongs to cases[i].
    for (const auto& tc : cases)
        lines.push_back(line("t" + std::to_string(lines.size()), tc.description, tc.amount));

    const Json before = categorise(c, lines);
    ASSERT_EQ(before["error"], nullptr) << before.dump();
    // Fatal, since the loops index the reply by the number of lines sent.
    ASSERT_EQ(before["transactions"].size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const Json& t = before["transactions"][i];
        const auto& tc = cases[i];
        // A null category is a demand and not a gap: the line must stay uncategorised. The
        // continue also keeps the null pointer out of the string comparison below.
        if (!tc.category) {
            EXPECT_EQ(t["category"], nullptr) << tc.description;
            continue;
        }
        EXPECT_EQ(t["category"], tc.category) << tc.description;
        // Where the table gives no subcategory, whatever the service chose is accepted.
        if (tc.subcategory) {
            EXPECT_EQ(t["subcategory"], tc.subcategory) << tc.description;
        }
    }

    // No keyword is sent, so the correction may reach only lines with this very description. The
    // other cheque differs by a single digit and must not be drawn along.
    const Json correction = {{"description_clean", "Check 1001"},
                             {"category", "Housing"},
                             {"subcategory", "Rent"},
                             {"allow_community_sync", false}};
    EXPECT_EQ(c.post("/categorise/override", correction).body,
              Json({{"success", true}, {"keyword_refused", false}}));
    const Json after = categorise(c, lines);
    // The two cheques close the table, so Check 1001 is second from the end. Lines added after
    // them would make this index point at the wrong one.
    const size_t corrected = lines.size() - 2;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Json& t = after["transactions"][i];
        if (i == corrected) {
            EXPECT_EQ(t["category"], "Housing");
            EXPECT_EQ(t["category_source"], "manual");
            continue;
        }
        // The source is compared along with the category, so a line that keeps its category but
        // now gets it from the correction would fail too.
        const Json& was = before["transactions"][i];
        EXPECT_EQ(t["category"], was["category"]) << cases[i].description;
        EXPECT_EQ(t["category_source"], was["category_source"]) << cases[i].description;
    }
    // Just the corrected cheque is answered from what was learned.
    EXPECT_EQ(after["cached_count"], 1);
}

// One correction is followed along the three ways it can reach a line, then taken back piece by
// piece until nothing of it is left.
TEST(CategoriseRoutes, CorrectionIsLearnedAndUndone) {
    testing::SidecarProcess sidecar;
    testing::ServiceClient c(sidecar);
    // The first line has the exact description to be corrected, the second shares only the word
    // KLMN, and the third shares nothing but the counterparty's IBAN.
    const Json lines = Json::array(
        {line("t1", "KLMN VOF ROTTERDAM 12", "-40.00"),
         line("t2", "BEA KLMN VOF SCHIEDAM", "-12.00"),
         line("t3", "QWERTY 8", "-3.00", {{"counterparty_iban", "NL91ABNA0417164300"}})});
    // The starting point: none of the three is known before the correction, so the hits below are
    // due to it.
    EXPECT_EQ(categorise(c, lines)["cached_count"], 0);

    // The category and subcategory are sent under names that the service gives back as Leisure and
    // Retail. The IBAN is written with spaces here and without them in the third line, so the
    // match depends on both being brought to one form.
    const Json correction = {{"description_clean", "KLMN VOF ROTTERDAM 12"},
                             {"category", "Entertainment"},
                             {"subcategory", "Retailer"},
                             {"keyword", "KLMN"},
                             {"allow_community_sync", false},
                             {"counterparty_iban", "NL91 ABNA 0417 1643 00"}};
    EXPECT_EQ(c.post("/categorise/override", correction).body,
              Json({{"success", true}, {"keyword_refused", false}}));

    Json r = categorise(c, lines);
    const Json& t = r["transactions"];
    EXPECT_EQ(t[0]["category"], "Leisure");
    EXPECT_EQ(t[0]["subcategory"], "Retail");
    EXPECT_EQ(t[0]["category_source"], "manual");
    EXPECT_EQ(t[0]["category_confidence"], 1.0);
    // The reviewer is shown this text word for word, so a change of wording is a change in the
    // reply.
    EXPECT_EQ(t[0]["merchant_context"], "Direct manual override match from your training cache.");
    // The source names the keyword that matched, which tells this route apart from an exact
    // override.
    EXPECT_EQ(t[1]["category_source"], "keyword:KLMN");
    EXPECT_EQ(t[2]["category_source"], "merchant-memory:iban");
    // An exact match, a keyword and a remembered IBAN all count as cached.
    EXPECT_EQ(r["cached_count"], 3);

    // The holder's own surname is not used as a keyword for that statement.
    r = categorise(c, lines, "Mira Klmn");
    // The keyword is set aside for this request only and not deleted; the line falls back to what
    // the shipped rules say.
    EXPECT_EQ(r["transactions"][1]["category_source"], "rule");
    // The reason for the skip is looked for in the service's error output, not in the reply.
    EXPECT_NE(sidecar.stderr_text().find(
                  "skipping a keyword rule (matches the account holder's own surname"),
              std::string::npos);

    // Undo: the keyword rule, the merchant memory and the override the correction wrote.
    EXPECT_EQ(c.post("/categorise/keyword-rules/delete", {{"keyword", "klmn"}}).body,
              Json({{"success", true}}));
    // The override is named by the category and subcategory as they were sent, not as the replies
    // show them, so the caller has to keep the original pair to undo it.
    EXPECT_EQ(c.post("/categorise/forget-merchant", {{"description_clean", "KLMN VOF ROTTERDAM 12"},
                                                     {"counterparty_iban", "NL91ABNA0417164300"},
                                                     {"override_category", "Entertainment"},
                                                     {"override_subcategory", "Retailer"}})
                  .body,
              Json({{"success", true}}));
    // The same three lines once more: if any of the three traces had survived, it would show as a
    // cached hit.
    r = categorise(c, lines);
    EXPECT_EQ(r["cached_count"], 0);
    for (const auto& tx : r["transactions"])
        EXPECT_NE(tx["category_source"], "manual");
}

// The editor asks before saving whether a keyword would be refused as too general, and the
// answer is the one the store gives when the correction is saved.
TEST(CategoriseRoutes, KeywordCheckAnswersAsTheStoreDecides) {
    testing::SidecarProcess sidecar;
    testing::ServiceClient c(sidecar);
    struct Case {
        // The keyword as it stands in the address, with %20 for a space.
        const char* query;
        // The keyword after decoding, which the reply must repeat unchanged, a trailing space
        // included.
        const char* keyword;
        bool too_general;
    };
    // Case and outer spaces do not make a general word specific: "huur " is refused like "Huur". A
    // second word does, so "Huur Woonstad" is accepted although it contains the refused one.
    const Case cases[] = {
        {"Huur", "Huur", true},
        {"huur%20", "huur ", true},
        {"Albert%20Heijn", "Albert Heijn", false},
        {"Huur%20Woonstad", "Huur Woonstad", false},
        // No keyword asks for no rule: nothing is refused.
        {"%20", " ", false},
        {"", "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keyword);
        EXPECT_EQ(c.get(std::string("/categorise/keyword-check?keyword=") + k.query).expect(200),
                  Json({{"keyword", k.keyword}, {"too_general", k.too_general}}));
        // A blank keyword has no rule to save, so only the answer of the check is compared.
        if (std::string(k.keyword).find_first_not_of(' ') == std::string::npos) continue;
        // The keyword is now really saved, so the forecast is held against the store's own
        // decision. A change to one side without the other shows up here.
        const Json saved = c.post("/categorise/override", {{"description_clean", "Huur Woonstad"},
                                                           {"category", "Housing"},
                                                           {"keyword", k.keyword},
                                                           {"allow_community_sync", false}})
                               .body;
        EXPECT_EQ(saved["keyword_refused"], k.too_general);
    }
    // Leaving the parameter out is treated like an empty keyword and is not an error.
    EXPECT_EQ(c.get("/categorise/keyword-check").expect(200),
              Json({{"keyword", ""}, {"too_general", false}}));
}

TEST(CategoriseRoutes, KeywordRulesAndTaxonomy) {
    testing::SidecarProcess sidecar;
    testing::ServiceClient c(sidecar);
    // Saved with the capitalised keyword first, so the order in the listing below cannot be the
    // order of saving.
    for (const char* k : {"Ikea", "acme"})
        c.post("/categorise/override", {{"description_clean", std::string("SHOP ") + k},
                                        {"category", "Shopping"},
                                        {"keyword", k},
                                        {"allow_community_sync", false}});
    // A keyword too general to be a rule is said to be refused, and no rule is kept for it.
    EXPECT_EQ(c.post("/categorise/override", {{"description_clean", "Huur maart"},
                                              {"category", "Housing"},
                                              {"keyword", "Huur"},
                                              {"allow_community_sync", false}})
                  .body,
              Json({{"success", true}, {"keyword_refused", true}}));
    // Three corrections were posted with a keyword and two rules are expected: the refused one
    // must leave no trace.
    Json rules = c.get("/categorise/keyword-rules").expect(200);
    ASSERT_EQ(rules["rules"].size(), 2u);
    EXPECT_EQ(rules["rules"][0]["keyword"], "acme");
    // The keyword keeps the spelling it was saved with, and a subcategory that was never given
    // reads as an empty string, not null.
    EXPECT_EQ(rules["rules"][1], Json({{"keyword", "Ikea"},
                                       {"category", "Shopping"},
                                       {"subcategory", ""},
                                       {"skipped_legacy", false}}));
    // Found despite the different case, and the null subcategory is accepted in an update.
    EXPECT_EQ(c.post("/categorise/keyword-rules/update",
                     {{"keyword", "IKEA"}, {"category", "Home"}, {"subcategory", nullptr}})
                  .body,
              Json({{"success", true}}));
    // An unknown keyword is answered with success false; the update does not create a rule.
    EXPECT_EQ(
        c.post("/categorise/keyword-rules/update", {{"keyword", "nosuch"}, {"category", "Home"}})
            .body,
        Json({{"success", false}}));
    // Still in second place, so the update changed the existing rule and did not add another.
    EXPECT_EQ(c.get("/categorise/keyword-rules").expect(200)["rules"][1]["category"], "Home");
    EXPECT_EQ(c.post("/categorise/keyword-rules/delete", {{"keyword", "ACME"}}).body,
              Json({{"success", true}}));
    // The same delete again: the rule is gone, and the reply says so instead of claiming success
    // twice.
    EXPECT_EQ(c.post("/categorise/keyword-rules/delete", {{"keyword", "ACME"}}).body,
              Json({{"success", false}}));

    const Json nl = c.get("/categorise/taxonomy?lang=nl").expect(200);
    ASSERT_GT(nl["categories"].size(), 10u);
    // The key stays in English whatever the language asked for, and only the label is translated.
    // Clients must store and compare the key.
    EXPECT_EQ(nl["categories"][0]["key"], "Groceries");
    EXPECT_EQ(nl["categories"][0]["label"], "Boodschappen");
    EXPECT_EQ(nl["categories"][0]["subcategories"][0],
              Json({{"key", "Supermarket"}, {"label", "Supermarkt"}}));
    // Which categories a credit can never take, as the inflow guard decides, and which a debit
    // can never take, as the outflow guard decides.
    std::map<std::string, bool> outward, inward;
    // Collected by key, so the checks below do not depend on the language requested above.
    for (const auto& e : nl["categories"]) {
        outward[e["key"].get<std::string>()] = e["outward_only"].get<bool>();
        inward[e["key"].get<std::string>()] = e["inward_only"].get<bool>();
    }
    // at() throws when a category is absent, so one that disappears from the taxonomy fails the
    // test and does not pass as false.
    EXPECT_TRUE(outward.at("Dining"));
    EXPECT_TRUE(outward.at("Utilities"));
    EXPECT_FALSE(outward.at("Income"));
    // A transfer can go either way, so both flags must be false for it.
    EXPECT_FALSE(outward.at("Transfer"));
    EXPECT_TRUE(inward.at("Income"));
    EXPECT_FALSE(inward.at("Dining"));
    EXPECT_FALSE(inward.at("Transfer"));
    // An unknown language is not refused; its labels come back in English.
    const Json xx = c.get("/categorise/taxonomy?lang=xx").expect(200);
    EXPECT_EQ(xx["categories"][0]["label"], "Groceries");
    // This route is an object keyed by the translated label, unlike the taxonomy route, which
    // lists keys with their labels.
    const Json labels = c.get("/categorise/categories?lang=de").expect(200);
    EXPECT_TRUE(labels.contains("Lebensmittel"));
    // Starts empty, and an empty string sorts before any label, so the first comparison passes.
    // The strict less-than also rules out a repeated label.
    std::string previous;
    for (const auto& [label, subs] : labels.items()) {
        EXPECT_LT(previous, label);  // code-point order
        previous = label;
    }

    EXPECT_EQ(c.post("/categorise/sync", Json::object()).body["success"], true);
    // A body without its required part is refused with 422: here the statement, and in the next
    // line the description to correct.
    EXPECT_EQ(c.post("/categorise", Json::object()).status, 422);
    EXPECT_EQ(c.post("/categorise/override", {{"category", "X"}}).status, 422);
}

// Missing rules must not cost the user the statement: the lines come back as sent, uncategorised,
// with the failure told in "error".
TEST(CategoriseRoutes, MissingRulesFilesGiveTheErrorReply) {
    // The shipped data without its rules and taxonomy, and no copy of the rules in the home.
    const std::string data = testing::make_temp_dir("kestrova-data-");
    // Works on a copy, so the removals below do not touch the data that the other tests use.
    fs::copy(fs::path(KESTROVA_BIN_DIR) / "data", data, fs::copy_options::recursive);
    fs::remove(fs::path(data) / "category_rules.json");
    fs::remove(fs::path(data) / "category_translations.json");
    testing::SidecarOptions options;
    // Set in the options before the process is created, because they are what it is started with.
    options.env["KESTROVA_DATA_DIR"] = data;
    testing::SidecarProcess sidecar(options);
    testing::ServiceClient c(sidecar);
    const Json lines = Json::array({line("t1", "ALBERT HEIJN 1234", "-1.00")});
    const testing::Reply r = c.post("/categorise", {{"statement", statement(lines)}});
    // The failure is reported in the body and the status stays 200, so a client that looks at the
    // status alone would not notice it.
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body["error"], nullptr);
    EXPECT_EQ(r.body["transactions"][0]["description"], "ALBERT HEIJN 1234");
    EXPECT_EQ(r.body["transactions"][0]["amount"], "-1.00");
    EXPECT_EQ(r.body["transactions"][0]["category"], nullptr);
    EXPECT_EQ(r.body["categorised_count"], 0);
    // Without the taxonomy file the readers answer empty.
    EXPECT_EQ(c.get("/categorise/taxonomy").expect(200), Json({{"categories", Json::array()}}));
    EXPECT_EQ(c.get("/categorise/categories").expect(200), Json::object());
    fs::remove_all(data);
}

}  // namespace
}  // namespace kestrova
