// The sixteen /workspace routes against the real service process and its database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/json.h"
#include "core/sqlite.h"
#include "support/service_client.h"

using namespace kestrova;
using namespace kestrova::testing;
namespace fs = std::filesystem;

namespace {

// The smallest line the save accepts in these tests: id, date, amount and description. Balance,
// row number and category are left out on purpose, so a reply shows what the service fills in by
// itself.
Json line(const std::string& id, const std::string& date) {
    return {{"id", id}, {"date", date}, {"amount", "-2.50"}, {"description", "Shop " + id}};
}

// The hash stands for the file's content: two statements with one hash and different ids act as
// the same file uploaded twice. The id also gives the file name, so "s1" is stored with "s1.pdf".
// The lines are taken by value and moved in.
Json statement(const std::string& id, const std::string& hash, Json lines) {
    return {{"id", id},
            {"file_hash", hash},
            {"file_name", id + ".pdf"},
            {"period_start", "2024-01-01"},
            {"period_end", "2024-01-31"},
            {"opening_balance", "100.00"},
            {"transactions", std::move(lines)}};
}

// The account stands beside the statement, not in it, so the same statement can be posted under
// another account to move it.
Json save_body(const std::string& account, Json st) {
    return {{"account_id", account},
            {"statement", std::move(st)},
            {"verification", {{"is_clean", true}}}};
}

// A scope has a folder of its own and so a database of its own. "anonymous" is the scope a service
// runs in until it is switched.
fs::path db_file(const SidecarProcess& p, const std::string& scope = "anonymous") {
    return fs::path(p.home()) / ".kestrova" / scope / "kestrova.db";
}

// Opens the service's database file directly and closes it on return, so a check sees what was
// stored and not what a route reports. A query without a value gives -1, which no count can be, so
// a missing row cannot pass for a zero.
int64_t scalar(const fs::path& db, const std::string& sql) {
    auto d = sqlite::Database::open(db.string());
    return d.query_integer(sql).value_or(-1);
}

// The case has to come first, because an account for an unknown case is refused with 404. A failed
// ASSERT in here leaves only this helper: the calling test goes on and fails at its own checks.
void create_case(ServiceClient& c, const std::string& entity, const std::string& account) {
    ASSERT_EQ(c.post("/workspace/entities", Json{{"id", entity}, {"holderName", "Case " + entity}})
                  .status,
              200);
    ASSERT_EQ(c.post("/workspace/account", Json{{"id", account},
                                                {"entity_id", entity},
                                                {"bankName", "ING"},
                                                {"accountNumber", "NL-" + account},
                                                {"accountType", "personal"}})
                  .status,
              200);
}

TEST(WorkspaceRoutesTest, RoundTripMovesAndExactReplies) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    // With no case stored the reply has no workspace key at all.
    EXPECT_EQ(c.get("/workspace").text, R"({"status":"empty"})");

    Reply created = c.post("/workspace/entities", Json{{"id", "c1"}, {"holderName", "Case One"}});
    EXPECT_EQ(created.text, R"({"status":"ok","id":"c1","holderName":"Case One"})");
    EXPECT_EQ(c.post("/workspace/account", Json{{"id", "a1"},
                                                {"entity_id", "c1"},
                                                {"bankName", "ING"},
                                                {"accountNumber", "NL01"},
                                                {"accountType", "personal"}})
                  .text,
              R"({"status":"ok"})");

    // The later line is sent first and this one has an empty description, so the read below must
    // both sort by date and put in a placeholder.
    Json t1 = line("t1", "2024-01-03");
    t1["description"] = "";
    Json st = statement("s1", "h1", Json::array({line("t2", "2024-01-09"), t1}));
    // A confidence of zero counts as not given and is read back as 1.0 below.
    st["parse_confidence"] = 0;
    // This key inside the statement stays "a1" in the later posts under "a2", so the move below
    // shows that the account beside the statement decides where it goes.
    st["accountId"] = "a1";
    st["printed_total_debits"] = "5.00";
    st["balances_synthesised"] = true;
    EXPECT_EQ(c.post("/workspace/statement", save_body("a1", st)).text, R"({"status":"ok"})");

    Reply got = c.get("/workspace/entities/c1");
    ASSERT_EQ(got.status, 200) << got.text;
    // A reference into got.body, as are entry and s further down: got must stay alive and
    // unchanged for as long as they are used.
    const Json& ws = got.body["workspace"];
    // Compared as text, which checks the order of the keys too. No holder was posted, and the
    // account comes back with an empty one.
    EXPECT_EQ(dump_compact(ws["activeEntity"]),
              R"({"id":"c1","holderName":"Case One","accounts":[{"id":"a1","bankName":"ING",)"
              R"("accountNumber":"NL01","accountType":"personal","accountHolder":""}]})");
    ASSERT_EQ(ws["statements"].size(), 1u);
    const Json& entry = ws["statements"][0];
    EXPECT_EQ(entry["accountId"], "a1");
    EXPECT_EQ(entry["verification"], (Json{{"is_clean", true}}));
    const Json& s = entry["statement"];
    // Eleven keys were sent, yet a read gives a fixed set of 35. Absent ones get fallbacks, and
    // keys outside the set, such as accountId, do not appear in the statement.
    EXPECT_EQ(s.size(), 35u);
    // The currency can come from an IBAN's country, but "NL01" is too short to be an IBAN, so none
    // is shown.
    EXPECT_EQ(s["currency_symbol"], "");
    EXPECT_EQ(s["parse_confidence"], 1.0);
    // The statement was posted without a number; this one comes from the account it is attached
    // to.
    EXPECT_EQ(s["account_number"], "NL01");
    EXPECT_EQ(s["opening_balance"], "100.00");
    EXPECT_EQ(s["printed_total_debits"], "5.00");
    EXPECT_EQ(s["balances_synthesised"], true);
    ASSERT_EQ(s["transactions"].size(), 2u);
    // t1 of 3 January comes before t2 of 9 January, although it was posted second.
    const Json& first = s["transactions"][0];
    EXPECT_EQ(first["id"], "t1");
    EXPECT_EQ(first["description"], "No Description");
    EXPECT_EQ(first["description_clean"], "No Description");
    // Without a balance of its own a line shows its amount there, and the discrepancy is then "0".
    EXPECT_EQ(first["balance"], "-2.50");
    EXPECT_EQ(first["balance_discrepancy"], "0");
    EXPECT_EQ(first["row_number"], 0);
    EXPECT_EQ(s["transactions"][1]["id"], "t2");
    // Without an id the newest case comes back: the same snapshot (created_at, absent from
    // the stored statement, is the time of reading).
    Json newest = c.get("/workspace").body["workspace"];
    newest["statements"][0]["statement"].erase("created_at");
    // ws refers to const data, so the comparison needs a copy from which the key can be erased.
    Json by_id = ws;
    by_id["statements"][0]["statement"].erase("created_at");
    EXPECT_EQ(newest, by_id);

    // Saving the statement back as the interface does changes nothing of what it reads.
    EXPECT_EQ(c.post("/workspace/statement", save_body("a1", s)).status, 200);
    // The body just posted held the filled-in values, such as "No Description", so they are now
    // stored as real ones and must read back the same. Its id and hash are those already stored: a
    // statement must not be taken for its own stale duplicate.
    Json again = c.get("/workspace/entities/c1").body["workspace"]["statements"][0]["statement"];
    again.erase("created_at");
    Json before = s;
    before.erase("created_at");
    EXPECT_EQ(again, before);

    // Another case's account takes the statement and says where it came from.
    create_case(c, "c2", "a2");
    // The posted body is st again, with the id s1 that account a1 holds. The reply names the
    // former account and case, so a caller can tell a move from a plain save.
    Reply moved = c.post("/workspace/statement", save_body("a2", st));
    EXPECT_EQ(moved.text, R"({"status":"ok","moved_from":{"previous_account_id":"a1",)"
                          R"("previous_entity_id":"c1","previous_entity_name":"Case One"}})");
    // Moved, not copied: the first case no longer lists the statement.
    EXPECT_TRUE(c.get("/workspace/entities/c1").body["workspace"]["statements"].empty());

    // One line fewer: gone after reload.
    st["transactions"] = Json::array({line("t2", "2024-01-09")});
    // The account is the same as before, so this is no move. A save replaces the whole set of
    // lines instead of merging: t1 is not in the body, and two lines become one.
    c.post("/workspace/statement", save_body("a2", st));
    EXPECT_EQ(c.get("/workspace/entities/c2")
                  .body["workspace"]["statements"][0]["statement"]["transactions"]
                  .size(),
              1u);

    // A line without a date fails the save and keeps the stored statement whole.
    Json broken = st;
    // The new file name would show if the statement's row were written before the bad line is met,
    // and the good line t5 would show if lines were stored one by one. Both have to be undone
    // together.
    broken["file_name"] = "changed.pdf";
    broken["transactions"] = Json::array({line("t5", "2024-01-10"), Json{{"id", "t6"}}});
    Reply failed = c.post("/workspace/statement", save_body("a2", broken));
    EXPECT_EQ(failed.status, 500);
    // A failed save explains itself with a string, while a refused body (422) gives an array.
    EXPECT_TRUE(failed.body["detail"].is_string());
    Json kept = c.get("/workspace/entities/c2").body["workspace"]["statements"][0]["statement"];
    EXPECT_EQ(kept["file_name"], "s1.pdf");
    ASSERT_EQ(kept["transactions"].size(), 1u);
    EXPECT_EQ(kept["transactions"][0]["id"], "t2");

    // Same file under a new id replaces the old statement and its lines.
    c.post("/workspace/statement",
           save_body("a2", statement("s2", "h1", Json::array({line("t7", "2024-01-02")}))));
    // Asked of the database itself, since lines left behind by a removed statement would not show
    // in any reply.
    EXPECT_EQ(
        scalar(db_file(sidecar), "SELECT count(*) FROM transactions WHERE statement_id = 's1'"), 0);

    Json list = c.get("/workspace/entities").body;
    EXPECT_EQ(list["status"], "ok");
    ASSERT_EQ(list["entities"].size(), 2u);
    for (const auto& e : list["entities"]) {
        // The keys are gathered in the order they are stored and compared as a list. The expected
        // order is not alphabetical, so this also relies on Json keeping the order of insertion.
        std::vector<std::string> keys;
        for (auto it = e.begin(); it != e.end(); ++it)
            keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "holderName", "createdAt", "accountCount",
                                                  "statementCount", "transactionCount",
                                                  "unverifiedCount"}));
    }

    // The log has to tell the steps taken above: the first save with its two lines, the move from
    // a1 to a2, and the removal of s1 when s2 arrived with the same hash. The line breaks are part
    // of the match, so nothing may follow the text on its line.
    const std::string out = sidecar.stdout_text();
    for (const char* expected :
         {"[sidecar] DB: Saving statement s1 for account a1\n",
          "[sidecar] DB: Statement s1 saved with 2 transactions\n",
          "[sidecar] DB: Re-attaching statement s1 from account a1 (case 'Case One') → account "
          "a2\n",
          "[sidecar] DB: Removing stale duplicate (old id=s1, same file_hash)\n"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected;
}

// One case with one account, one statement and one line is the whole stock. The requests use ids
// that match none of it, and the counts afterwards must still be one each.
TEST(WorkspaceRoutesTest, NotFoundErrorsAndHostileIds) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    create_case(c, "c1", "a1");
    c.post("/workspace/statement",
           save_body("a1", statement("s1", "h1", Json::array({line("t1", "2024-01-01")}))));

    // The reply is compared as exact text, so an error must repeat the id just as it was received
    // after decoding.
    struct Case {
        std::string method, path;
        int status;
        std::string reply;
    };
    // Ids arrive percent-encoded: %27 is a quote, %20 a space, %3D an equals sign and %3B a
    // semicolon. "%27%20OR%20%271%27%3D%271" therefore reaches the service as ' OR '1'='1 and has
    // to be looked up as a plain id. Deleting an unknown account or refused document is a 200,
    // while unknown cases and statements are a 404. For the account ids the reply is the same
    // either way, so the counts after the loop are what tells.
    const std::vector<Case> cases = {
        {"GET", "/workspace/entities/x", 404, R"({"detail":"Entity 'x' not found"})"},
        {"PATCH", "/workspace/entities/x", 404, R"({"detail":"Entity 'x' not found"})"},
        {"DELETE", "/workspace/entities/x", 404, R"({"detail":"Entity 'x' not found"})"},
        {"DELETE", "/workspace/statement/x", 404,
         R"({"detail":"Statement 'x' not found in database"})"},
        {"DELETE", "/workspace/rejected/x", 200, R"({"status":"ok","deleted":0})"},
        {"DELETE", "/workspace/account/x", 200, R"({"status":"ok"})"},
        {"DELETE", "/workspace/statement/%27%20OR%20%271%27%3D%271", 404,
         R"({"detail":"Statement '' OR '1'='1' not found in database"})"},
        {"DELETE", "/workspace/entities/x%27%20OR%201%3D1%20--", 404,
         R"({"detail":"Entity 'x' OR 1=1 --' not found"})"},
        {"DELETE", "/workspace/account/a1%27%3B%20DROP%20TABLE%20statements%3B%20--", 200,
         R"({"status":"ok"})"},
        {"DELETE", "/workspace/rejected/%25", 200, R"({"status":"ok","deleted":0})"},
        {"GET", "/workspace/entities/%27%20OR%20%27%27%3D%27", 404,
         R"({"detail":"Entity '' OR ''='' not found"})"},
    };
    for (const auto& k : cases) {
        // PATCH needs a valid body here, or the answer would be a 422 about the body instead of a
        // 404 about the id. Methods other than GET and PATCH are sent as DELETE.
        Reply r = k.method == "GET"     ? c.get(k.path)
                  : k.method == "PATCH" ? c.patch(k.path, Json{{"holderName", "New"}})
                                        : c.del(k.path);
        EXPECT_EQ(r.status, k.status) << k.method << " " << k.path;
        EXPECT_EQ(r.text, k.reply) << k.method << " " << k.path;
    }
    const fs::path db = db_file(sidecar);
    // A delete whose condition had been widened by an id would leave zero rows here.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM entities"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM statements"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM transactions"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM bank_accounts"), 1);

    // This body and the next two are complete, so the unknown parent is the reason they are
    // refused. The answer has to be a 404 that names it, not a general failure from the foreign
    // key.
    Reply fk = c.post("/workspace/account", Json{{"id", "a9"},
                                                 {"entity_id", "nope"},
                                                 {"bankName", "ING"},
                                                 {"accountNumber", "X"},
                                                 {"accountType", "personal"}});
    EXPECT_EQ(fk.status, 404);
    EXPECT_EQ(fk.text, R"({"detail":"Entity 'nope' not found"})");
    Reply orphan_statement =
        c.post("/workspace/statement", save_body("nope", statement("s9", "h9", Json::array())));
    EXPECT_EQ(orphan_statement.status, 404);
    EXPECT_EQ(orphan_statement.text, R"({"detail":"Bank account 'nope' not found"})");
    Reply orphan_rejected = c.post("/workspace/rejected",
                                   Json{{"account_id", "nope"}, {"document", {{"name", "x.pdf"}}}});
    EXPECT_EQ(orphan_rejected.status, 404);
    EXPECT_EQ(orphan_rejected.text, R"({"detail":"Bank account 'nope' not found"})");
    // Still the one statement from the start: s9 was not stored without an account.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM statements"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM rejected_documents"), 0);

    // Renaming keeps createdAt; deleting removes everything of the case.
    std::string created = c.get("/workspace/entities").body["entities"][0]["createdAt"];
    EXPECT_EQ(c.patch("/workspace/entities/c1", Json{{"holderName", "Renamed"}}).text,
              R"({"status":"ok","id":"c1","holderName":"Renamed"})");
    // Posting an id that is already stored renames the case instead of failing. The creation time
    // must survive both this and the PATCH, so the row is updated and not written anew.
    c.post("/workspace/entity", Json{{"id", "c1"}, {"holderName", "Again"}});
    Json e = c.get("/workspace/entities").body["entities"][0];
    EXPECT_EQ(e["holderName"], "Again");
    EXPECT_EQ(e["createdAt"], created);
    // Finding one statement to delete also shows that renaming its case twice did not take the
    // statement along.
    EXPECT_EQ(c.del("/workspace/statement/s1").text, R"({"status":"ok","deleted":1})");
    EXPECT_EQ(c.del("/workspace/entities/c1").text, R"({"status":"ok"})");
    // The account was not deleted by name; it goes with its case.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM bank_accounts"), 0);
    // Clearing a workspace that has no cases left is no error.
    EXPECT_EQ(c.del("/workspace").text, R"({"status":"ok"})");
}

// Bodies of the wrong shape must be turned away before anything is written. The ids in them are
// mostly new ones, such as "x" and "a2", so a body that slipped through would show in the counts
// at the end.
TEST(WorkspaceRoutesTest, InvalidBodiesGet422AndChangeNothing) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    create_case(c, "c1", "a1");
    // The body is text and not Json, because one case is cut off in the middle and could not be
    // held as a tree.
    struct Case {
        std::string path, body;
    };
    // The cases cover a missing key, a wrong type, null for a required value, a list or string
    // where an object belongs, and broken JSON. The long values are 257 and 1025 characters and,
    // with 10 << 20, an account number of 10,485,760 characters.
    const std::vector<Case> cases = {
        {"/workspace/entities", R"({"id":"x"})"},
        {"/workspace/entities", R"({"id":"x","holderName":5})"},
        {"/workspace/entities", R"([1,2])"},
        {"/workspace/entities", R"({"id":"x",)"},
        {"/workspace/entity", R"({"holderName":"x"})"},
        {"/workspace/account", R"({"id":"a2","entity_id":"c1","bankName":"ING"})"},
        {"/workspace/account",
         R"({"id":"a2","entity_id":"c1","bankName":"ING","accountNumber":null,"accountType":"p"})"},
        {"/workspace/statement", R"({"account_id":"a1","statement":{"id":"s1"}})"},
        {"/workspace/statement", R"({"account_id":"a1","statement":[],"verification":{}})"},
        {"/workspace/statement",
         R"({"account_id":"a1","statement":{"id":"s1"},"verification":null})"},
        {"/workspace/statement", R"({"statement":{"id":"s1"},"verification":{}})"},
        {"/workspace/rejected", R"({"account_id":"a1"})"},
        {"/workspace/rejected", R"({"account_id":"a1","document":"scan.pdf"})"},
        {"/workspace/scope", R"({"uid":5})"},
        {"/workspace/scope", R"("u1")"},
        // Ids and names of megabytes would be stored and sent back on every read.
        {"/workspace/entities",
         dump_compact(Json{{"id", std::string(257, 'x')}, {"holderName", "A"}})},
        {"/workspace/entities",
         dump_compact(Json{{"id", "x"}, {"holderName", std::string(1025, 'n')}})},
        {"/workspace/account", dump_compact(Json{{"id", "a2"},
                                                 {"entity_id", "c1"},
                                                 {"bankName", "ING"},
                                                 {"accountNumber", std::string(10 << 20, '1')},
                                                 {"accountType", "p"}})},
        // A scope id too long for a folder name: refused before anything is switched.
        {"/workspace/scope", dump_compact(Json{{"uid", std::string(300, 'u')}})},
        {"/workspace/scope",
         [] {
             // A limit that counted letters would see 100 here and 300 in the case before, though
             // both need 300 bytes as a folder name. Both must be refused, so it is the bytes that
             // matter.
             std::string wide;  // 100 letters of three bytes each: 300 bytes for one folder name
             for (int i = 0; i < 100; ++i)
                 wide += "\xE5\xAD\x97";
             return dump_compact(Json{{"uid", wide}});
         }()},
    };
    for (const auto& k : cases) {
        // Sent as it stands, without passing through the JSON writer.
        Reply r = c.post_text(k.path, k.body);
        EXPECT_EQ(r.status, 422) << k.path << " " << k.body;
        EXPECT_TRUE(r.body["detail"].is_array()) << k.path << " " << k.body;
    }
    // The loop above can only post, so PATCH is tried apart. The key "name" does not stand in for
    // holderName, and the error's path leads to the key that is missing.
    Reply patch = c.patch("/workspace/entities/c1", Json{{"name", "x"}});
    EXPECT_EQ(patch.status, 422);
    EXPECT_EQ(patch.body["detail"][0]["loc"], (Json{"body", "holderName"}));

    const fs::path db = db_file(sidecar);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM entities"), 1);
    // The comparison is done in SQL and yields 1 or 0, so a helper that reads integers can check a
    // text.
    EXPECT_EQ(scalar(db, "SELECT holder_name = 'Case c1' FROM entities"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM bank_accounts"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM statements"), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM rejected_documents"), 0);
    // None of the refused switches may have taken effect, not even for the process in memory.
    EXPECT_EQ(c.get("/workspace/scope").text, R"({"scope":"anonymous"})");
    // The same count through the service: it still serves the database in which the case was made.
    EXPECT_EQ(c.get("/workspace/entities").body["entities"].size(), 1u);
}

TEST(WorkspaceRoutesTest, RefusedDocuments) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    create_case(c, "c1", "A");
    Json body = {{"account_id", "A"}, {"document", {{"file_name", "scan.pdf"}}}};
    // printf 'A|scan.pdf' | sha256sum
    const std::string sha = "e9454f652778e174ef91f4175067b53b8fcae22a599910d46cdd127a429fbc22";
    // The document is sent without an id, so the service derives one from the account and the file
    // name. The id needs no random part or time, which is what lets a second upload find the
    // first.
    Reply r = c.post("/workspace/rejected", body);
    EXPECT_EQ(r.text, R"({"status":"ok","id":")" + sha + R"("})");
    // Posting the same document again gives the same id and, as the count shows, no second row.
    EXPECT_EQ(c.post("/workspace/rejected", body).body["id"], r.body["id"]);
    EXPECT_EQ(scalar(db_file(sidecar), "SELECT count(*) FROM rejected_documents"), 1);
    Json docs = c.get("/workspace/entities/c1").body["workspace"]["rejectedDocuments"];
    ASSERT_EQ(docs.size(), 1u);
    // No error code was sent; this is the one stored in its place.
    EXPECT_EQ(docs[0]["error_code"], "NO_TEXT_LAYER");
    EXPECT_EQ(docs[0]["account_id"], "A");
    // A document without this value still has the key, holding null.
    EXPECT_TRUE(docs[0]["authenticity"].is_null());
    std::vector<std::string> keys;
    for (auto it = docs[0].begin(); it != docs[0].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "account_id", "file_name", "error_code",
                                              "authenticity", "created_at"}));
    // The derived id is plain hexadecimal, so it can go into a path without encoding.
    EXPECT_EQ(c.del("/workspace/rejected/" + r.body["id"].get<std::string>()).text,
              R"({"status":"ok","deleted":1})");
    EXPECT_NE(sidecar.stdout_text().find("[sidecar] DB: Recorded rejected document " + sha +
                                         " (account A)"),
              std::string::npos);
    // The log names the document by its id alone; the customer's file name must not reach it.
    EXPECT_EQ(sidecar.stdout_text().find("scan.pdf"), std::string::npos);
}

// Thirty clients save into one account at the same time. Writers have to wait for each other, not
// fail, and no save may overwrite another's rows.
TEST(WorkspaceRoutesTest, ThirtyConcurrentStatementSavesAllLand) {
    SidecarProcess sidecar;
    {
        // This client is gone before the threads start; they make their own.
        ServiceClient c(sidecar);
        create_case(c, "c1", "a1");
    }
    constexpr int kSaves = 30;
    // Sized before the threads run, so each writes to its own slot without a lock and nothing is
    // moved in memory meanwhile.
    std::vector<int> status(kSaves, 0);
    std::vector<std::string> replies(kSaves);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSaves; ++i) {
        // i is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, i] {
            ServiceClient c(sidecar);
            Json lines = Json::array();
            // Line ids carry the statement's number, since a line id belongs to one statement in
            // the whole database. For i = 3 and k = 17 the line is "s3-t17" on 2024-01-17; the day
            // runs from 10 to 19, so it needs no padding.
            for (int k = 0; k < 40; ++k)
                lines.push_back(line("s" + std::to_string(i) + "-t" + std::to_string(k),
                                     "2024-01-" + std::to_string(10 + k % 10)));
            // A hash of its own keeps a statement from replacing another as a duplicate of the
            // same file.
            Reply r = c.post("/workspace/statement",
                             save_body("a1", statement("s" + std::to_string(i),
                                                       "h" + std::to_string(i), lines)));
            status[i] = r.status;
            replies[i] = r.text;
        });
    }
    // The results may be read only after the join.
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kSaves; ++i)
        EXPECT_EQ(status[i], 200) << i << ": " << replies[i];
    ServiceClient c(sidecar);
    Json e = c.get("/workspace/entities").body["entities"][0];
    // 30 statements of 40 lines make 1200 transactions. A save that answered 200 but lost rows
    // would show here.
    EXPECT_EQ(e["statementCount"], kSaves);
    EXPECT_EQ(e["transactionCount"], kSaves * 40);
}

TEST(WorkspaceRoutesTest, ScopeSwitchSanitisesAndClaimsTheAnonymousWorkspace) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    // Made before any switch, so the case lies in the anonymous workspace.
    create_case(c, "c1", "a1");
    struct Case {
        Json body;
        std::string scope;
    };
    // The order matters: the first named scope is the one to take over the anonymous workspace.
    // "ab/../c d" loses its slashes, dots and space and becomes "abcd"; a uid of which nothing is
    // left, or null, or none at all means "anonymous".
    for (const auto& k : std::vector<Case>{{Json{{"uid", "ab/../c d"}}, "abcd"},
                                           {Json{{"uid", ""}}, "anonymous"},
                                           {Json{{"uid", "///"}}, "anonymous"},
                                           {Json::object(), "anonymous"},
                                           {Json{{"uid", nullptr}}, "anonymous"}}) {
        // The reply and the following read must agree, so the service has switched and not merely
        // answered.
        EXPECT_EQ(c.post("/workspace/scope", k.body).body["scope"], k.scope) << k.body;
        EXPECT_EQ(c.get("/workspace/scope").body["scope"], k.scope);
    }
    // "abcd" came first and found the case: it has the anonymous workspace now.
    EXPECT_TRUE(c.get("/workspace/entities").body["entities"].empty());
    // Back in "abcd" the case is there, while the anonymous list above was empty: it was moved,
    // not copied.
    EXPECT_EQ(c.post("/workspace/scope", Json{{"uid", "abcd"}}).body["scope"], "abcd");
    Json listed = c.get("/workspace/entities").body["entities"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "c1");
    EXPECT_TRUE(fs::exists(db_file(sidecar, "abcd")));

    // Letters outside ASCII and digits stay in the name. The anonymous workspace is empty by now,
    // so this scope has nothing to take over and starts without cases.
    EXPECT_EQ(c.post("/workspace/scope", Json{{"uid", "Ünïcode9"}}).body["scope"], "Ünïcode9");
    EXPECT_TRUE(c.get("/workspace/entities").body["entities"].empty());
    EXPECT_TRUE(fs::exists(db_file(sidecar, "Ünïcode9")));
}

TEST(WorkspaceRoutesTest, OlderDatabaseIsMigratedAtStartAndASecondStartChangesNothing) {
    // The test makes and removes this folder itself, because two processes in turn have to find
    // the same database in it.
    const std::string home = make_temp_dir();
    const fs::path db = fs::path(home) / ".kestrova" / "anonymous" / "kestrova.db";
    fs::create_directories(db.parent_path());
    {
        // The block closes this connection before the service opens the file.
        auto d = sqlite::Database::open(db.string());
        // In this older layout bank_accounts has no column for the holder, there is no table for
        // refused documents, and the line holds the subcategory "Retailer" twice: in its column
        // and in its JSON.
        d.exec(R"(
            CREATE TABLE entities (id TEXT PRIMARY KEY, holder_name TEXT NOT NULL,
                created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
            CREATE TABLE bank_accounts (id TEXT PRIMARY KEY, entity_id TEXT NOT NULL,
                bank_name TEXT NOT NULL, account_number TEXT NOT NULL, account_type TEXT NOT NULL,
                FOREIGN KEY (entity_id) REFERENCES entities(id) ON DELETE CASCADE);
            CREATE TABLE statements (id TEXT PRIMARY KEY, account_id TEXT NOT NULL,
                period_start TEXT, period_end TEXT, file_hash TEXT, metadata_json TEXT);
            CREATE TABLE transactions (id TEXT PRIMARY KEY, statement_id TEXT NOT NULL,
                date TEXT NOT NULL, amount TEXT NOT NULL, description TEXT, category TEXT,
                subcategory TEXT, json_data TEXT NOT NULL);
            INSERT INTO entities (id, holder_name) VALUES ('c1', 'Case One');
            INSERT INTO bank_accounts VALUES ('a1', 'c1', 'ING', 'NL01', 'personal');
            INSERT INTO statements VALUES ('s1', 'a1', '2024-01-01', '2024-01-31', 'h1', '{}');
            INSERT INTO transactions VALUES ('t1', 's1', '2024-01-02', '1.00', 'x', 'Shopping',
                'Retailer', '{"subcategory": "Retailer", "row_number": 1}');
        )");
    }
    // Gives the whole structure as one text, sorted so that two readings can be compared. SQLite
    // keeps no SQL for the indexes it makes for primary keys, so their name is used instead of a
    // null.
    auto schema = [&] {
        auto d = sqlite::Database::open(db.string());
        auto q = d.prepare("SELECT coalesce(sql, name) FROM sqlite_master ORDER BY type, name");
        std::string out;
        while (q.step())
            out += q.text(0) + "\n";
        return out;
    };
    std::string migrated;
    {
        SidecarOptions o;
        o.home = home;
        SidecarProcess sidecar(o);
        ServiceClient c(sidecar);
        Json ws = c.get("/workspace/entities/c1").body["workspace"];
        // A migrated account without a holder keeps none: the case's name is not filled in.
        EXPECT_EQ(ws["activeEntity"]["accounts"][0]["accountHolder"], "");
        Json t = ws["statements"][0]["statement"]["transactions"][0];
        // The column was rewritten at start, and the column wins over the line's JSON when a line
        // is read.
        EXPECT_EQ(t["subcategory"], "Retail");
        // The process is stopped first, so the structure is read when no service is working on the
        // file.
        sidecar.stop();
        migrated = schema();
        auto d = sqlite::Database::open(db.string());
        // The migration changes the column and leaves the stored JSON alone, so the two now
        // differ.
        EXPECT_EQ(d.query_text("SELECT subcategory || '|' || json_extract(json_data, "
                               "'$.subcategory') FROM transactions"),
                  "Retail|Retailer");
    }
    {
        SidecarOptions o;
        o.home = home;
        SidecarProcess sidecar(o);
        // Starting is all this run is for, as the migration happens then.
        sidecar.stop();
    }
    // A migration that did not notice its earlier work would add something again and change this
    // text, or fail on the start.
    EXPECT_EQ(schema(), migrated);
    fs::remove_all(home);
}

TEST(WorkspaceRoutesTest, StartUpStopsWhenTheDatabaseCannotBeMade) {
    const std::string home = make_temp_dir();
    // The parent folder exists, but a plain file is put where the folder "anonymous" belongs, so
    // the database has no place to be made.
    fs::create_directories(fs::path(home) / ".kestrova");
    { std::ofstream(fs::path(home) / ".kestrova" / "anonymous") << "x"; }
    SidecarOptions o;
    o.home = home;
    // A service that cannot start never reports healthy, so the constructor must not wait for
    // that.
    o.wait_for_health = false;
    SidecarProcess sidecar(o);
    int status = sidecar.wait_exit();
    // Zero would mean a normal end, and -1 is no status a process can exit with, so the two
    // together ask for a real exit with an error.
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    // No service may be left answering without a database behind it.
    EXPECT_FALSE(ServiceClient(sidecar).get("/health"));
    fs::remove_all(home);
}

}  // namespace
