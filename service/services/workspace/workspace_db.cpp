/*
 * Gives each scope its own SQLite file in a folder under the data root, creates and migrates its
 * tables, and switches between scopes. Two locks work together: the gate is shared by every open
 * connection and held exclusively by a switch, while the scope lock guards only the scope's name.
 * Where both are needed the gate is taken first. A switch may first move an existing database into
 * the new scope, then sets up the schema, and changes the name last. The rest converts layout
 * boxes to and from stored text and cuts account names down.
 */
#include "services/workspace/workspace_db.h"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "core/regex.h"
#include "core/text.h"

namespace kestrova::workspace {
namespace {

namespace fs = std::filesystem;

const Logger& logger() {
    static const Logger l("workspace.db");
    return l;
}

// The busy timeout is how long SQLite waits for another connection's lock before it reports an
// error, here 20 seconds unless the caller says otherwise. The parent folder is made first,
// because SQLite creates a missing file but not a missing folder.
sqlite::Database open_file(const fs::path& path, int busy_ms = 20000) {
    make_private_dirs(path.parent_path());
    sqlite::OpenOptions o;
    o.busy_timeout_ms = busy_ms;
    return sqlite::Database::open(path.string(), o);
}

// ---- schema ----

constexpr const char* kParserProfiles = R"(CREATE TABLE IF NOT EXISTS parser_profiles (
    id TEXT PRIMARY KEY,
    bank_anchor TEXT,
    iban_normalized TEXT,
    bic_normalized TEXT,
    bank_name TEXT,
    rules_json TEXT,
    sync_meta TEXT,
    is_community INTEGER DEFAULT 0,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))";

constexpr const char* kLayoutMappings = R"(CREATE TABLE IF NOT EXISTS layout_mappings (
    fingerprint_id TEXT PRIMARY KEY,
    bank_code TEXT NOT NULL,
    bank_name TEXT NOT NULL,
    country TEXT NOT NULL,
    language TEXT NOT NULL,
    tier TEXT NOT NULL,
    header_region TEXT NOT NULL,
    field_bank_name TEXT NOT NULL,
    field_account_holder TEXT NOT NULL,
    field_iban TEXT,
    field_bic TEXT,
    field_account_number TEXT,
    field_sort_code TEXT,
    field_statement_date TEXT NOT NULL,
    field_period_start TEXT,
    field_opening_balance TEXT NOT NULL,
    field_closing_balance TEXT NOT NULL,
    field_total_debit TEXT,
    field_total_credit TEXT,
    label_opening_balance TEXT NOT NULL,
    label_closing_balance TEXT NOT NULL,
    label_debit TEXT NOT NULL,
    label_credit TEXT NOT NULL,
    label_date TEXT NOT NULL,
    label_description TEXT NOT NULL,
    label_balance TEXT NOT NULL,
    body_region TEXT NOT NULL,
    header_row TEXT NOT NULL,
    first_data_row_y REAL NOT NULL,
    row_height_avg REAL NOT NULL,
    row_height_tolerance REAL NOT NULL DEFAULT 0.002,
    "columns" TEXT NOT NULL,
    has_footer INTEGER NOT NULL DEFAULT 0,
    footer_region TEXT,
    is_multi_segment INTEGER NOT NULL DEFAULT 0,
    segment_anchor_text TEXT,
    segments_per_page INTEGER NOT NULL DEFAULT 1,
    segment_split_axis TEXT,
    date_format TEXT NOT NULL,
    year_inference INTEGER NOT NULL DEFAULT 0,
    thousands_separator TEXT NOT NULL DEFAULT '.',
    decimal_separator TEXT NOT NULL DEFAULT ',',
    negative_indicator TEXT NOT NULL DEFAULT 'debit_column',
    currency TEXT NOT NULL DEFAULT 'EUR',
    source TEXT NOT NULL,
    confirmed_by_users INTEGER NOT NULL DEFAULT 1,
    avg_parse_confidence REAL NOT NULL DEFAULT 0.0,
    last_confirmed_at TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    app_version TEXT NOT NULL,
    synced_to_firestore INTEGER NOT NULL DEFAULT 0,
    synced_at TEXT,
    page_width_pt INTEGER NOT NULL DEFAULT 595,
    page_height_pt INTEGER NOT NULL DEFAULT 842,
    column_count INTEGER NOT NULL DEFAULT 0,
    v_offset REAL NOT NULL DEFAULT 0.0,
    account_holder TEXT DEFAULT '',
    account_number TEXT DEFAULT '',
    opening_balance TEXT DEFAULT '',
    closing_balance TEXT DEFAULT ''
))";

struct ColumnMigration {
    const char* table;
    const char* column;
    const char* definition;
};
// Columns that a table made earlier may lack. Those of layout_mappings also stand in its CREATE
// statement, so on a new file adding them hits an existing column and is skipped; file_hash and
// layout_fingerprint of parser_profiles come from this list alone. SQLite refuses to add a NOT
// NULL column without a non-null default, so a new entry of that kind needs one.
constexpr ColumnMigration kLayoutMigrations[] = {
    {"layout_mappings", "page_width_pt", "INTEGER NOT NULL DEFAULT 595"},
    {"layout_mappings", "page_height_pt", "INTEGER NOT NULL DEFAULT 842"},
    {"layout_mappings", "column_count", "INTEGER NOT NULL DEFAULT 0"},
    {"layout_mappings", "account_holder", "TEXT NOT NULL DEFAULT ''"},
    {"layout_mappings", "account_number", "TEXT NOT NULL DEFAULT ''"},
    {"layout_mappings", "opening_balance", "TEXT NOT NULL DEFAULT ''"},
    {"layout_mappings", "closing_balance", "TEXT NOT NULL DEFAULT ''"},
    {"layout_mappings", "v_offset", "REAL NOT NULL DEFAULT 0.0"},
    {"parser_profiles", "file_hash", "TEXT"},
    {"parser_profiles", "layout_fingerprint", "TEXT"},
};

constexpr const char* kLayoutSideTables = R"(
CREATE TABLE IF NOT EXISTS layout_confirmations (
    fingerprint_id TEXT NOT NULL,
    user_id TEXT NOT NULL,
    confirmed_at TEXT NOT NULL,
    PRIMARY KEY (fingerprint_id, user_id),
    FOREIGN KEY (fingerprint_id) REFERENCES layout_mappings(fingerprint_id)
);
CREATE TABLE IF NOT EXISTS file_layout_links (
    file_hash TEXT PRIMARY KEY,
    layout_fingerprint TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS layout_usage (
    fingerprint_id TEXT NOT NULL,
    used_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    user_id TEXT,
    FOREIGN KEY (fingerprint_id) REFERENCES layout_mappings(fingerprint_id)
);
)";

// Some of these name columns that an older table gets only from the migrations, such as
// page_width_pt in idx_layout_geometry, so they must run after those.
constexpr const char* kLayoutIndexes = R"(
CREATE INDEX IF NOT EXISTS idx_bank_anchor ON parser_profiles(bank_anchor);
CREATE INDEX IF NOT EXISTS idx_iban_normalized ON parser_profiles(iban_normalized);
CREATE INDEX IF NOT EXISTS idx_layout_fuzzy ON layout_mappings(bank_code, country, tier);
CREATE INDEX IF NOT EXISTS idx_layout_geometry
    ON layout_mappings(bank_code, country, page_width_pt, page_height_pt);
CREATE INDEX IF NOT EXISTS idx_layout_dim ON layout_mappings(page_width_pt, page_height_pt);
CREATE INDEX IF NOT EXISTS idx_layout_sync ON layout_mappings(synced_to_firestore, updated_at);
CREATE INDEX IF NOT EXISTS idx_usage_fingerprint ON layout_usage(fingerprint_id, used_at);
)";

constexpr const char* kCaseTables = R"(
CREATE TABLE IF NOT EXISTS entities (
    id TEXT PRIMARY KEY,
    holder_name TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS bank_accounts (
    id TEXT PRIMARY KEY,
    entity_id TEXT NOT NULL,
    bank_name TEXT NOT NULL,
    account_number TEXT NOT NULL,
    account_type TEXT NOT NULL,
    account_holder TEXT NOT NULL DEFAULT '',
    FOREIGN KEY (entity_id) REFERENCES entities(id) ON DELETE CASCADE
);
)";

// Deletion is declared to cascade from account to statement to transaction, which SQLite carries
// out only on a connection that has foreign keys switched on. The unique index on file_hash stops
// the same file from being stored as two statements, while any number of statements may have no
// hash.
constexpr const char* kStatementTables = R"(
CREATE TABLE IF NOT EXISTS statements (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL,
    period_start TEXT,
    period_end TEXT,
    file_hash TEXT,
    metadata_json TEXT,
    FOREIGN KEY (account_id) REFERENCES bank_accounts(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS transactions (
    id TEXT PRIMARY KEY,
    statement_id TEXT NOT NULL,
    date TEXT NOT NULL,
    amount TEXT NOT NULL,
    description TEXT,
    category TEXT,
    subcategory TEXT,
    json_data TEXT NOT NULL,
    FOREIGN KEY (statement_id) REFERENCES statements(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_transactions_statement ON transactions(statement_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_statements_file_hash
    ON statements(file_hash) WHERE file_hash IS NOT NULL;
CREATE TABLE IF NOT EXISTS rejected_documents (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL,
    file_name TEXT,
    error_code TEXT,
    authenticity_json TEXT,
    created_at TEXT,
    FOREIGN KEY (account_id) REFERENCES bank_accounts(id) ON DELETE CASCADE
);
)";

// ALTER TABLE ... ADD COLUMN; only "the column exists already" is ignored.
void add_column(sqlite::Database& db, const ColumnMigration& m) {
    try {
        db.exec(std::string("ALTER TABLE ") + m.table + " ADD COLUMN " + m.column + " " +
                m.definition);
    } catch (const sqlite::Error& e) {
        // SQLite has no "add column if not exists", so the start of its error message is what
        // tells a repeated migration from a real failure. Running the list at every set-up depends
        // on this test.
        if (std::string_view(e.what()).starts_with("duplicate column name")) return;
        throw;
    }
}

// On its own connection: the journal mode is a property of the file, synchronous NORMAL holds
// for this connection only.
void enable_wal_at(const fs::path& path) {
    try {
        sqlite::Database wal = open_file(path);
        auto mode = wal.query_text("PRAGMA journal_mode=WAL");
        if (!mode || *mode != "wal")
            throw std::runtime_error("journal mode is " + mode.value_or("unknown"));
        wal.exec("PRAGMA synchronous=NORMAL");
        wal.close();
        log_stderr("[sidecar] Database: WAL mode enabled.");
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] Warning: Could not enable WAL mode: ") + e.what());
    }
}

void init_db_unlocked(const fs::path& path) {
    // This comes before the transaction below, since SQLite cannot enter or leave WAL mode inside
    // one.
    enable_wal_at(path);

    sqlite::Database db = open_file(path);
    // One transaction: a migration that fails leaves the file as it was.
    sqlite::Transaction tx(db);
    db.exec(kParserProfiles);
    db.exec(kLayoutMappings);
    // Columns are added after the two base tables exist and before the indexes that use them.
    for (const auto& m : kLayoutMigrations)
        add_column(db, m);
    db.exec(kLayoutSideTables);
    db.exec(kLayoutIndexes);
    db.exec(kCaseTables);
    // An account without a holder keeps none: the case's name is not filled in for it.
    add_column(db, {"bank_accounts", "account_holder", "TEXT NOT NULL DEFAULT ''"});
    db.exec(kStatementTables);
    db.exec("PRAGMA foreign_keys = ON");
    try {
        // Repeating this at each set-up is harmless: once the rows are renamed, the WHERE clause
        // matches none.
        db.run("UPDATE transactions SET subcategory = 'Retail' WHERE subcategory = 'Retailer'");
    } catch (const sqlite::Error&) {
        // As above: the fix-up is skipped and initialisation goes on.
    }
    tx.commit();
    db.close();
}

// ---- claim ----

// A candidate holds real data: a non-empty file that opens and has at least one case.
bool holds_cases(const fs::path& db_file) {
    std::error_code ec;
    // A zero-byte file opens as a valid empty database, so the size is tested before SQLite is
    // asked.
    if (!fs::is_regular_file(db_file, ec) || fs::file_size(db_file, ec) == 0 || ec) return false;
    try {
        sqlite::OpenOptions o;
        // Without this, probing for a database could create one.
        o.create = false;
        o.busy_timeout_ms = 5000;
        auto db = sqlite::Database::open(db_file.string(), o);
        // The table is looked up first, so a database without entities gives a plain no and not an
        // SQL error.
        if (!db.query_integer(
                "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'entities'"))
            return false;
        return db.query_integer("SELECT 1 FROM entities LIMIT 1").has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// Folds the write-ahead log into the database file and closes it, so that what is moved is
// one complete file: nothing committed stays behind in a -wal that could later be replayed
// into another database.
void checkpoint_and_close(const fs::path& db_file) {
    sqlite::OpenOptions o;
    o.create = false;
    o.busy_timeout_ms = 5000;
    auto db = sqlite::Database::open(db_file.string(), o);
    auto s = db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (s.step() && s.integer(0) != 0)
        logger().warning("Workspace claim: checkpoint of " + db_file.string() +
                         " could not finish; its log moves with it");
    s = sqlite::Statement();
    db.close();
}

void move_if_exists(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::exists(from, ec)) return;
    fs::rename(from, to);
}

// Moves an existing database into the scope of `uid`, which keeps its own if it already has one.
// The file directly under the data root is tried before the anonymous scope's, and the first that
// holds cases is taken. Nothing is merged: with cases in both, the second stays where it is.
void claim_workspace(const std::string& uid) {
    const fs::path root = data_root();
    const fs::path target_db = root / uid / "kestrova.db";
    std::error_code ec;
    if (fs::exists(target_db, ec)) return;
    const fs::path candidates[] = {root / "kestrova.db", root / kAnonymousScope / "kestrova.db"};
    for (const auto& source : candidates) {
        if (!holds_cases(source)) continue;
        try {
            checkpoint_and_close(source);
            make_private_dirs(target_db.parent_path());
            // The database goes first and its side files follow under the matching names, because
            // SQLite finds them by adding -wal and -shm to the database's own name.
            fs::rename(source, target_db);
            move_if_exists(fs::path(source.string() + "-shm"),
                           fs::path(target_db.string() + "-shm"));
            move_if_exists(fs::path(source.string() + "-wal"),
                           fs::path(target_db.string() + "-wal"));
        } catch (const std::exception& e) {
            logger().error("Workspace claim from " + source.string() +
                           " failed (continuing with empty UID scope): " + e.what());
        }
        // Reached after a failed move too, so the second candidate is not tried in its place. The
        // error is only logged, and activate goes on to set up the scope's database.
        return;
    }
}

// ---- name clean-up ----

struct ClipPattern {
    const char* source;
    Regex regex;
};

// Each may follow blanks and, but for "%", ends at a word end; none needs a word start.
const std::vector<ClipPattern>& clip_patterns() {
    // The patterns are compiled once, at the first call; their order matters, because
    // surgical_name_clean applies them one after another.
    static const std::vector<ClipPattern> patterns = [] {
        std::vector<ClipPattern> out;
        for (const char* s :
             {R"(\s*c/o\b)", R"(\s*C/O\b)", R"(\s*%)", R"(\s*Care\s+Of\b)", R"(\s*PLC\b)",
              R"(\s*Ltd\b)", R"(\s*Corp\b)", R"(\s*Inc\b)", R"(\s*N\.V\b)", R"(\s*S\.A\b)"})
            out.push_back({s, Regex(s, Regex::kIgnoreCase)});
        return out;
    }();
    return patterns;
}

// Code points that end a line for a splitter that knows Unicode.
bool is_line_break(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1C || c == 0x1D ||
           c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

// Turns a requested id into a folder name. Characters other than letters, digits, "-" and "_" are
// dropped, not replaced, so "a/b" becomes "ab" and "../x" becomes "x"; two different ids can
// therefore end in the same scope. An id with nothing left, such as "///", gives the anonymous
// scope.
std::string sanitize_scope(const std::optional<std::string>& requested) {
    if (!requested || requested->empty()) return kAnonymousScope;
    std::u32string kept;
    for (char32_t ch : text::to_u32(*requested))
        if (ch == U'-' || ch == U'_' || text::is_alnum(ch)) kept.push_back(ch);
    return kept.empty() ? std::string(kAnonymousScope) : text::to_utf8(kept);
}

std::string Workspace::current() const {
    // Returns a copy made under the lock, because activate may assign the name at the same moment.
    std::lock_guard lock(scope_lock_);
    return scope_;
}

fs::path db_path_for_scope(const std::string& scope) {
    // The scope goes into the path as it is, so it must have been through sanitize_scope.
    return data_root() / scope / "kestrova.db";
}

fs::path Workspace::db_path() const {
    return db_path_for_scope(current());
}

// The connection keeps its share of the gate for as long as it is open, which holds off a scope
// switch until then.
Connection::Connection(sqlite::Database db, std::shared_lock<std::shared_mutex> gate)
    : gate_(std::move(gate)), db_(std::move(db)) {}

void Connection::close() {
    // The database closes before the gate opens, so a waiting switch does not move a file that is
    // still in use here. The ownership test matters on a second close, since unlocking a lock that
    // is not held throws.
    db_.close();
    if (gate_.owns_lock()) gate_.unlock();
}

Connection Workspace::connect() {
    // Taken before the path is worked out; otherwise a switch could fall between choosing the file
    // and opening it.
    std::shared_lock gate(gate_);
    return Connection(open_file(db_path()), std::move(gate));
}

void Workspace::enable_wal() {
    std::shared_lock gate(gate_);
    enable_wal_at(db_path());
}

void Workspace::init_db() {
    std::shared_lock gate(gate_);
    const std::string scope = current();
    init_db_unlocked(db_path_for_scope(scope));
}

// Switches to the requested scope and returns its cleaned name. It waits until every open
// Connection has given up its share of the gate, so a thread that still holds one must close it
// first or it waits for itself. A failure in the schema set-up throws before the name changes.
std::string Workspace::activate(const std::optional<std::string>& requested) {
    const std::string safe = sanitize_scope(requested);
    // A folder name holds at most 255 bytes, which a long id of non-Latin letters passes.
    if (text::code_point_count(safe) > kMaxScopeLength || safe.size() > 255) {
        throw std::invalid_argument("A scope id has at most " + std::to_string(kMaxScopeLength) +
                                    " characters");
    }
    // Held across the claim and the schema set-up: operations that start meanwhile wait and
    // then meet the new scope's database complete.
    std::unique_lock gate(gate_);
    {
        std::lock_guard lock(scope_lock_);
        // Asking for the scope already in use ends here, without a claim or a schema run.
        if (scope_ == safe) return safe;
    }
    // The new scope's database is made first; only once it stands does the switch happen, so
    // a scope that cannot be created leaves the current one working.
    if (safe != kAnonymousScope) claim_workspace(safe);
    init_db_unlocked(db_path_for_scope(safe));
    {
        // The gate alone is not enough for this assignment, because current reads the name under
        // the scope lock only.
        std::lock_guard lock(scope_lock_);
        scope_ = safe;
    }
    return safe;
}

// A null box gives no value, to be stored as NULL. Otherwise the four edges must be present and
// numeric, and any other key is left out of the text, so what is written here passes the same
// checks in box_from_text.
std::optional<std::string> box_to_text(const Json& box) {
    if (box.is_null()) return std::nullopt;
    if (!box.is_object()) throw std::runtime_error("a layout box must be an object");
    Json out = Json::object();
    for (const char* key : {"x_start", "y_start", "x_end", "y_end"}) {
        auto it = box.find(key);
        if (it == box.end() || !it->is_number())
            throw std::runtime_error(std::string("layout box lacks ") + key);
        out[key] = *it;
    }
    return dump_default(out);
}

// The way back from box_to_text: missing or empty text gives null. Text that is present but
// damaged throws, so a broken row is not mistaken for a layout without that box.
Json box_from_text(const std::optional<std::string>& text) {
    if (!text || text->empty()) return nullptr;
    auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_object())
        throw std::runtime_error("stored layout box is not a JSON object: " + *text);
    Json out = Json::object();
    for (const char* key : {"x_start", "y_start", "x_end", "y_end"}) {
        auto it = parsed->find(key);
        if (it == parsed->end() || !it->is_number())
            throw std::runtime_error(std::string("stored layout box lacks ") + key);
        out[key] = *it;
    }
    return out;
}

// Keeps the first non-blank line and cuts it at each pattern found. The patterns work in turn on
// what the one before left: "Alpha Ltd % Beta" is cut at "%" to "Alpha Ltd", then at "Ltd" to
// "Alpha". A line that begins with a pattern, such as "c/o Beta", comes out empty.
std::string surgical_name_clean(std::string_view input) {
    if (input.empty()) return {};
    std::string line;
    {
        const std::u32string cps = text::to_u32(input);
        size_t start = 0;
        // The index runs one past the last character, so the end of the text closes the final line
        // like a line break. A CR LF pair makes an empty piece between its two characters, which
        // is skipped like any blank line.
        for (size_t i = 0; i <= cps.size(); ++i) {
            if (i < cps.size() && !is_line_break(cps[i])) continue;
            line = text::strip(text::to_utf8(std::u32string_view(cps).substr(start, i - start)));
            if (!line.empty()) break;
            start = i + 1;
        }
    }
    if (line.empty()) return {};
    for (const auto& p : clip_patterns()) {
        auto m = p.regex.search(line);
        if (!m) continue;
        log_stderr(std::string("[sidecar] Debug: Surgical Heuristic Shield matched '") + p.source +
                   "'. Clipping.");
        line = text::strip(std::string_view(line).substr(0, m->start()));
    }
    return line;
}

}  // namespace kestrova::workspace
