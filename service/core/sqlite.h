#pragma once
// A small RAII layer over SQLite: a connection, prepared statements with bound parameters
// (never SQL built from outside text), rows readable by column name or position, and a
// transaction guard that rolls back unless committed.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrova::sqlite {

// An SQLite failure; what() is SQLite's own message ("FOREIGN KEY constraint failed").
class Error : public std::runtime_error {
  public:
    Error(int code, const std::string& message);
    int code() const { return code_ & 0xff; }  // primary result code (SQLITE_BUSY, ...)
    int extended_code() const { return code_; }

  private:
    int code_;
};

struct OpenOptions {
    bool create = true;      // create the file when missing
    bool read_only = false;  // open without write access
    int busy_timeout_ms = 20000;
    bool foreign_keys = true;
};

class Database;

class Statement {
  public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQL's "?".
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Statement& bind(int index, const char* value) {
        return value ? bind(index, std::string_view(value)) : bind(index, nullptr);
    }
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }
    // Binds every argument in order, from parameter 1.
    template <class... Args>
    Statement& bind_all(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row: true when a row is available, false when the statement is done.
    bool step();
    // Runs the statement to its end; returns the number of rows it changed.
    int64_t run();
    // Ready to run again with new parameters.
    void reset();

    int column_count() const;
    // Index of a result column by name; throws when the statement has no such column.
    int column_index(std::string_view name) const;
    std::string column_name(int index) const;

    bool is_null(int index) const;
    std::string text(int index) const;  // empty for NULL
    std::optional<std::string> optional_text(int index) const;
    // The column's text without a copy, valid until the next step or reset; empty for NULL.
    std::string_view text_view(int index) const;
    int64_t integer(int index) const;
    double real(int index) const;

    bool is_null(std::string_view name) const { return is_null(column_index(name)); }
    std::string text(std::string_view name) const { return text(column_index(name)); }
    std::optional<std::string> optional_text(std::string_view name) const {
        return optional_text(column_index(name));
    }
    int64_t integer(std::string_view name) const { return integer(column_index(name)); }
    double real(std::string_view name) const { return real(column_index(name)); }

  private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    void check_bind(int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
  public:
    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    static Database open(const std::string& path, const OpenOptions& options = {});

    bool is_open() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }
    // Closes now and reports a failure (the destructor closes quietly).
    void close();

    // Runs SQL text of one or more statements that take no parameters (schema, pragmas).
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql);
    // Prepares, binds and runs one statement; returns the number of rows it changed.
    template <class... Args>
    int64_t run(std::string_view sql, const Args&... args) {
        Statement s = prepare(sql);
        s.bind_all(args...);
        return s.run();
    }
    // The first column of the first row, or nullopt when there is no row or it is NULL.
    template <class... Args>
    std::optional<std::string> query_text(std::string_view sql, const Args&... args) {
        Statement s = prepare(sql);
        s.bind_all(args...);
        if (!s.step()) return std::nullopt;
        return s.optional_text(0);
    }
    template <class... Args>
    std::optional<int64_t> query_integer(std::string_view sql, const Args&... args) {
        Statement s = prepare(sql);
        s.bind_all(args...);
        if (!s.step() || s.is_null(0)) return std::nullopt;
        return s.integer(0);
    }

    int64_t changes() const;
    int64_t last_insert_rowid() const;
    bool in_transaction() const;
    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

// BEGIN on construction; ROLLBACK on destruction unless commit() ran. Immediate mode takes
// the write lock at once, so a writer waits on the busy time-out instead of failing later
// when it upgrades a read.
class Transaction {
  public:
    enum class Mode { Deferred, Immediate, Exclusive };
    explicit Transaction(Database& db, Mode mode = Mode::Immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();
    bool active() const { return active_; }

  private:
    Database& db_;
    bool active_ = false;
};

}  // namespace kestrova::sqlite
