/*
 * Checks how stored workspace rows become JSON again and how the store saves, moves, repairs and
 * deletes them. The first tests call rebuild_statement and rebuild_line on rows made by hand, with
 * no database. The others run on a fixture that gives each test a new home folder with a fresh
 * database, holding two cases with one account each. They write through the store's functions and
 * read back through get_workspace, or with SQL where a leftover row would not show in that result.
 */
#include "services/workspace/workspace_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/sqlite.h"
#include "services/workspace/workspace_db.h"
#include "support/sidecar_process.h"

using namespace kestrova;
using namespace kestrova::workspace;
namespace fs = std::filesystem;

namespace {

// ---- the rebuilt statement ----

StoredStatement stored(Json metadata) {
    // The fields set here stand for columns of the statement and its account, while the metadata
    // holds what was stored as JSON. A test passes the metadata it needs and overwrites a column
    // where that is the point.
    StoredStatement s;
    s.id = "s1";
    s.period_start = "2024-01-01";
    s.period_end = "2024-01-31";
    s.metadata = std::move(metadata);
    s.account_number = "NL01";
    s.account_bank_name = "ING";
    return s;
}

// With empty metadata the values come from the columns or from fallbacks, so the whole set of keys
// must appear even for a statement that stored none of them.
TEST(RebuildStatementTest, KeysInOrderWithFallbacks) {
    Json s = rebuild_statement(stored(Json::object()));
    // Gathered in stored order, so a key that is added, lost or moved changes the list.
    std::vector<std::string> keys;
    for (auto it = s.begin(); it != s.end(); ++it)
        keys.push_back(it.key());
    const std::vector<std::string> expected = {
        "id", "account_number", "period_start", "period_end", "bank_name", "account_holder",
        "account_number_masked", "currency_symbol", "currency_position", "date_format_inferred",
        "transactions", "file_name", "file_hash", "source_format", "opening_balance",
        "closing_balance", "closing_balance_calculated", "total_credits", "total_debits",
        "parse_method", "parse_confidence", "ocr_pages_detected", "low_confidence_rows",
        "layout_fingerprint", "parser_metadata", "deleted_transactions", "bank_id", "bic",
        "country", "created_at",
        // kept as stored so that a round trip through the interface loses nothing
        "balances_synthesised", "closing_balance_detected", "printed_total_debits",
        "printed_total_credits", "authenticity"};
    EXPECT_EQ(keys, expected);
    // The date takes 10 characters, the separator 1, the time 8, the point 1 and the microseconds
    // 6, which makes 26 and leaves no room for a zone.
    EXPECT_EQ(s["created_at"].get<std::string>().size(), 26u);  // UTC, to the microsecond
}

// Each case stores one piece of metadata and looks at one key of the result, to tell a kept value
// from a fallback.
TEST(RebuildStatementTest, StoredValuesAndFallbacks) {
    // The expected value is compact JSON, so its type counts: "0.00" in quotes is a string and
    // does not equal the number 0.
    struct Case {
        const char* metadata;
        const char* key;
        const char* expected;  // JSON
    };
    // The account's number wins even over a stored one. A numeric zero counts as missing, so an
    // opening balance of 0 becomes "0.00", a confidence of 0 becomes 1.0 and 0 scanned pages
    // become null. The string "0" is a value and stays. A stored false stays too, which matters
    // for closing_balance_detected, where the fallback is true. Money stored as a number comes
    // back as a string: 87.5 gives "87.5".
    const std::vector<Case> cases = {
        {"{}", "account_number", R"("NL01")"},
        {R"({"account_number": "stored"})", "account_number", R"("NL01")"},
        {"{}", "bank_name", R"("ING")"},
        {R"({"bank_name": "ABN AMRO"})", "bank_name", R"("ABN AMRO")"},
        // a reader's placeholder is no bank: the account's is shown
        {R"({"bank_name": "GENERIC"})", "bank_name", R"("ING")"},
        {R"({"bank_name": "User Defined"})", "bank_name", R"("ING")"},
        // the case's name is no holder: a statement printing none has none
        {"{}", "account_holder", R"("")"},
        {R"({"account_holder": ""})", "account_holder", R"("")"},
        {R"({"account_holder": "M. Holt"})", "account_holder", R"("M. Holt")"},
        {"{}", "account_number_masked", R"("")"},
        // no currency is invented for a number that tells none
        {"{}", "currency_symbol", R"("")"},
        {R"({"currency_symbol": "$"})", "currency_symbol", R"("$")"},
        {R"({"currency_position": null})", "currency_position", R"("prefix")"},
        {"{}", "file_name", R"("Imported Statement")"},
        {"{}", "file_hash", R"("legacy-s1")"},
        {R"({"file_hash": "h1"})", "file_hash", R"("h1")"},
        {"{}", "source_format", R"("pdf_digital")"},
        {"{}", "opening_balance", R"("0.00")"},
        {R"({"opening_balance": 0})", "opening_balance", R"("0.00")"},
        {R"({"opening_balance": "-12.50"})", "opening_balance", R"("-12.50")"},
        {R"({"closing_balance": 87.5})", "closing_balance", R"("87.5")"},
        {R"({"total_debits": "0"})", "total_debits", R"("0")"},
        {"{}", "parse_method", R"("text")"},
        {"{}", "parse_confidence", "1.0"},
        {R"({"parse_confidence": 0})", "parse_confidence", "1.0"},
        {R"({"parse_confidence": 0.42})", "parse_confidence", "0.42"},
        {R"({"ocr_pages_detected": 0})", "ocr_pages_detected", "null"},
        {R"({"ocr_pages_detected": 3})", "ocr_pages_detected", "3"},
        {R"({"low_confidence_rows": 2})", "low_confidence_rows", "2"},
        {"{}", "deleted_transactions", "[]"},
        {R"({"deleted_transactions": [{"id": "d"}]})", "deleted_transactions", R"([{"id":"d"}])"},
        {R"({"parser_metadata": {"a": 1}})", "parser_metadata", R"({"a":1})"},
        {"{}", "bic", "null"},
        {R"({"created_at": "2024-02-01T10:00:00"})", "created_at", R"("2024-02-01T10:00:00")"},
        {"{}", "balances_synthesised", "false"},
        {R"({"balances_synthesised": true})", "balances_synthesised", "true"},
        {"{}", "closing_balance_detected", "true"},
        {R"({"closing_balance_detected": false})", "closing_balance_detected", "false"},
        {R"({"printed_total_debits": "1200.00"})", "printed_total_debits", R"("1200.00")"},
        {R"({"printed_total_credits": "0.00"})", "printed_total_credits", R"("0.00")"},
        {"{}", "printed_total_credits", "null"},
        {R"({"authenticity": {"risk_band": "high"}})", "authenticity", R"({"risk_band":"high"})"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so nothing carries over from the one before.
        Json s = rebuild_statement(stored(Json::parse(c.metadata)));
        EXPECT_EQ(dump_compact(s[c.key]), c.expected) << c.metadata << " -> " << c.key;
    }

    StoredStatement bare = stored(Json::object());
    // An absent date and an empty one are treated alike and both become 2000-01-01.
    bare.period_start = std::nullopt;
    bare.period_end = "";
    // With no bank in the metadata and none on the account, the last fallback is a fixed text.
    bare.account_bank_name = "";
    Json s = rebuild_statement(bare);
    EXPECT_EQ(s["period_start"], "2000-01-01");
    EXPECT_EQ(s["period_end"], "2000-01-01");
    EXPECT_EQ(s["bank_name"], "Unknown Bank");
    EXPECT_EQ(s["account_holder"], "");

    // A statement stored without a currency: its IBAN's country tells, as at parse.
    for (const auto& [number, symbol] : std::vector<std::pair<std::string, std::string>>{
             {"NL91ABNA0417164300", "€"}, {"GB29NWBK60161331926819", "£"}, {"US-4471", ""}}) {
        // The first two numbers are IBANs whose first letters give the country, NL for the euro
        // and GB for the pound. "US-4471" is no IBAN, so its letters must not be read as a
        // country.
        StoredStatement legacy = stored(Json::object());
        legacy.account_number = number;
        EXPECT_EQ(rebuild_statement(legacy)["currency_symbol"], symbol) << number;
    }
}

TEST(RebuildLineTest, ColumnsWinAndMissingKeysAreAdded) {
    // The stored JSON disagrees with the columns on purpose: another id, the amount as a number,
    // no date and no category. The column for the description is empty, which calls for the
    // placeholder.
    StoredLine row{"t1",
                   "2024-01-03",
                   "-5.00",
                   "",
                   "Food",
                   "Retail",
                   R"({"id": "old", "amount": -5, "description": "", "extra": 1,
                      "description_clean": "kept", "row_number": 4})"};
    Json line = rebuild_line(row);
    // A key already in the JSON keeps its place and takes the column's value, so id and amount
    // stay in front. Missing keys are appended, which puts date after row_number.
    // description_clean was stored with a value and is left alone, and the absent balances take
    // the amount.
    EXPECT_EQ(dump_compact(line),
              R"({"id":"t1","amount":"-5.00","description":"No Description","extra":1,)"
              R"("description_clean":"kept","row_number":4,"date":"2024-01-03","category":"Food",)"
              R"("subcategory":"Retail","description_normalised":"No Description",)"
              R"("balance":"-5.00","balance_calculated":"-5.00","balance_discrepancy":"0",)"
              R"("page_number":0})");
    // JSON that cannot be read does not fail the line: it is built from the columns alone, and
    // description_clean then follows the description.
    row.json_data = "not json";
    row.description = "Shop";
    Json bare = rebuild_line(row);
    EXPECT_EQ(bare["description_clean"], "Shop");
    EXPECT_EQ(bare["row_number"], 0);
}

// Stored JSON of every form comes back as the JSON tree holds it, with the columns in place:
// a key given twice keeps its first place and last value, a number past 64 bits is read as
// the tree reads it, anything but an object holds no members.
TEST(RebuildLineTest, StoredJsonOfEveryForm) {
    // The part that the columns append, in order, when the stored JSON has none of these keys. A
    // column without a value still gives its key, holding null.
    const std::string columns =
        R"("id":"t1","date":"2024-01-03","amount":"-5.00","description":"No Description",)"
        R"("category":"Food","subcategory":null,)";
    // The fallbacks that follow the columns when the JSON brings none of them.
    const std::string added =
        R"("description_clean":"No Description","description_normalised":"No Description",)"
        R"("balance":"-5.00","balance_calculated":"-5.00","balance_discrepancy":"0",)"
        R"("page_number":0,"row_number":0})";
    // The first case spells out its columns because amount already has a place in the JSON and is
    // not appended again. Numbers are written anew, not copied: 0.10 becomes 0.1 and 1E2 becomes
    // 100.0. In the last case the stored balance "7.00", not the amount, is what
    // balance_calculated takes, and the row number keeps its type as a string.
    const struct {
        const char* json_data;
        std::string expected;
    } cases[] = {
        {R"({"x": 1, "amount": 2, "x": 3})",
         R"({"x":3,"amount":"-5.00","id":"t1","date":"2024-01-03",)"
         R"("description":"No Description","category":"Food","subcategory":null,)" +
             added},
        {R"({"big": 123456789012345678901234567890})",
         R"({"big":1.2345678901234568e+29,)" + columns + added},
        {R"({"s": "caf\u00e9 \u0001", "f": 0.10, "e": 1E2, "n": [null, true]})",
         R"({"s":"café \u0001","f":0.1,"e":100.0,"n":[null,true],)" + columns + added},
        {"[1, 2]", "{" + columns + added},
        {"not json", "{" + columns + added},
        {R"({"balance": "7.00", "row_number": "12"})",
         R"({"balance":"7.00","row_number":"12",)" + columns +
             R"("description_clean":"No Description","description_normalised":"No Description",)"
             R"("balance_calculated":"7.00","balance_discrepancy":"0","page_number":0})"},
    };
    for (const auto& c : cases) {
        // Only the stored JSON differs between the cases.
        const StoredLine row{"t1", "2024-01-03", "-5.00", "", "Food", std::nullopt, c.json_data};
        EXPECT_EQ(dump_compact(rebuild_line(row)), c.expected) << c.json_data;
    }
}

// ---- the store against a real database ----

class WorkspaceStoreTest : public ::testing::Test {
  protected:
    // Passed to each store function, and the source of the connections for direct SQL.
    kestrova::workspace::Workspace user_workspace;
    // The cases are saved before their accounts, since an account must refer to a stored case.
    // Account a1 has no holder and a2 has one, so tests can tell an empty holder from a filled
    // one.
    void SetUp() override {
        home = kestrova::testing::make_temp_dir("kestrova-store-");
        ::setenv("HOME", home.c_str(), 1);
        // The database lies under the home folder, so HOME has to be set before this call, or the
        // test would work on the real one.
        user_workspace.init_db();
        save_entity(user_workspace, "c1", "Case One");
        save_entity(user_workspace, "c2", "Case Two");
        save_bank_account(user_workspace, {"a1", "ING", "NL01", "personal", ""}, "c1");
        save_bank_account(user_workspace, {"a2", "ABN", "NL02", "joint", "Both"}, "c2");
    }
    // The database goes with the folder, so no rows pass from one test to the next.
    void TearDown() override { fs::remove_all(home); }

    // The extra keys are laid over the basic ones: {"row_number", 2} adds a key, and a key that
    // exists already is overwritten.
    static Json line(const std::string& id, const std::string& date, Json extra = Json::object()) {
        Json l = {{"id", id}, {"date", date}, {"amount", "-1.00"}, {"description", "d " + id}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            l[it.key()] = it.value();
        return l;
    }
    // The extras come last here as well, so a test can replace the file name that follows from the
    // id.
    static Json statement(const std::string& id, const std::string& hash, Json lines,
                          Json extra = Json::object()) {
        Json s = {{"id", id},
                  {"file_hash", hash},
                  {"file_name", id + ".pdf"},
                  {"period_start", "2024-01-01"},
                  {"period_end", "2024-01-31"},
                  {"transactions", std::move(lines)}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            s[it.key()] = it.value();
        return s;
    }
    Json verification() { return {{"is_clean", true}}; }

    // Reads the tables past the functions under test. -1 stands for a query without a value, so it
    // cannot be mistaken for a count of zero.
    int64_t scalar(const std::string& sql) {
        auto c = user_workspace.connect();
        return c->query_integer(sql).value_or(-1);
    }
    // The ids of one statement's lines in the order a reader gets them. The list is empty for an
    // unknown case, for an index past the last statement and for a statement without lines, so a
    // test that needs to know which must look further.
    std::vector<std::string> line_ids(const std::string& entity, size_t index = 0) {
        auto ws = get_workspace(user_workspace, entity);
        std::vector<std::string> ids;
        if (!ws || ws->at("statements").size() <= index) return ids;
        for (const auto& l : ws->at("statements")[index]["statement"]["transactions"])
            ids.push_back(l["id"]);
        return ids;
    }

    // Made in SetUp and removed in TearDown.
    std::string home;
};

TEST_F(WorkspaceStoreTest, SaveKeepsExtraKeysAndReplacesTheLineSet) {
    Json s =
        statement("s1", "h1", Json::array({line("t1", "2024-01-03"), line("t2", "2024-01-09")}),
                  {{"accountId", "a1"}, {"authenticity", {{"risk_band", "clean"}}}});
    // A first save moves nothing, so there is no former account to return.
    EXPECT_FALSE(save_statement(user_workspace, s, "a1", verification()));
    {
        auto c = user_workspace.connect();
        // Id, period and lines have columns or a table of their own and stay out of the metadata,
        // so no second copy can drift from them. Unknown keys such as accountId are kept, and the
        // verification is stored in here too.
        auto meta = parse_json(*c->query_text("SELECT metadata_json FROM statements"));
        ASSERT_TRUE(meta);
        EXPECT_FALSE(meta->contains("id"));
        EXPECT_FALSE(meta->contains("transactions"));
        EXPECT_FALSE(meta->contains("period_start"));
        EXPECT_EQ((*meta)["accountId"], "a1");
        EXPECT_EQ((*meta)["verification"], verification());
    }
    s["transactions"] = Json::array({line("t2", "2024-01-09")});
    // The second save has to remove t1, which the body no longer holds.
    save_statement(user_workspace, s, "a1", verification());
    EXPECT_EQ(line_ids("c1"), std::vector<std::string>{"t2"});
    // A line that was left behind without its statement would be missed by the read above, but not
    // by this count.
    EXPECT_EQ(scalar("SELECT count(*) FROM transactions"), 1);

    auto ws = get_workspace(user_workspace, "c1");
    ASSERT_TRUE(ws);
    const Json& entry = ws->at("statements")[0];
    EXPECT_EQ(entry["accountId"], "a1");
    EXPECT_EQ(entry["verification"], verification());
    // Written and read without the store knowing the inside of this value.
    EXPECT_EQ(entry["statement"]["authenticity"], (Json{{"risk_band", "clean"}}));
    // An account saved without a holder has none after a reload, not the case's name.
    EXPECT_EQ(ws->at("activeEntity")["accounts"][0]["accountHolder"], "");
}

TEST_F(WorkspaceStoreTest, MovesReplacementsAndLinesThatChangeStatement) {
    save_statement(user_workspace, statement("s1", "h1", Json::array({line("t1", "2024-01-03")})),
                   "a1", verification());
    // The same id under an account of the other case: the statement changes hands, and the result
    // tells where it was.
    auto move = save_statement(user_workspace,
                               statement("s1", "h1", Json::array({line("t1", "2024-01-03")})), "a2",
                               verification());
    ASSERT_TRUE(move);
    // The case's name is part of the result, so a message can be shown without another query.
    EXPECT_EQ(dump_compact(move->to_json()),
              R"({"previous_account_id":"a1","previous_entity_id":"c1",)"
              R"("previous_entity_name":"Case One"})");
    EXPECT_TRUE(get_workspace(user_workspace, "c1")->at("statements").empty());
    // The line moves with its statement.
    EXPECT_EQ(line_ids("c2"), std::vector<std::string>{"t1"});

    // Same file under a new id: the older statement and its lines go.
    save_statement(user_workspace, statement("s2", "h1", Json::array({line("t9", "2024-01-04")})),
                   "a1", verification());
    // s1 was held by a2 at this point and s2 is saved under a1, so the search for the same file
    // reaches across accounts and cases.
    EXPECT_EQ(scalar("SELECT count(*) FROM statements WHERE id = 's1'"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM transactions WHERE statement_id = 's1'"), 0);

    // A line id already stored under another statement belongs to the one saved last.
    save_statement(user_workspace, statement("s3", "h3", Json::array({line("t9", "2024-01-04")})),
                   "a2", verification());
    // Line ids are unique over the whole database: t9 leaves s2 in the first case for s3 in the
    // second, and neither save fails.
    EXPECT_EQ(line_ids("c2"), std::vector<std::string>{"t9"});
    EXPECT_TRUE(line_ids("c1").empty());

    // An empty file hash identifies nothing: two such statements live side by side.
    save_statement(user_workspace, statement("e1", "", Json::array()), "a1", verification());
    save_statement(user_workspace, statement("e2", "", Json::array()), "a1", verification());
    EXPECT_EQ(scalar("SELECT count(*) FROM statements WHERE id IN ('e1', 'e2')"), 2);
}

// The date comes first, then the row number, then the order in which the lines were saved.
TEST_F(WorkspaceStoreTest, LinesComeBackByDateThenRowNumber) {
    Json lines =
        Json::array({line("t3", "2024-01-05", {{"row_number", 2}}),
                     line("t1", "2024-01-05", {{"row_number", 1}}),
                     line("t2", "2024-01-01", {{"row_number", 5}}), line("t4", "2024-01-05"),
                     line("t5", "2024-01-05", {{"row_number", 1}})});
    save_statement(user_workspace, statement("s1", "h1", lines), "a1", verification());
    // t2 leads by its date in spite of row number 5. On 5 January t4 has no row number and counts
    // as 0, t1 and t5 share 1 and keep the order they were given in, and t3 with 2 is last.
    EXPECT_EQ(line_ids("c1"), (std::vector<std::string>{"t2", "t4", "t1", "t5", "t3"}));
}

// A case reads its own statements only, account by account in storage order, each with its
// own lines in date order, though the rows of another case's statement lie between them.
TEST_F(WorkspaceStoreTest, ACaseReadsItsStatementsAccountByAccount) {
    // A second account for the first case, stored after a1.
    save_bank_account(user_workspace, {"a3", "ING", "NL03", "personal", "Other"}, "c1");
    save_statement(
        user_workspace,
        statement("s1", "h1", Json::array({line("t1", "2024-01-03"), line("t2", "2024-01-02")})),
        "a3", verification());
    // This statement of the other case is saved between the two of c1, and its verification
    // differs, so a row read into the wrong case would show in the comparison below.
    save_statement(user_workspace, statement("s2", "h2", Json::array({line("u1", "2024-01-01")})),
                   "a2", {{"is_clean", false}});
    save_statement(
        user_workspace,
        statement("s3", "h3", Json::array({line("v2", "2024-01-09"), line("v1", "2024-01-08")})),
        "a1", verification());
    const auto ws = get_workspace(user_workspace, "c1");
    ASSERT_TRUE(ws);
    std::vector<std::string> read;
    for (const Json& entry : ws->at("statements")) {
        // Puts account, statement, number and lines into one text, such as "a1:s3:NL01 v1 v2", so
        // one comparison checks what belongs to what and in which order.
        std::string text = entry["accountId"].get<std::string>() + ":" +
                           entry["statement"]["id"].get<std::string>() + ":" +
                           entry["statement"]["account_number"].get<std::string>();
        for (const Json& l : entry["statement"]["transactions"])
            text += " " + l["id"].get<std::string>();
        EXPECT_EQ(entry["verification"], verification());
        read.push_back(text);
    }
    // s3 was saved last but comes first, because the accounts set the order and a1 is older than
    // a3. Within a statement the dates decide, so v1 goes before v2.
    EXPECT_EQ(read, (std::vector<std::string>{"a1:s3:NL01 v1 v2", "a3:s1:NL03 t2 t1"}));
    EXPECT_EQ(ws->at("activeEntity")["accounts"].size(), 2u);
    EXPECT_EQ(line_ids("c2"), std::vector<std::string>{"u1"});
}

// A save writes the statement and its lines together or not at all.
TEST_F(WorkspaceStoreTest, AFailedSaveLeavesTheStoredStatementAsItWas) {
    save_statement(user_workspace, statement("s1", "h1", Json::array({line("t1", "2024-01-03")})),
                   "a1", verification());
    struct Case {
        const char* label;
        Json lines;
    };
    // The broken lines start as good ones and lose one key, so that key is the sole reason to
    // refuse them.
    Json no_date = line("t3", "x");
    no_date.erase("date");
    Json no_id = line("x", "2024-01-02");
    no_id.erase("id");
    // In the first three cases a good line t2 comes first, so the failure happens with part of the
    // work already done.
    const std::vector<Case> cases = {
        {"line without date", Json::array({line("t2", "2024-01-02"), no_date})},
        {"line without id", Json::array({line("t2", "2024-01-02"), no_id})},
        {"line that is not an object", Json::array({line("t2", "2024-01-02"), "t3"})},
        {"line without amount", Json::array({Json{{"id", "t2"}, {"date", "2024-01-02"}}})},
    };
    for (const auto& c : cases) {
        // Under another account and with another file name: nothing of it may stick.
        Json s = statement("s1", "h1", c.lines, {{"file_name", "other.pdf"}});
        // After the throw the statement must still be in c1 with its old file name and with t1 as
        // its line. That shows that the move, the metadata and the new lines were all taken back.
        EXPECT_ANY_THROW(save_statement(user_workspace, s, "a2", verification())) << c.label;
        auto ws = get_workspace(user_workspace, "c1");
        ASSERT_EQ(ws->at("statements").size(), 1u) << c.label;
        EXPECT_EQ(ws->at("statements")[0]["statement"]["file_name"], "s1.pdf") << c.label;
        EXPECT_EQ(line_ids("c1"), std::vector<std::string>{"t1"}) << c.label;
    }
    // An account that does not exist is refused even when there are no lines that could fail.
    EXPECT_ANY_THROW(save_statement(user_workspace, statement("s9", "h9", Json::array()), "nope",
                                    verification()));
    EXPECT_EQ(scalar("SELECT count(*) FROM statements"), 1);
}

TEST_F(WorkspaceStoreTest, OrphanAccountsAreRepairedOnlyWhenOneCaseMatches) {
    // Two cases with one name, so an account that points at "Twin" could belong to either.
    save_entity(user_workspace, "c3", "Twin");
    save_entity(user_workspace, "c4", "Twin");
    {
        // Rows written before foreign keys were enforced, pointing at a holder name.
        auto c = user_workspace.connect();
        // SQLite applies this setting to the connection, so the checks are off for these inserts
        // alone; with them on, the rows would be rejected.
        c->exec("PRAGMA foreign_keys = OFF");
        c->exec(
            "INSERT INTO bank_accounts VALUES ('o1', 'Case One', 'ING', 'X', 'personal', '');"
            "INSERT INTO bank_accounts VALUES ('o2', 'Twin', 'ING', 'Y', 'personal', '');"
            "INSERT INTO bank_accounts VALUES ('o3', 'Nobody', 'ING', 'Z', 'personal', '');");
    }
    // Listing repairs the accounts before it counts them, so this call alone must attach o1 to its
    // case.
    Json entities = list_entities(user_workspace);
    EXPECT_EQ(scalar("SELECT count(*) FROM bank_accounts WHERE id = 'o1' AND entity_id = 'c1'"), 1);
    // A guess between c3 and c4 could put an account into the wrong case, so it is left as it is.
    EXPECT_EQ(scalar("SELECT count(*) FROM bank_accounts WHERE id = 'o2' AND entity_id = 'Twin'"),
              1);
    // o1 is attached already, and o2 and o3 have no single match, so another run finds nothing to
    // do.
    EXPECT_EQ(repair_orphaned_bank_accounts(user_workspace), 0);
    for (const auto& e : entities) {
        if (e["id"] == "c1") {
            // a1 and the repaired o1.
            EXPECT_EQ(e["accountCount"], 2);
        }
    }
}

TEST_F(WorkspaceStoreTest, ListingCountsAndDeletes) {
    save_statement(
        user_workspace,
        statement("s1", "h1", Json::array({line("t1", "2024-01-03"), line("t2", "2024-01-04")})),
        "a1", verification());
    // A statement whose balances do not reconcile is counted apart from the clean ones.
    save_statement(user_workspace, statement("s2", "h2", Json::array({line("t3", "2024-01-03")})),
                   "a1", {{"is_clean", false}, {"discrepancy_count", 2}});
    // An account without statements still counts as an account, and must not disturb the other
    // counts.
    save_bank_account(user_workspace, {"a3", "ING", "NL03", "savings", ""}, "c1");
    save_rejected_document(user_workspace, {{"file_name", "scan.pdf"}}, "a1");

    Json list = list_entities(user_workspace);
    ASSERT_EQ(list.size(), 2u);
    for (const auto& e : list) {
        // The case is found by its id, so the test does not depend on the order of the list.
        if (e["id"] != "c1") continue;
        EXPECT_EQ(e["accountCount"], 2);
        EXPECT_EQ(e["statementCount"], 2);
        // Two lines in s1 and one in s2. Joining accounts, statements and lines in one count could
        // multiply them, which these numbers would show.
        EXPECT_EQ(e["transactionCount"], 3);
        EXPECT_EQ(e["unverifiedCount"], 1);
    }
    EXPECT_TRUE(rename_entity(user_workspace, "c1", "Renamed"));
    EXPECT_FALSE(rename_entity(user_workspace, "x", "Renamed"));
    // Renaming an unknown case must not create it.
    EXPECT_EQ(scalar("SELECT count(*) FROM entities WHERE id = 'x'"), 0);

    // The result counts statements, not lines: it is 1 although the line t3 goes as well.
    EXPECT_EQ(delete_statement(user_workspace, "s2"), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM transactions WHERE statement_id = 's2'"), 0);
    EXPECT_EQ(delete_statement(user_workspace, "s2"), 0);

    // Until now the case held two accounts, s1 with two lines and a refused document; deleting it
    // has to take them all.
    EXPECT_TRUE(delete_entity(user_workspace, "c1"));
    for (const char* table : {"statements", "transactions", "rejected_documents"})
        EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), 0) << table;
    // The one left is a2 of the other case.
    EXPECT_EQ(scalar("SELECT count(*) FROM bank_accounts"), 1);
    EXPECT_FALSE(delete_entity(user_workspace, "c1"));

    delete_bank_account(user_workspace, "a2");
    // Deleting an account that is already gone is no error.
    delete_bank_account(user_workspace, "a2");
    EXPECT_EQ(scalar("SELECT count(*) FROM bank_accounts"), 0);
    // The second case is still stored here, so there is something to clear.
    clear_workspace(user_workspace);
    EXPECT_EQ(scalar("SELECT count(*) FROM entities"), 0);
    // Without an id the newest case is asked for, and with no case left there is no result.
    EXPECT_FALSE(get_workspace(user_workspace));
}

TEST_F(WorkspaceStoreTest, RefusedDocumentIdsAndDefaults) {
    // No id is given, so it is derived from the account and the file name.
    std::string id = save_rejected_document(user_workspace, {{"file_name", "scan.pdf"}}, "a1");
    // Written out in full, because documents already stored carry ids made this way: another
    // derivation would record them a second time.
    EXPECT_EQ(id, "bd7371d93c8b4bded30fd721129d4e20b4b30bc481476bdf1ce7a1c8f49c13bb");
    // The error code has no part in the id, so the same document refused for another reason
    // updates its row.
    EXPECT_EQ(save_rejected_document(
                  user_workspace, {{"file_name", "scan.pdf"}, {"error_code", "ENCRYPTED"}}, "a1"),
              id);
    // An id that comes with the document is kept as it is.
    EXPECT_EQ(save_rejected_document(user_workspace,
                                     {{"id", "rej:a1:x.pdf"}, {"file_name", "x.pdf"}}, "a1"),
              "rej:a1:x.pdf");
    // With neither file name nor error code both are filled in, as the last document below shows.
    save_rejected_document(user_workspace, {{"authenticity", {{"risk_band", "high"}}}}, "a1");
    auto ws = get_workspace(user_workspace, "c1");
    const Json& docs = ws->at("rejectedDocuments");
    // Four saves made three documents, since the second updated the first. They come back in the
    // order they were first saved.
    ASSERT_EQ(docs.size(), 3u);
    // The row holds the code from the second save, not the default from the first.
    EXPECT_EQ(docs[0]["error_code"], "ENCRYPTED");
    EXPECT_EQ(docs[2]["file_name"], "unknown.pdf");
    EXPECT_EQ(docs[2]["error_code"], "NO_TEXT_LAYER");
    EXPECT_EQ(docs[2]["authenticity"], (Json{{"risk_band", "high"}}));
    EXPECT_TRUE(docs[1]["authenticity"].is_null());
    EXPECT_EQ(delete_rejected_document(user_workspace, id), 1);
    // The result tells a document that was removed from one that was not there.
    EXPECT_EQ(delete_rejected_document(user_workspace, id), 0);
}

}  // namespace
