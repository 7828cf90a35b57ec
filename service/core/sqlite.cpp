/*
 * Wraps SQLite connections, prepared statements and transactions in objects that free their
 * handles on destruction and throw Error when opening, preparing, binding, stepping or executing
 * fails. A Database opens the connection and prepares Statements, which borrow its handle for
 * error texts and change counts but own only their compiled statement. Values are bound first,
 * then step() moves from row to row while the column readers look at the current one; reset()
 * readies the statement for another round. A Transaction sends BEGIN, COMMIT and ROLLBACK through
 * its Database and rolls back on destruction if it is still open.
 */
#include "core/sqlite.h"

#include <sqlite3.h>

namespace kestrova::sqlite {
namespace {

[[noreturn]] void fail(sqlite3* db, int rc) {
    throw Error(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace

Error::Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

// ---- Statement ----

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

// Emptying the source leaves one owner, so the compiled statement is finalized once.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

void Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) fail(db_, rc);
}

Statement& Statement::bind(int index, std::nullptr_t) {
    check_bind(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, int64_t value) {
    check_bind(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check_bind(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

// Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so
// the caller's buffer may go away before step(). A view whose data() is null binds SQL NULL, not
// empty text.
Statement& Statement::bind(int index, std::string_view value) {
    check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8));
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The statement's own error code is the precise one (constraint, busy, ...).
    sqlite3_reset(stmt_);
    // rc was taken before the reset, which readies the statement for another try.
    fail(db_, rc);
}

int64_t Statement::run() {
    while (step()) {
    }
    // SQLite counts only INSERT, UPDATE and DELETE here; after another kind of statement this is
    // still the count of an earlier one.
    return sqlite3_changes64(db_);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset alone keeps the bound values; clearing them makes unbound parameters NULL in
    // the next round.
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

// Compares names exactly, case included; of duplicate names the leftmost column wins.
int Statement::column_index(std::string_view name) const {
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
        const char* c = sqlite3_column_name(stmt_, i);
        if (c && name == c) return i;
    }
    throw Error(SQLITE_RANGE, "no such result column: " + std::string(name));
}

std::string Statement::column_name(int index) const {
    const char* c = sqlite3_column_name(stmt_, index);
    return c ? c : "";
}

bool Statement::is_null(int index) const {
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

std::string Statement::text(int index) const {
    return std::string(text_view(index));
}

// The view points into SQLite's memory and ends with the next step, reset or finalize. The text is
// fetched before its length because fetching may convert the value and change its size. NULL gives
// an empty view.
std::string_view Statement::text_view(int index) const {
    const unsigned char* p = sqlite3_column_text(stmt_, index);
    if (!p) return {};
    return {reinterpret_cast<const char*>(p),
            static_cast<size_t>(sqlite3_column_bytes(stmt_, index))};
}

// Tells NULL from empty text, which text() returns alike.
std::optional<std::string> Statement::optional_text(int index) const {
    if (is_null(index)) return std::nullopt;
    return text(index);
}

int64_t Statement::integer(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

double Statement::real(int index) const {
    return sqlite3_column_double(stmt_, index);
}

// ---- Database ----

Database::~Database() {
    // With statements still alive, close_v2 defers the real close until the last is finalized.
    if (db_) sqlite3_close_v2(db_);
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        if (db_) sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

Database Database::open(const std::string& path, const OpenOptions& options) {
    int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (options.create && !options.read_only) flags |= SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails; owning it before rc is checked
    // lets the destructor close it on the throw.
    Database db;
    db.db_ = raw;
    db.path_ = path;
    if (rc != SQLITE_OK) {
        std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        throw Error(rc, message + ": " + path);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, options.busy_timeout_ms);
    if (options.foreign_keys) db.exec("PRAGMA foreign_keys = ON");
    return db;
}

// Unlike the destructor, this fails while statements are unfinalized, and the connection then
// stays open and usable.
void Database::close() {
    if (!db_) return;
    int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) fail(db_, rc);
    db_ = nullptr;
}

void Database::exec(std::string_view sql) {
    // sqlite3_exec needs a terminated string, which a view does not promise.
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string m = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw Error(sqlite3_extended_errcode(db_), m);
    }
}

Statement Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc);
    return Statement(db_, stmt);
}

int64_t Database::changes() const {
    return sqlite3_changes64(db_);
}

int64_t Database::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

bool Database::in_transaction() const {
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

// ---- Transaction ----

Transaction::Transaction(Database& db, Mode mode) : db_(db) {
    switch (mode) {
        case Mode::Deferred:
            db_.exec("BEGIN DEFERRED");
            break;
        case Mode::Immediate:
            db_.exec("BEGIN IMMEDIATE");
            break;
        case Mode::Exclusive:
            db_.exec("BEGIN EXCLUSIVE");
            break;
    }
    // Reached only if BEGIN succeeded.
    active_ = true;
}

Transaction::~Transaction() {
    // SQLite may have rolled back by itself after some errors, so its own state is asked too.
    // Exceptions are swallowed because one leaving a destructor would end the process.
    if (active_ && db_.is_open() && db_.in_transaction()) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // If COMMIT throws, for instance on a busy database, active_ stays true and the destructor
    // still rolls back.
    active_ = false;
}

void Transaction::rollback() {
    // Cleared first, so the destructor does not try again if ROLLBACK throws.
    active_ = false;
    if (db_.is_open() && db_.in_transaction()) db_.exec("ROLLBACK");
}

}  // namespace kestrova::sqlite
