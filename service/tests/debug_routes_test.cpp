// The diagnostic routes, answered in-process over a fresh workspace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "core/http_app.h"
#include "core/json.h"
#include "layout_fixture.h"
#include "pdf_fixtures.h"
#include "routers/debug_routes.h"
#include "services/workspace/workspace_db.h"
#include "support/service_client.h"

namespace {

using kestrova::App;
using kestrova::Json;
using kestrova::testing::fixture;
using kestrova::testing::ScratchDir;

// Each test gets a new scratch directory, database and app. Requests go through client_ to the
// routes registered on app_, while the SQL helpers below reach the same workspace directly, so a
// test can set up rows behind the routes and count what they leave.
class DebugRoutes : public ::testing::Test {
  protected:
    kestrova::workspace::Workspace user_workspace;
    void SetUp() override {
        // HOME has to point at the scratch directory before init_db runs, so that whatever is
        // resolved from HOME at that point lands there. The tables must exist before any test
        // inserts into them or asks a route for them.
        home_ = std::make_unique<ScratchDir>();
        ::setenv("HOME", home_->path().c_str(), 1);
        user_workspace.init_db();
        kestrova::add_debug_routes(app_, user_workspace);
    }

    // The text runs exactly as given, with nothing bound, on a connection that lasts for this one
    // call. The next request or count therefore sees the change through a connection of its own.
    void run_sql(const std::string& sql) {
        kestrova::workspace::Connection conn = user_workspace.connect();
        conn.db().exec(sql);
    }
    // The id is bound as a parameter here, so an id with quotes in it can be counted too. A query
    // that yields no value gives -1, which no test expects, so a failed read cannot pass for an
    // emptied table.
    int mapping_rows(const std::string& id) {
        kestrova::workspace::Connection conn = user_workspace.connect();
        return static_cast<int>(
            conn.db()
                .query_integer("SELECT COUNT(*) FROM layout_mappings WHERE fingerprint_id = ?", id)
                .value_or(-1));
    }
    // The id is spliced into the SQL text, so it must hold no single quote. The box constant
    // already carries its own SQL quotes and serves for all eight regions, from header_region to
    // header_row; the values must stay in the order of the column list.
    void insert_mapping(const std::string& id) {
        const std::string box = R"('{"x_start": 0.1, "y_start": 0.2, "x_end": 0.3, "y_end": 0.4}')";
        run_sql(R"(INSERT INTO layout_mappings (fingerprint_id, bank_code, bank_name, country,
            language, tier, header_region, field_bank_name, field_account_holder,
            field_statement_date, field_opening_balance, field_closing_balance,
            label_opening_balance, label_closing_balance, label_debit, label_credit, label_date,
            label_description, label_balance, body_region, header_row, first_data_row_y,
            row_height_avg, "columns", date_format, source, last_confirmed_at, created_at,
            updated_at, app_version)
          VALUES (')" +
                id + "', 'RABO', 'Rabobank', 'NL', 'nl', 'T1', " + box + ", " + box + ", " + box +
                ", " + box + ", " + box + ", " + box + R"(, 'Beginsaldo',
            'Eindsaldo', 'Af', 'Bij', 'Datum', 'Omschrijving', 'Saldo', )" +
                box + ", " + box +
                R"(, 0.3, 0.02, '[]', 'DD-MM-YYYY', 'user_mapped', '2024-01-01',
            '2024-01-01T00:00:00', '2024-01-01T00:00:00', '1.2.0'))");
    }

    std::unique_ptr<ScratchDir> home_;
    App app_;
    // Members are initialised in the order they are declared, so client_ has to come after the
    // app_ it is built from.
    kestrova::testing::ServiceClient client_{app_};
};

// A body without file_path and a path to no file get the same answer: status 200 with an error
// text. Only a file that exists but cannot be read as a PDF becomes a 500.
TEST_F(DebugRoutes, PdfRefusalsAndUnreadableFile) {
    EXPECT_EQ(client_.post("/debug/pdf", Json::object()).expect(200),
              Json({{"error", "File not found"}}));
    EXPECT_EQ(client_.post("/debug/pdf", Json{{"file_path", "/nowhere/x.pdf"}}).expect(200),
              Json({{"error", "File not found"}}));
    const auto text = home_->write("x.pdf", "just some text, not a PDF\n");
    EXPECT_EQ(client_.post("/debug/pdf", Json{{"file_path", text.string()}}).status, 500);
}

TEST_F(DebugRoutes, PdfShowsFirstThreePagesWithCappedLines) {
    // Page 1 holds 100 rows of text, page 3 none, page 4 is beyond the cap.
    Json words = Json::array();
    // Baselines run from 20 to 812 in steps of 8 with text of size 6, so each word stands on a
    // line of its own and the reply's lines can be counted one for one.
    for (int i = 0; i < 100; ++i)
        words.push_back(Json{{"text", "Line" + std::to_string(i)},
                             {"x", 40},
                             {"baseline", 20 + i * 8},
                             {"size", 6}});
    words.push_back(Json{{"page", 2}, {"text", "Second"}, {"x", 40}, {"baseline", 100}});
    // The word on page 4 makes the document longer than the reply may show, and it leaves page 3
    // as a blank page between two printed ones.
    words.push_back(Json{{"page", 4}, {"text", "Fourth"}, {"x", 40}, {"baseline", 100}});
    const auto pdf = kestrova::testing::generate_layout(
        home_->path(), Json{{"name", "lines100"}, {"style", "words"}, {"words", words}});

    const Json reply = client_.post("/debug/pdf", Json{{"file_path", pdf.string()}}).expect(200);
    const Json& pages = reply.at("pages");
    // Page 3 still has an entry, with an empty list of lines, and page 4 has none. On page 1 the
    // first 60 lines are kept in order, so Line60 to Line99 are dropped.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0]["page"], 1);
    ASSERT_EQ(pages[0]["text_lines"].size(), 60u);
    EXPECT_EQ(pages[0]["text_lines"][0], "Line0");
    EXPECT_EQ(pages[0]["text_lines"][59], "Line59");
    EXPECT_EQ(pages[1]["text_lines"], Json::array({"Second"}));
    EXPECT_EQ(pages[2]["page"], 3);
    EXPECT_TRUE(pages[2]["text_lines"].empty());
    EXPECT_EQ(pages[0]["table_count"], 0);
    // Key order as documented.
    std::vector<std::string> keys;
    // Comparing the keys as a list catches a change of order that looking up each key by name
    // would miss.
    for (const auto& [k, v] : pages[0].items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"page", "text_lines", "table_count", "tables"}));
}

TEST_F(DebugRoutes, PdfListsRuledTablesWithNullForEmptyCells) {
    const Json reply =
        client_.post("/debug/pdf", Json{{"file_path", fixture("ruled_nl")}}).expect(200);
    const Json& page = reply.at("pages").at(0);
    EXPECT_EQ(page["table_count"], 1);
    ASSERT_EQ(page["tables"].size(), 1u);
    const Json& rows = page["tables"][0]["rows"];
    ASSERT_EQ(rows.size(), 5u);  // the table has more rows than that
    // The flags gather over all the returned rows, so the test does not depend on which of the
    // five is the header. A row counts as the header only if its four cells match in order.
    bool header = false, null_cell = false;
    for (const Json& row : rows) {
        if (row == Json::array({"Datum", "Omschrijving", "Bedrag", "Saldo"})) header = true;
        for (const Json& cell : row)
            null_cell = null_cell || cell.is_null();
    }
    EXPECT_TRUE(header) << rows.dump();
    EXPECT_TRUE(null_cell) << rows.dump();  // the title row spans the grid

    // A document without ruled tables still lists its pages, with a count of 0.
    const Json plain =
        client_.post("/debug/pdf", Json{{"file_path", fixture("two_lane_nl")}}).expect(200);
    EXPECT_EQ(plain["pages"].size(), 2u);
    EXPECT_EQ(plain["pages"][0]["table_count"], 0);
}

TEST_F(DebugRoutes, ProfilesListsStoredProfilesAndMappings) {
    EXPECT_EQ(client_.get("/debug/profiles").expect(200),
              Json({{"legacy_profiles", Json::array()}, {"layout_mappings", Json::array()}}));

    // p1 has an IBAN but no anchor, so one of the two is enough to be listed; p2 has neither.
    run_sql(R"(INSERT INTO parser_profiles (id, bank_anchor, iban_normalized, rules_json)
               VALUES ('p1', NULL, 'NL44RABO0123456789', '{"date_format": "DD-MM"}'),
                      ('p2', NULL, NULL, '{}'))");
    insert_mapping("fp-1");
    const Json reply = client_.get("/debug/profiles").expect(200);
    ASSERT_EQ(reply["legacy_profiles"].size(), 1u);  // one with neither IBAN nor anchor is left out
    const Json& p = reply["legacy_profiles"][0];
    // Rules are stored as JSON text and come back as an object, not as a string. The same holds
    // for the mapping's header_region and columns below.
    EXPECT_EQ(p["rules"], Json({{"date_format", "DD-MM"}}));
    EXPECT_EQ(p["iban_signature"], "NL44RABO0123456789");
    ASSERT_EQ(reply["layout_mappings"].size(), 1u);
    const Json& m = reply["layout_mappings"][0];
    EXPECT_EQ(m["fingerprint_id"], "fp-1");
    EXPECT_EQ(m["header_region"],
              Json({{"x_start", 0.1}, {"y_start", 0.2}, {"x_end", 0.3}, {"y_end", 0.4}}));
    EXPECT_TRUE(m["columns"].is_array());
}

TEST_F(DebugRoutes, PurgeFingerprint) {
    EXPECT_EQ(client_.post("/debug/purge-fingerprint", Json::object()).expect(200),
              Json({{"error", "Missing fingerprint_id"}}));
    EXPECT_EQ(client_.post("/debug/purge-fingerprint", Json{{"fingerprint_id", ""}}).expect(200),
              Json({{"error", "Missing fingerprint_id"}}));

    insert_mapping("fp-1");
    insert_mapping("fp-2");
    // Purging an unknown id is a success as well and echoes the id asked for. The reply therefore
    // does not tell whether a row went, which is why the row counts are checked beside it.
    const Json none =
        client_.post("/debug/purge-fingerprint", Json{{"fingerprint_id", "fp-x"}}).expect(200);
    EXPECT_EQ(none, Json({{"status", "success"}, {"purged", "fp-x"}}));
    EXPECT_EQ(mapping_rows("fp-1"), 1);

    // An id that looks like SQL is only ever a value.
    client_.post("/debug/purge-fingerprint", Json{{"fingerprint_id", "x' OR '1'='1"}}).expect(200);
    // Spliced into a condition, that id would read fingerprint_id = 'x' OR '1'='1', which is true
    // for every row, and fp-1 would be gone.
    EXPECT_EQ(mapping_rows("fp-1"), 1);

    EXPECT_EQ(
        client_.post("/debug/purge-fingerprint", Json{{"fingerprint_id", "fp-1"}}).expect(200),
        Json({{"status", "success"}, {"purged", "fp-1"}}));
    EXPECT_EQ(mapping_rows("fp-1"), 0);

    // A confirmation still refers to fp-2: the database refuses and nothing goes.
    run_sql("INSERT INTO layout_confirmations VALUES ('fp-2', 'u1', '2024-01-01')");
    const Json refused =
        client_.post("/debug/purge-fingerprint", Json{{"fingerprint_id", "fp-2"}}).expect(200);
    // The refusal also arrives with status 200, so a caller has to look for the error key. Its
    // text passes on the database's own message; on a connection that did not enforce foreign keys
    // the row would be deleted and this would fail.
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_NE(refused["error"].get<std::string>().find("FOREIGN KEY"), std::string::npos);
    EXPECT_EQ(mapping_rows("fp-2"), 1);
}

}  // namespace
