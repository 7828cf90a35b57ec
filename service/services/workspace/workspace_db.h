#pragma once
// The workspace database of the current scope: one SQLite file per scope under the data root
// (~/.kestrova/<scope>/kestrova.db), its schema and migrations, the scope switch with the
// one-time claim of an unclaimed workspace, and two small helpers used by ingestion.
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/sqlite.h"

namespace kestrova::workspace {

inline constexpr const char* kAnonymousScope = "anonymous";

// Keeps Unicode letters, Unicode numeric characters, "-" and "_"; nothing left (or no request)
// gives "anonymous". "ab/../c d" -> "abcd".
// Longer than any account id we are given (28 characters today), short enough for a folder name.
inline constexpr size_t kMaxScopeLength = 128;

std::string sanitize_scope(const std::optional<std::string>& requested);

// <data root>/<scope>/kestrova.db
std::filesystem::path db_path_for_scope(const std::string& scope);

// An open connection to the current scope's database (busy time-out 20 s, foreign keys on).
// While any connection is open a scope switch waits, so a database is never moved under an
// operation that is using it.
class Connection {
  public:
    Connection(sqlite::Database db, std::shared_lock<std::shared_mutex> gate);
    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) = delete;

    sqlite::Database& db() { return db_; }
    sqlite::Database* operator->() { return &db_; }
    // Closes now and reports a failure.
    void close();

  private:
    // Declared first so that it is released last, after the database is closed.
    std::shared_lock<std::shared_mutex> gate_;
    sqlite::Database db_;
};

// The workspace of this process: which scope's database the stores open, and the gate that
// keeps a scope switch from moving a database an operation is using. One per process, built
// in main.cpp and handed to whoever opens the database; it starts on the anonymous scope.
class Workspace {
  public:
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    std::string current() const;
    // <data root>/<current scope>/kestrova.db
    std::filesystem::path db_path() const;
    // A new connection to the current scope's database; creates the scope folder when missing.
    Connection connect();

    // Creates or migrates the schema of the current scope's database; idempotent. Throws on
    // any failure other than the ones it is meant to skip.
    void init_db();
    // Journal mode WAL and synchronous NORMAL; a failure is logged and ignored.
    void enable_wal();

    // Switches the workspace: sanitises, and when the scope changes claims an unclaimed
    // workspace for a signed-in user and initialises the new scope's schema. Returns the scope
    // applied. Throws std::invalid_argument for a scope id longer than kMaxScopeLength (after
    // sanitising).
    std::string activate(const std::optional<std::string>& requested);

  private:
    mutable std::recursive_mutex scope_lock_;
    std::string scope_ = kAnonymousScope;
    // Operations hold this shared while their connection is open; a claim holds it
    // exclusively while it checkpoints, closes and moves database files.
    std::shared_mutex gate_;
};

// Layout boxes as stored in the layout tables: {"x_start", "y_start", "x_end", "y_end"}.
// Writing: an object holding those four numbers -> its JSON text; null -> no text.
std::optional<std::string> box_to_text(const Json& box);
// Reading: JSON text of a box -> the object with the four keys in order; null or empty text
// -> null.
Json box_from_text(const std::optional<std::string>& text);

// Cleans an account-holder name taken from a statement header: first non-empty line, cut
// before care-of markers and company suffixes.
std::string surgical_name_clean(std::string_view text);

}  // namespace kestrova::workspace
