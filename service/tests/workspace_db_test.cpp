/*
 * Exercises the per-user SQLite database: creating its schema, migrating an older file, and
 * switching between scopes, where a user's first switch can take over data that was stored
 * earlier. The fixture points HOME at a temporary folder and finds each scope's database in its
 * own folder under .kestrova. Tests drive the Workspace object through init_db, activate and
 * connect, then inspect or prepare the files through separate raw connections. Smaller tests cover
 * the helpers that turn text into scope names, clean up holder names and store layout boxes.
 */
#include "services/workspace/workspace_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/sqlite.h"
#include "support/sidecar_process.h"

using namespace kestrova;
using namespace kestrova::workspace;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh HOME and ends on the anonymous scope again.
class WorkspaceDbTest : public ::testing::Test {
  protected:
    // Constructed before SetUp changes HOME, so it has to resolve the folder when it is used; a
    // path fixed at construction would miss the temporary home.
    kestrova::workspace::Workspace user_workspace;
    void SetUp() override {
        // HOME is process-wide, so these tests cannot share a process in parallel. It has to be
        // set before the first call on user_workspace.
        home = kestrova::testing::make_temp_dir("kestrova-wsdb-");
        ::setenv("HOME", home.c_str(), 1);
        root = fs::path(home) / ".kestrova";
    }
    void TearDown() override {
        // Leaves the user scope while the folder still exists. Removing the folder first would let
        // the switch create files in a home that has just been cleaned up.
        user_workspace.activate(std::nullopt);
        fs::remove_all(home);
    }

    // Opens a file without going through Workspace, so no schema is created or migrated on the
    // way. The parent folder is made first so that a test can plant an old database before init_db
    // has ever run.
    static sqlite::Database raw(const fs::path& p) {
        fs::create_directories(p.parent_path());
        return sqlite::Database::open(p.string());
    }
    // Every schema object's SQL, in a fixed order.
    static std::string schema_of(const fs::path& p) {
        // SQLite stores NULL as the SQL of its automatic indexes, and joining NULL to text would
        // turn the whole line into NULL, hence the coalesce. The ordering lets two snapshots be
        // compared as plain strings.
        auto db = raw(p);
        auto q = db.prepare(
            "SELECT type || ' ' || name || ': ' || coalesce(sql, '') FROM sqlite_master "
            "ORDER BY type, name");
        std::string out;
        while (q.step())
            out += q.text(0) + "\n";
        return out;
    }
    // A table name cannot be bound as a parameter, so it is joined into the SQL; callers pass
    // literals. The result can be dereferenced because count(*) returns a row even for an empty
    // table.
    static int64_t count(const fs::path& p, const std::string& table) {
        auto db = raw(p);
        return *db.query_integer("SELECT count(*) FROM " + table);
    }

    std::string home;
    fs::path root;
};

// No scope is activated first, so init_db works on the anonymous folder.
TEST_F(WorkspaceDbTest, FreshSchemaIsCompleteAndInitIsIdempotent) {
    user_workspace.init_db();
    const fs::path db_file = root / "anonymous" / "kestrova.db";
    ASSERT_TRUE(fs::exists(db_file));
    auto db = raw(db_file);
    // WAL mode is recorded in the database file itself, which is why a separate connection can see
    // that init_db turned it on.
    EXPECT_EQ(db.query_text("PRAGMA journal_mode"), "wal");

    std::vector<std::string> tables;
    auto q = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (q.step())
        tables.push_back(q.text(0));
    // The sorted list is compared as a whole, so an extra table fails the test just as a missing
    // one does. A new table has to be added here in name order.
    EXPECT_EQ(tables, (std::vector<std::string>{
                          "bank_accounts", "entities", "file_layout_links", "layout_confirmations",
                          "layout_mappings", "layout_usage", "parser_profiles",
                          "rejected_documents", "statements", "transactions"}));
    EXPECT_EQ(db.query_integer("SELECT count(*) FROM pragma_table_info('layout_mappings')"), 61);
    // cid counts from zero, so this fixes the 57th column and with it the column order, which a
    // bare count would not notice.
    EXPECT_EQ(db.query_text("SELECT name FROM pragma_table_info('layout_mappings') WHERE cid = 56"),
              "v_offset");
    EXPECT_EQ(db.query_integer("SELECT count(*) FROM pragma_table_info('parser_profiles') "
                               "WHERE name IN ('file_hash', 'layout_fingerprint')"),
              2);
    auto idx =
        db.query_text("SELECT sql FROM sqlite_master WHERE name = 'idx_statements_file_hash'");
    // Stops the test if the index is absent, since the next line dereferences the result. The
    // WHERE clause makes the index partial: statements without a hash stay out of it.
    ASSERT_TRUE(idx);
    EXPECT_TRUE(idx->ends_with("WHERE file_hash IS NOT NULL")) << *idx;
    for (const char* name :
         {"idx_bank_anchor", "idx_iban_normalized", "idx_layout_fuzzy", "idx_layout_geometry",
          "idx_layout_dim", "idx_layout_sync", "idx_usage_fingerprint"})
        EXPECT_TRUE(db.query_integer("SELECT 1 FROM sqlite_master WHERE name = ?", name)) << name;

    // Cascades where the case data hangs together; none from the layout side tables.
    struct Fk {
        const char* table;
        const char* parent;
        const char* on_delete;
    };
    // A missing foreign key gives no row and fails at step(). With CASCADE, deleting an entity
    // takes its accounts, their statements and those statements' transactions along. NO ACTION on
    // the layout tables means that, with enforcement on, a mapping cannot be deleted while they
    // still refer to it.
    for (const Fk& fk :
         {Fk{"bank_accounts", "entities", "CASCADE"}, Fk{"statements", "bank_accounts", "CASCADE"},
          Fk{"transactions", "statements", "CASCADE"},
          Fk{"rejected_documents", "bank_accounts", "CASCADE"},
          Fk{"layout_confirmations", "layout_mappings", "NO ACTION"},
          Fk{"layout_usage", "layout_mappings", "NO ACTION"}}) {
        auto s = db.prepare("SELECT \"table\", on_delete FROM pragma_foreign_key_list(?)");
        s.bind_all(fk.table);
        ASSERT_TRUE(s.step()) << fk.table;
        EXPECT_EQ(s.text(0), fk.parent) << fk.table;
        EXPECT_EQ(s.text(1), fk.on_delete) << fk.table;
    }
    db = sqlite::Database();

    // init_db runs again on the finished database, and the SQL text of its objects must come out
    // identical, so a second run may not add, drop or rewrite any of them.
    const std::string first = schema_of(db_file);
    user_workspace.init_db();
    EXPECT_EQ(schema_of(db_file), first);
}

// SQLite keeps foreign key enforcement per connection and not in the file, so connect() has to
// switch it on for the connection it hands out. The insert names an entity that does not exist,
// which would be accepted silently without it.
TEST_F(WorkspaceDbTest, ConnectionsEnforceForeignKeys) {
    user_workspace.init_db();
    auto c = user_workspace.connect();
    EXPECT_EQ(c->query_integer("PRAGMA foreign_keys"), 1);
    EXPECT_THROW(c->run("INSERT INTO bank_accounts (id, entity_id, bank_name, account_number, "
                        "account_type) VALUES ('a', 'nope', 'b', 'n', 'personal')"),
                 sqlite::Error);
}

TEST_F(WorkspaceDbTest, MigratesAnOlderDatabaseOnceAndLeavesLineJsonAlone) {
    const fs::path db_file = root / "anonymous" / "kestrova.db";
    {
        // The connection lives in this block so that it is gone before init_db opens the same
        // file.
        auto db = raw(db_file);
        db.exec("PRAGMA foreign_keys = OFF");  // the orphan account below predates enforcement
        // layout_mappings has 53 columns here and must end with 61. The profile table lacks
        // file_hash and layout_fingerprint, the accounts lack account_holder, and some tables are
        // absent altogether. Account a2 refers to an entity that was never inserted, so the
        // migration also has to cope with an orphan. The one transaction holds the old subcategory
        // twice, in its column and inside json_data, so that the two can be told apart afterwards.
        db.exec(R"(
            CREATE TABLE parser_profiles (id TEXT PRIMARY KEY, bank_anchor TEXT,
                iban_normalized TEXT, bic_normalized TEXT, bank_name TEXT, rules_json TEXT,
                sync_meta TEXT, is_community INTEGER DEFAULT 0,
                created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
                updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
            CREATE TABLE layout_mappings (fingerprint_id TEXT PRIMARY KEY,
                bank_code TEXT NOT NULL, bank_name TEXT NOT NULL, country TEXT NOT NULL,
                language TEXT NOT NULL, tier TEXT NOT NULL, header_region TEXT NOT NULL,
                field_bank_name TEXT NOT NULL, field_account_holder TEXT NOT NULL,
                field_iban TEXT, field_bic TEXT, field_account_number TEXT,
                field_sort_code TEXT, field_statement_date TEXT NOT NULL,
                field_period_start TEXT, field_opening_balance TEXT NOT NULL,
                field_closing_balance TEXT NOT NULL, field_total_debit TEXT,
                field_total_credit TEXT, label_opening_balance TEXT NOT NULL,
                label_closing_balance TEXT NOT NULL, label_debit TEXT NOT NULL,
                label_credit TEXT NOT NULL, label_date TEXT NOT NULL,
                label_description TEXT NOT NULL, label_balance TEXT NOT NULL,
                body_region TEXT NOT NULL, header_row TEXT NOT NULL,
                first_data_row_y REAL NOT NULL, row_height_avg REAL NOT NULL,
                row_height_tolerance REAL NOT NULL DEFAULT 0.002, "columns" TEXT NOT NULL,
                has_footer INTEGER NOT NULL DEFAULT 0, footer_region TEXT,
                is_multi_segment INTEGER NOT NULL DEFAULT 0, segment_anchor_text TEXT,
                segments_per_page INTEGER NOT NULL DEFAULT 1, segment_split_axis TEXT,
                date_format TEXT NOT NULL, year_inference INTEGER NOT NULL DEFAULT 0,
                thousands_separator TEXT NOT NULL DEFAULT '.',
                decimal_separator TEXT NOT NULL DEFAULT ',',
                negative_indicator TEXT NOT NULL DEFAULT 'debit_column',
                currency TEXT NOT NULL DEFAULT 'EUR', source TEXT NOT NULL,
                confirmed_by_users INTEGER NOT NULL DEFAULT 1,
                avg_parse_confidence REAL NOT NULL DEFAULT 0.0,
                last_confirmed_at TEXT NOT NULL, created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL, app_version TEXT NOT NULL,
                synced_to_firestore INTEGER NOT NULL DEFAULT 0, synced_at TEXT);
            CREATE TABLE entities (id TEXT PRIMARY KEY, holder_name TEXT NOT NULL,
                created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
            CREATE TABLE bank_accounts (id TEXT PRIMARY KEY, entity_id TEXT NOT NULL,
                bank_name TEXT NOT NULL, account_number TEXT NOT NULL,
                account_type TEXT NOT NULL,
                FOREIGN KEY (entity_id) REFERENCES entities(id) ON DELETE CASCADE);
            CREATE TABLE statements (id TEXT PRIMARY KEY, account_id TEXT NOT NULL,
                period_start TEXT, period_end TEXT, file_hash TEXT, metadata_json TEXT,
                FOREIGN KEY (account_id) REFERENCES bank_accounts(id) ON DELETE CASCADE);
            CREATE TABLE transactions (id TEXT PRIMARY KEY, statement_id TEXT NOT NULL,
                date TEXT NOT NULL, amount TEXT NOT NULL, description TEXT, category TEXT,
                subcategory TEXT, json_data TEXT NOT NULL,
                FOREIGN KEY (statement_id) REFERENCES statements(id) ON DELETE CASCADE);
            INSERT INTO parser_profiles (id) VALUES ('p1');
            INSERT INTO layout_mappings (fingerprint_id, bank_code, bank_name, country,
                language, tier, header_region, field_bank_name, field_account_holder,
                field_statement_date, field_opening_balance, field_closing_balance,
                label_opening_balance, label_closing_balance, label_debit, label_credit,
                label_date, label_description, label_balance, body_region, header_row,
                first_data_row_y, row_height_avg, "columns", date_format, source,
                last_confirmed_at, created_at, updated_at, app_version)
            VALUES ('f1', 'INGB', 'ING', 'NL', 'nl', 'T1', 'b', 'b', 'b', 'b', 'b', 'b', 'o',
                'c', 'd', 'c', 'd', 'o', 'b', 'b', 'b', 0.2, 0.01, '[]', 'DD-MM-YYYY',
                'user_mapped', '2024-01-01', '2024-01-01', '2024-01-01', 'v');
            INSERT INTO entities (id, holder_name) VALUES ('c1', 'Case One');
            INSERT INTO bank_accounts VALUES ('a1', 'c1', 'ING', 'NL01', 'personal');
            INSERT INTO bank_accounts VALUES ('a2', 'gone', 'ING', 'NL02', 'personal');
            INSERT INTO statements (id, account_id) VALUES ('s1', 'a1');
            INSERT INTO transactions VALUES ('t1', 's1', '2024-01-03', '1.00', 'x', 'Shopping',
                'Retailer', '{"subcategory": "Retailer"}');
        )");
    }
    user_workspace.init_db();
    auto db = raw(db_file);
    // The column is added empty: the case's name is filled in for no account.
    EXPECT_EQ(db.query_text("SELECT account_holder FROM bank_accounts WHERE id = 'a1'"), "");
    EXPECT_EQ(db.query_text("SELECT account_holder FROM bank_accounts WHERE id = 'a2'"), "");
    // The column is renamed from "Retailer" to "Retail" while the stored JSON keeps the old word.
    // Code that reads both after a migration has to expect them to differ.
    EXPECT_EQ(db.query_text("SELECT subcategory || '|' || json_extract(json_data, "
                            "'$.subcategory') FROM transactions"),
              "Retail|Retailer");
    // The existing row takes the defaults of the added columns. The empty last part shows that
    // account_holder is an empty string and not NULL, since one NULL would make the whole joined
    // value NULL.
    EXPECT_EQ(db.query_text("SELECT v_offset || '|' || page_width_pt || '|' || account_holder "
                            "FROM layout_mappings"),
              "0.0|595|");
    // The same count as in a freshly created database, so old and new files end up with equally
    // wide tables.
    EXPECT_EQ(db.query_integer("SELECT count(*) FROM pragma_table_info('layout_mappings')"), 61);
    EXPECT_EQ(db.query_integer("SELECT count(*) FROM pragma_table_info('parser_profiles') "
                               "WHERE name IN ('file_hash', 'layout_fingerprint')"),
              2);
    EXPECT_TRUE(db.query_integer(
        "SELECT 1 FROM sqlite_master WHERE name IN ('rejected_documents', 'layout_usage')"));
    db = sqlite::Database();

    // Start-up runs the migration code against files that were already migrated, so a repeat must
    // leave the schema alone. The transaction count shows that the row also survived both runs.
    const std::string migrated = schema_of(db_file);
    user_workspace.init_db();
    EXPECT_EQ(schema_of(db_file), migrated);
    EXPECT_EQ(count(db_file, "transactions"), 1);
}

// A plain file occupies the path where the scope's folder should be. init_db must pass that
// failure on to its caller instead of returning as if a database were ready.
TEST_F(WorkspaceDbTest, StartUpFailsWhenTheScopeFolderIsAFile) {
    fs::create_directories(root);
    { std::ofstream(root / "anonymous") << "not a folder"; }
    EXPECT_THROW(user_workspace.init_db(), std::exception);
}

// The result becomes a folder name under the root. Slashes and dots are dropped, so "ab/../c d"
// turns into the single name "abcd" and cannot lead to another folder. When nothing is left, as
// with "///" or "..", the name falls back to the anonymous scope, just as it does for a missing or
// empty input.
TEST(ScopeNameTest, SanitiserKeepsLettersDigitsDashAndUnderscore) {
    struct Case {
        std::optional<std::string> in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "anonymous"},
        {"", "anonymous"},
        {"///", "anonymous"},
        {"ab/../c d", "abcd"},
        {"user_1-A", "user_1-A"},
        {"Ünïcode9", "Ünïcode9"},
        {"..", "anonymous"},
        {"x\xff\xfey", "xy"},            // invalid UTF-8 bytes are dropped
        {"e\xcc\x81", "e"},              // a combining mark is neither letter nor number
        {"\xd9\xa3\xe2\x85\xa2", "٣Ⅲ"},  // Arabic-Indic three and the Roman numeral three
        {"a\tb\nc;rm -rf", "abcrm-rf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_scope(c.in), c.out) << c.in.value_or("(none)");
}

// The first line that is not blank is taken and trimmed, then cut at the earliest marker, and
// whatever follows the marker goes too: "Bar S.A. Lisboa" becomes "Bar". Case and repeated spaces
// inside a marker do not matter. A company suffix has to end at a word end, so "Ltdx" stays whole,
// but it may begin inside a word, which is how "ZINC" is reduced to "Z".
TEST(NameCleanTest, FirstLineCutBeforeCareOfAndCompanyMarkers) {
    struct Case {
        const char* in;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"  \n \n", ""},
        {"DAVA ZAZAD\nMAIN STREET 1", "DAVA ZAZAD"},
        {"\n  DAVA ZAZAD  \r\nX", "DAVA ZAZAD"},
        {"DAVA ZAZAD c/o ACME", "DAVA ZAZAD"},
        {"DAVA ZAZAD C/O ACME", "DAVA ZAZAD"},
        {"ACME Ltd.", "ACME"},
        {"ZINC TRADING", "Z"},  // the suffix need not start a word
        {"50% SHARE", "50"},
        {"Jan Care  of Piet", "Jan"},
        {"Foo N.V.", "Foo"},
        {"Bar S.A. Lisboa", "Bar"},
        {"ACME PLC", "ACME"},
        {"Ltdx Holdings", "Ltdx Holdings"},  // not at a word end: kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(surgical_name_clean(c.in), c.out) << c.in;
}

TEST(LayoutBoxTest, StoredAsFourKeysInOrder) {
    // The keys are given out of order on purpose: the stored text has a fixed order whatever the
    // caller used, so equal boxes give equal text. The integer 0 stays 0 and is not written as
    // 0.0.
    Json box = {{"y_end", 0.5}, {"x_start", 0.1}, {"x_end", 0.9}, {"y_start", 0}};
    auto text = box_to_text(box);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"x_start": 0.1, "y_start": 0, "x_end": 0.9, "y_end": 0.5})");
    EXPECT_EQ(box_from_text(text),
              (Json{{"x_start", 0.1}, {"y_start", 0}, {"x_end", 0.9}, {"y_end", 0.5}}));
    // Null and absent text stand for each other in both directions, and empty text also reads back
    // as null. A box with missing keys throws instead of being stored in part.
    EXPECT_EQ(box_to_text(nullptr), std::nullopt);
    EXPECT_TRUE(box_from_text(std::nullopt).is_null());
    EXPECT_TRUE(box_from_text(std::string()).is_null());
    EXPECT_THROW(box_to_text(Json{{"x_start", 1}}), std::runtime_error);
}

// ---- scope switch and claim ----

void add_case(const fs::path& db_file, const std::string& id) {
    // Uses its own connection, which ends with the function, and stores the id as the holder name
    // too because the tests look at ids and row counts.
    auto db = sqlite::Database::open(db_file.string());
    db.run("INSERT INTO entities (id, holder_name) VALUES (?, ?)", id, id);
}

// Committed rows can sit in the write-ahead log while the main file lacks them, so moving the main
// file alone would lose data. The test arranges that state with a second process and then checks
// that the claim carries both cases over.
TEST_F(WorkspaceDbTest, FirstSwitchClaimsAnonymousDataIncludingWhatIsOnlyInTheLog) {
    user_workspace.init_db();
    const fs::path anon = root / "anonymous" / "kestrova.db";
    add_case(anon, "c1");

    // A second process commits a case into the log and keeps its connection open.
    int ready[2], release[2];
    // The two pipes replace sleeping: through ready the child reports that its row is committed,
    // and through release the parent tells it to exit once the claim is done.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child opens its own connection after the fork, because a SQLite connection must not be
    // carried across one. It uses the C interface directly and leaves through _exit, so no
    // destructors or test framework code run in it. Its wait on release keeps the connection open
    // during the claim.
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(anon.c_str(), &db);
        // Turns automatic checkpoints off for this connection, so the inserted row stays in the
        // log and is not copied into the main file by the commit.
        sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
        int rc = sqlite3_exec(db, "INSERT INTO entities (id, holder_name) VALUES ('c-wal', 'W')",
                              nullptr, nullptr, nullptr);
        char b = rc == SQLITE_OK ? 'y' : 'n';
        (void)!::write(ready[1], &b, 1);
        (void)!::read(release[0], &b, 1);
        ::_exit(0);  // no close: nothing checkpoints on the way out
    }
    char b = 0;
    // Blocks until the child has written its row. Switching earlier would race with the insert,
    // and 'n' would mean that the insert failed and there is nothing to test.
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ASSERT_EQ(b, 'y');
    // Confirms the starting condition: without a log that holds data, the rest would pass even if
    // the claim ignored the log.
    ASSERT_GT(fs::file_size(fs::path(anon.string() + "-wal")), 0u);

    // Runs while the child is still connected. The anonymous data has to be folded into the main
    // file and moved to the new scope before this returns.
    EXPECT_EQ(user_workspace.activate("u1"), "u1");
    EXPECT_EQ(user_workspace.current(), "u1");
    (void)!::write(release[1], &b, 1);
    int status = 0;
    ::waitpid(child, &status, 0);

    const fs::path mine = root / "u1" / "kestrova.db";
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(anon));
    EXPECT_FALSE(fs::exists(anon.string() + "-wal"));
    {
        // Even read without its log, the moved file holds both cases.
        fs::path copy = root / "copy.db";
        // Copies the main file under another name, leaving any log behind. Finding both c1 and
        // c-wal in the copy shows that the log was merged, not just moved alongside.
        fs::copy_file(mine, copy);
        EXPECT_EQ(count(copy, "entities"), 2);
    }
    {
        auto c = user_workspace.connect();
        EXPECT_EQ(c->query_integer("SELECT count(*) FROM entities"), 2);
    }
    // The anonymous database was moved away, so going back creates a new, empty one.
    EXPECT_EQ(user_workspace.activate("anonymous"), "anonymous");
    EXPECT_EQ(count(anon, "entities"), 0);
    // The claim happens once: the user's database exists now.
    add_case(anon, "c3");
    // u1 now has a database, so c3 is not claimed: u1 stays at the two cases it took over and the
    // anonymous scope keeps its one.
    user_workspace.activate("u1");
    EXPECT_EQ(count(mine, "entities"), 2);
    EXPECT_EQ(count(anon, "entities"), 1);
}

TEST_F(WorkspaceDbTest, EmptyAnonymousWorkspaceStaysAndLegacyDatabaseComesFirst) {
    user_workspace.init_db();
    const fs::path anon = root / "anonymous" / "kestrova.db";
    // An anonymous database without cases is not worth claiming, so it stays in place and u2
    // starts with an empty one of its own.
    user_workspace.activate("u2");
    EXPECT_TRUE(fs::exists(anon));
    EXPECT_EQ(count(root / "u2" / "kestrova.db", "entities"), 0);

    user_workspace.activate(std::nullopt);
    add_case(anon, "anon-case");
    {
        // Plants a database directly under the root, where it lay before scopes had folders of
        // their own. It has nothing but the entities table, and the block ends its connection
        // before the switch moves the file.
        auto legacy = raw(root / "kestrova.db");
        legacy.exec(
            "CREATE TABLE entities (id TEXT PRIMARY KEY, holder_name TEXT NOT NULL, "
            "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
        legacy.run("INSERT INTO entities (id, holder_name) VALUES ('legacy-case', 'L')");
    }
    // Two sources are available now, and the one in the root is taken. The anonymous case is
    // neither merged in nor moved, as the single id and the final count show.
    user_workspace.activate("u3");
    EXPECT_FALSE(fs::exists(root / "kestrova.db"));
    auto c = user_workspace.connect();
    EXPECT_EQ(c->query_text("SELECT group_concat(id) FROM entities"), "legacy-case");
    c.close();
    EXPECT_EQ(count(anon, "entities"), 1);
}

TEST_F(WorkspaceDbTest, PostingTheCurrentScopeAgainTouchesNothing) {
    user_workspace.activate("u4");
    const fs::path mine = root / "u4" / "kestrova.db";
    // The dropped table serves as a probe: it comes back if the schema code runs and stays missing
    // if it does not.
    raw(mine).exec("DROP TABLE rejected_documents");
    // Activating the scope that is already current must be a no-op, so the table is still missing
    // afterwards. Leaving for another scope and returning is a real switch, which runs the schema
    // set-up again and restores it.
    user_workspace.activate("u4");
    EXPECT_FALSE(
        raw(mine).query_integer("SELECT 1 FROM sqlite_master WHERE name = 'rejected_documents'"));
    user_workspace.activate("anonymous");
    user_workspace.activate("u4");
    EXPECT_TRUE(
        raw(mine).query_integer("SELECT 1 FROM sqlite_master WHERE name = 'rejected_documents'"));
}

}  // namespace
