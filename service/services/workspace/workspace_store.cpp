/*
 * Stores cases, bank accounts, statements, transaction lines and rejected documents in the current
 * scope's SQLite database, and turns them back into JSON. A save splits a statement and its lines
 * into columns for queries plus a JSON text; a read merges the two, the columns winning and
 * defaults filling gaps. Functions given a Workspace work on a connection opened for the call, and
 * writes that span several tables share one transaction. The case snapshot is built in two phases:
 * rows are read within one read transaction and lines written into one shared text, then the
 * connection is closed and the output is put together from that text.
 */
#include "services/workspace/workspace_store.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/account_number.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/digest.h"
#include "core/json_fast.h"
#include "core/log.h"
#include "core/sqlite.h"
#include "services/workspace/workspace_db.h"

namespace kestrova::workspace {
namespace {

using sqlite::Transaction;

// A JSON value as the text a column holds. Numbers keep their shortest exact form.
std::optional<std::string> text_of(const Json& v) {
    // JSON null becomes no value at all, so it is bound as SQL NULL and stays distinct from an
    // empty string.
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return v.dump();
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Finite floats go through Decimal so that the column holds plain decimal text: 0.1 is
        // stored as "0.1". NaN and infinity have no decimal form and bypass it.
        if (std::isfinite(d)) return Decimal::from_double(d).to_string();
        return v.dump();
    }
    // Booleans are stored capitalised, unlike the JSON spelling, so code that compares these
    // columns must expect "True" and "False".
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    return dump_compact(v);
}

// A missing key and a key holding null give the same result, no value. Callers such as line_ids
// rely on this to reject both with one check.
std::optional<std::string> member_text(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    return text_of(*it);
}

// A member that counts as given: present and not null, empty, zero or false.
const Json* given(const Json& obj, const char* key) {
    // Returns a pointer into `obj`, so the object has to outlive the use of the result. Because
    // zero and false count as not given, this suits members whose default may replace them;
    // rebuild_statement uses its own `stored` helper where false must survive.
    auto it = obj.find(key);
    if (it == obj.end() || !json_truthy(*it)) return nullptr;
    return &*it;
}

Json optional_json(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Absent text, malformed JSON and JSON that is no object all give an empty object. Damaged
// metadata therefore leads to default values in a snapshot instead of failing the whole read.
Json parse_object(const std::optional<std::string>& text) {
    if (!text) return Json::object();
    auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_object()) return Json::object();
    return std::move(*parsed);
}

}  // namespace

// The two entity members are null when the account or its case had no row at the time of the move;
// the account id is present because it comes from the statement's own row.
Json StatementMove::to_json() const {
    Json j = Json::object();
    j["previous_account_id"] = previous_account_id;
    j["previous_entity_id"] = optional_json(previous_entity_id);
    j["previous_entity_name"] = optional_json(previous_entity_name);
    return j;
}

void save_entity(Workspace& ws, const std::string& entity_id, const std::string& holder_name) {
    Connection c = ws.connect();
    // Updating on conflict keeps the existing row, so created_at and the rowid, which
    // list_entities and find_case sort by, are unaffected when a case is saved again. A REPLACE
    // would delete the row and insert a new one.
    c->run(
        "INSERT INTO entities (id, holder_name) VALUES (?, ?) "
        "ON CONFLICT(id) DO UPDATE SET holder_name = excluded.holder_name",
        entity_id, holder_name);
    c.close();
}

void save_bank_account(Workspace& ws, const BankAccountInput& a, const std::string& entity_id) {
    Connection c = ws.connect();
    // entity_id is written on insert but is not among the updated columns: an account that is
    // already stored stays with its case even when it is saved with another entity_id.
    c->run(
        "INSERT INTO bank_accounts "
        "(id, entity_id, bank_name, account_number, account_type, account_holder) "
        "VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET bank_name = excluded.bank_name, "
        "account_number = excluded.account_number, account_type = excluded.account_type, "
        "account_holder = excluded.account_holder",
        a.id, entity_id, a.bank_name, a.account_number, a.account_type, a.account_holder);
    c.close();
}

namespace {

Json statement_lines(const Json& statement) {
    // A missing or null list is treated as an empty one, and replace_lines then removes all stored
    // lines of the statement. Any other type that is no array is refused before the database is
    // opened.
    Json lines = Json::array();
    if (auto it = statement.find("transactions"); it != statement.end() && !it->is_null()) {
        if (!it->is_array()) throw std::runtime_error("statement 'transactions' must be a list");
        lines = *it;
    }
    return lines;
}

// The lines' ids; a line that is no object or lacks an id or a date fails the save.
Json line_ids(const Json& lines) {
    // Ids are collected as text, so a numeric id 7 becomes "7". The delete and the insert in
    // replace_lines both use this form and therefore agree on which line is meant. The number in
    // the first two messages is the zero-based position.
    Json ids = Json::array();
    for (size_t i = 0; i < lines.size(); ++i) {
        const Json& line = lines[i];
        if (!line.is_object())
            throw std::runtime_error("transaction " + std::to_string(i) + " is not an object");
        auto id = member_text(line, "id");
        if (!id) throw std::runtime_error("transaction " + std::to_string(i) + " has no 'id'");
        if (!member_text(line, "date"))
            throw std::runtime_error("transaction " + *id + " has no 'date'");
        ids.push_back(*id);
    }
    return ids;
}

// The account and case a stored statement leaves when it is saved under another account.
std::optional<StatementMove> statement_move(sqlite::Database& db, const std::string& stmt_id,
                                            const std::string& account_id) {
    // Has to run before upsert_statement_row, which overwrites account_id and with it the only
    // trace of the old account. The LEFT JOINs still report a move when the old account or its
    // case has no row.
    auto q = db.prepare(
        "SELECT s.account_id, a.entity_id, e.holder_name FROM statements s "
        "LEFT JOIN bank_accounts a ON a.id = s.account_id "
        "LEFT JOIN entities e ON e.id = a.entity_id WHERE s.id = ?");
    q.bind_all(stmt_id);
    // No row means the statement is new, and an equal account means it stays where it is; neither
    // counts as a move.
    if (!q.step() || q.text(0) == account_id) return std::nullopt;
    StatementMove move{q.text(0), q.optional_text(1), q.optional_text(2)};
    log_stdout("[sidecar] DB: Re-attaching statement " + stmt_id + " from account " +
               move.previous_account_id + " (case '" + move.previous_entity_name.value_or("") +
               "') → account " + account_id);
    return move;
}

// Another statement of the same file is an earlier import of it.
void remove_stale_duplicates(sqlite::Database& db, const std::string& file_hash,
                             const std::string& stmt_id) {
    // The ids are gathered first and deleted afterwards, so no row is removed from the table while
    // the SELECT is still stepping through it.
    std::vector<std::string> stale;
    auto q = db.prepare("SELECT id FROM statements WHERE file_hash = ? AND id <> ?");
    q.bind_all(file_hash, stmt_id);
    while (q.step())
        stale.push_back(q.text(0));
    for (const auto& old_id : stale) {
        log_stdout("[sidecar] DB: Removing stale duplicate (old id=" + old_id +
                   ", same file_hash)");
        db.run("DELETE FROM statements WHERE id = ?", old_id);
    }
}

// Writes the statement's row, inserting it or updating it under the same id. The members that have
// their own place are taken out of the metadata so that they are not held twice, while file_hash
// stays in both: the column serves the duplicate check and rebuild_statement reads the metadata
// copy.
void upsert_statement_row(sqlite::Database& db, const Json& statement, const std::string& stmt_id,
                          const std::string& account_id,
                          const std::optional<std::string>& file_hash, const Json& verification) {
    Json metadata = statement;
    for (const char* key : {"id", "transactions", "account_id", "period_start", "period_end"})
        metadata.erase(key);
    // The verification passed in replaces any member of that name in the statement. list_entities
    // and append_entry read it from here.
    metadata["verification"] = verification;
    db.run(
        "INSERT INTO statements (id, account_id, period_start, period_end, file_hash, "
        "metadata_json) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET account_id = excluded.account_id, "
        "period_start = excluded.period_start, period_end = excluded.period_end, "
        "file_hash = excluded.file_hash, metadata_json = excluded.metadata_json",
        stmt_id, account_id, member_text(statement, "period_start"),
        member_text(statement, "period_end"), file_hash, dump_default(metadata));
}

// The stored lines become exactly the given ones.
void replace_lines(sqlite::Database& db, const std::string& stmt_id, const Json& lines) {
    // Checks all lines before the first line is deleted or written, so a bad line at the end of
    // the list is found as early as one at the start.
    const Json ids = line_ids(lines);
    // Removes the lines that are no longer in the list. With stored ids a, b, c and given ids a,
    // c, only b goes; with an empty list the NOT IN holds for all rows and every line of the
    // statement is deleted. Passing the ids as one JSON text keeps the SQL to two parameters
    // whatever the number of lines.
    db.run(
        "DELETE FROM transactions WHERE statement_id = ? "
        "AND id NOT IN (SELECT value FROM json_each(?))",
        stmt_id, dump_compact(ids));
    // A line id already stored under another statement moves here with the line.
    auto upsert = db.prepare(
        "INSERT INTO transactions (id, statement_id, date, amount, description, category, "
        "subcategory, json_data) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET statement_id = excluded.statement_id, "
        "date = excluded.date, amount = excluded.amount, description = excluded.description, "
        "category = excluded.category, subcategory = excluded.subcategory, "
        "json_data = excluded.json_data");
    for (size_t i = 0; i < lines.size(); ++i) {
        const Json& line = lines[i];
        // A missing description is stored as an empty string, which line_description later shows
        // as "No Description". The whole line is also kept as JSON, so members without a column
        // are not lost. When an id occurs twice in the list, the later line overwrites the earlier
        // one.
        upsert.bind_all(ids[i].get<std::string>(), stmt_id, member_text(line, "date"),
                        member_text(line, "amount"), member_text(line, "description").value_or(""),
                        member_text(line, "category"), member_text(line, "subcategory"),
                        dump_default(line));
        upsert.run();
        // The prepared statement is used again for the next line and has to be reset before new
        // values can be bound.
        upsert.reset();
    }
}

}  // namespace

// Saves a statement with its lines and returns where it was moved from, or nothing if it is new or
// stays under its account. The shape checks come first, then all database steps run in one
// transaction; an exception in any of them, including a bad line, leaves before the commit and
// keeps the stored data as it was.
std::optional<StatementMove> save_statement(Workspace& ws, const Json& statement,
                                            const std::string& account_id,
                                            const Json& verification) {
    if (!statement.is_object()) throw std::runtime_error("statement must be a JSON object");
    auto id_it = statement.find("id");
    if (id_it == statement.end() || id_it->is_null())
        throw std::runtime_error("statement has no 'id'");
    // The dereference relies on the null check above, since text_of gives no value for null alone.
    const std::string stmt_id = *text_of(*id_it);
    // An empty hash is no hash: it neither identifies a file nor takes part in the unique index.
    std::optional<std::string> file_hash = member_text(statement, "file_hash");
    if (file_hash && file_hash->empty()) file_hash.reset();
    const Json lines = statement_lines(statement);

    log_stdout("[sidecar] DB: Saving statement " + stmt_id + " for account " + account_id);

    Connection c = ws.connect();
    auto& db = c.db();
    Transaction tx(db);
    std::optional<StatementMove> move = statement_move(db, stmt_id, account_id);
    // Has to come before the upsert. The file hash is under a unique index and the upsert resolves
    // conflicts on id only, so an older statement with the same hash would make the insert fail.
    if (file_hash) remove_stale_duplicates(db, *file_hash, stmt_id);
    upsert_statement_row(db, statement, stmt_id, account_id, file_hash, verification);
    replace_lines(db, stmt_id, lines);
    tx.commit();
    c.close();
    log_stdout("[sidecar] DB: Statement " + stmt_id + " saved with " +
               std::to_string(lines.size()) + " transactions");
    return move;
}

// Mends accounts whose entity_id holds a holder name instead of a case id. If entity_id is "X" and
// exactly one case has the holder name "X", the account gets that case's id; with no such case or
// with two of them the count is not 1 and the row is left alone. Running it again changes nothing
// more.
int64_t repair_orphaned_bank_accounts(Workspace& ws) {
    Connection c = ws.connect();
    Transaction tx(c.db());
    // Only where the holder name picks out one case: with several, any choice could be wrong.
    int64_t n = c->run(
        "UPDATE bank_accounts SET entity_id = "
        "(SELECT e.id FROM entities e WHERE e.holder_name = bank_accounts.entity_id) "
        "WHERE entity_id NOT IN (SELECT id FROM entities) "
        "AND (SELECT COUNT(*) FROM entities e WHERE e.holder_name = bank_accounts.entity_id) = 1");
    tx.commit();
    c.close();
    if (n > 0)
        log_stdout("[sidecar] Repaired " + std::to_string(n) + " orphaned bank_account row(s)");
    return n;
}

Json list_entities(Workspace& ws) {
    // The repair runs first so that mended accounts are included in the counts below. Its failure
    // is logged and the list is still produced. It uses a connection of its own, which is gone
    // before the next one is opened.
    try {
        repair_orphaned_bank_accounts(ws);
    } catch (const std::exception& e) {
        log_stdout(std::string("[sidecar] orphan repair skipped: ") + e.what());
    }
    Connection c = ws.connect();
    // In the unverified count, a missing is_clean is read as 0 and a missing discrepancy_count as
    // 0. So {"is_clean": true} alone is verified, {"is_clean": true, "discrepancy_count": 2} is
    // not, and a statement without any verification is not either. Cases come newest first, with
    // the rowid deciding between equal times.
    auto q = c->prepare(
        "SELECT e.id, e.holder_name, e.created_at, "
        "(SELECT COUNT(*) FROM bank_accounts a WHERE a.entity_id = e.id) AS accounts, "
        "(SELECT COUNT(*) FROM statements s JOIN bank_accounts a ON a.id = s.account_id "
        " WHERE a.entity_id = e.id) AS statements, "
        // Statements whose stored reconciliation is not clean, or that have none.
        "(SELECT COUNT(*) FROM statements s JOIN bank_accounts a ON a.id = s.account_id "
        " WHERE a.entity_id = e.id AND NOT ("
        "  coalesce(json_extract(s.metadata_json, '$.verification.is_clean'), 0) = 1 AND "
        "  coalesce(json_extract(s.metadata_json, '$.verification.discrepancy_count'), 0) = 0"
        ")) AS unverified, "
        "(SELECT COUNT(*) FROM transactions t JOIN statements s ON s.id = t.statement_id "
        " JOIN bank_accounts a ON a.id = s.account_id WHERE a.entity_id = e.id) AS lines "
        "FROM entities e ORDER BY e.created_at DESC, e.rowid DESC");
    Json out = Json::array();
    while (q.step()) {
        Json e = Json::object();
        e["id"] = q.text("id");
        e["holderName"] = q.text("holder_name");
        e["createdAt"] = optional_json(q.optional_text("created_at"));
        e["accountCount"] = q.integer("accounts");
        e["statementCount"] = q.integer("statements");
        e["transactionCount"] = q.integer("lines");
        e["unverifiedCount"] = q.integer("unverified");
        out.push_back(std::move(e));
    }
    // Lets go of the prepared query first, because SQLite cannot fully close a connection while
    // statements prepared on it remain.
    q = sqlite::Statement();
    c.close();
    return out;
}

bool rename_entity(Workspace& ws, const std::string& entity_id, const std::string& holder_name) {
    Connection c = ws.connect();
    int64_t n = c->run("UPDATE entities SET holder_name = ? WHERE id = ?", holder_name, entity_id);
    c.close();
    // SQLite counts the rows an UPDATE matches, so giving a case the name it already has still
    // returns true; false means that no case has this id.
    return n > 0;
}

// Deletes a case with everything under it in one transaction and returns whether the case itself
// existed. A failure is logged and passed on to the caller.
bool delete_entity(Workspace& ws, const std::string& entity_id) {
    try {
        Connection c = ws.connect();
        auto& db = c.db();
        Transaction tx(db);
        // The deletes go from lines up to the case, because each subquery finds its rows through
        // tables further up. If the accounts went first, their statements and lines could no
        // longer be found.
        int64_t t = db.run(
            "DELETE FROM transactions WHERE statement_id IN (SELECT s.id FROM statements s "
            "JOIN bank_accounts a ON a.id = s.account_id WHERE a.entity_id = ?)",
            entity_id);
        int64_t s = db.run(
            "DELETE FROM statements WHERE account_id IN "
            "(SELECT id FROM bank_accounts WHERE entity_id = ?)",
            entity_id);
        db.run(
            "DELETE FROM rejected_documents WHERE account_id IN "
            "(SELECT id FROM bank_accounts WHERE entity_id = ?)",
            entity_id);
        int64_t a = db.run("DELETE FROM bank_accounts WHERE entity_id = ?", entity_id);
        // The steps above do not depend on this row: accounts that still carry the id of a missing
        // case are cleaned up and committed too, while the result is false.
        bool existed = db.run("DELETE FROM entities WHERE id = ?", entity_id) > 0;
        tx.commit();
        if (existed)
            log_stdout(fmt::format(
                "[sidecar] DB: Deleted entity {} (accounts={}, statements={}, transactions={})",
                entity_id, a, s, t));
        else
            log_stdout(fmt::format(
                "[sidecar] DB: Entity {} not found (0 rows deleted; cleaned {} orphan accounts, "
                "{} orphan statements, {} orphan transactions)",
                entity_id, a, s, t));
        c.close();
        return existed;
    } catch (const std::exception& e) {
        log_stdout("[sidecar] DB: Error deleting entity " + entity_id + ": " + e.what());
        throw;
    }
}

namespace {

// A stored line's columns as its row holds them.
struct LineColumns {
    // These are views and own nothing. In write_case_lines they point into the current row of the
    // query, so they have to be used before its next step.
    std::string_view id, date, amount;
    std::optional<std::string_view> description, category, subcategory;
};

// The columns take the place of the stored members of the same name, and are added in this
// order where the stored JSON lacks them.
constexpr std::string_view kColumnKeys[] = {"id",          "date",     "amount",
                                            "description", "category", "subcategory"};
// Members the interface reads on every line, added in this order where the stored JSON lacks
// them.
constexpr std::string_view kAddedKeys[] = {
    "description_clean",  "description_normalised", "balance",
    "balance_calculated", "balance_discrepancy",    "page_number",
    "row_number"};
// Positions within the two key lists above. append_column, append_added and append_line branch on
// them, so a change to the order of either list has to be carried over here.
constexpr int kDescriptionColumn = 3, kCategoryColumn = 4;
constexpr int kBalanceAdded = 2, kBalanceCalculatedAdded = 3, kDiscrepancyAdded = 4,
              kRowNumberAdded = 6;

template <size_t N>
int key_index(const std::string_view (&keys)[N], std::string_view key) {
    for (size_t i = 0; i < N; ++i)
        if (keys[i] == key) return static_cast<int>(i);
    return -1;
}

std::string_view line_description(const LineColumns& row) {
    // NULL and empty text are treated alike, which matters because replace_lines stores a missing
    // description as an empty string.
    return row.description && !row.description->empty() ? *row.description : "No Description";
}

void append_column(std::string& out, const LineColumns& row, int column) {
    // The first four columns are written as JSON strings straight from this table, so an amount
    // comes out as "12.50" in quotes even if the stored JSON had a number. Category and
    // subcategory follow separately because they may be null.
    const std::string_view texts[] = {row.id, row.date, row.amount, line_description(row)};
    if (column <= kDescriptionColumn) {
        append_compact_string(out, texts[column]);
        return;
    }
    const auto& v = column == kCategoryColumn ? row.category : row.subcategory;
    if (v)
        append_compact_string(out, *v);
    else
        out += "null";
}

void append_value(std::string& out, const Json& v) {
    append_compact(out, v);
}
void append_value(std::string& out, const FastValue& v) {
    v.append_compact(out);
}

// Where a line sorts among the lines of its day: its row number as SQLite casts a value to an
// integer (a text by its leading digits); anything else counts as 0.
int64_t row_number_of(const Scalar& s) {
    // Converting a double outside the int64 range is undefined behaviour, so the value is clamped
    // to just inside it first: 1e30 becomes 9.2e18. Within the range the fraction is cut off, 2.9
    // giving 2.
    constexpr double kLimit = 9.2e18;  // within int64
    switch (s.kind) {
        case Scalar::Kind::kInt:
            return s.integer;
        case Scalar::Kind::kFloat:
            return std::isfinite(s.number)
                       ? static_cast<int64_t>(std::clamp(s.number, -kLimit, kLimit))
                       : 0;
        case Scalar::Kind::kBool:
            return s.boolean ? 1 : 0;
        case Scalar::Kind::kString: {
            // Leading blanks and a plus sign are skipped by hand because std::from_chars accepts
            // neither. " +12abc" gives 12, while "abc" and a number too large for int64 leave n at
            // 0.
            std::string_view t = s.text;
            while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
                t.remove_prefix(1);
            if (t.starts_with('+')) t.remove_prefix(1);
            int64_t n = 0;
            std::from_chars(t.data(), t.data() + t.size(), n);
            return n;
        }
        default:
            return 0;
    }
}

// The added member `added` for a line that lacks it; `balance` is the stored balance, if any.
template <class V>
void append_added(std::string& out, const LineColumns& row, int added, const V* balance) {
    // Both description variants fall back to the column's description. With an amount of "-30" and
    // no stored balance, balance and balance_calculated both become "-30"; with a stored balance
    // of "120.50", balance_calculated copies "120.50". A stored null still counts as a balance and
    // is copied as null.
    if (added < kBalanceAdded) {
        append_compact_string(out, line_description(row));
    } else if (added == kBalanceAdded || (added == kBalanceCalculatedAdded && !balance)) {
        append_compact_string(out, row.amount);
    } else if (added == kBalanceCalculatedAdded) {
        append_value(out, *balance);
    } else {
        // The discrepancy is a money text, hence the quoted zero; page_number and row_number are
        // plain numbers.
        out += added == kDiscrepancyAdded ? "\"0\"" : "0";
    }
}

// The line's object: the stored members in their order with the columns in place of the ones
// they name, then the missing columns and added members. Returns the line's row number.
template <class V>
int64_t append_line(std::string& out, const LineColumns& row,
                    const std::vector<std::pair<std::string_view, V>>& members) {
    // Members found in the stored JSON are ticked off here, so that the two loops at the end add
    // just the missing ones and no key is written twice. This relies on `members` holding distinct
    // keys.
    bool column_seen[std::size(kColumnKeys)] = {};
    bool added_seen[std::size(kAddedKeys)] = {};
    // Points into `members` and is used only after the first loop has finished, so it makes no
    // difference whether the stored balance comes before or after other members.
    const V* balance = nullptr;
    int64_t row_number = 0;
    bool first = true;
    auto key = [&](std::string_view k) {
        if (!first) out += ',';
        first = false;
        append_compact_string(out, k);
        out += ':';
    };
    out += '{';
    for (const auto& [k, v] : members) {
        key(k);
        // The stored value of such a member is dropped in favour of the column but keeps its
        // position in the object. A stored "amount": 5 with the column "5.00" is written as
        // "amount":"5.00".
        if (const int c = key_index(kColumnKeys, k); c >= 0) {
            column_seen[c] = true;
            append_column(out, row, c);
            continue;
        }
        append_value(out, v);
        const int a = key_index(kAddedKeys, k);
        // Members outside both lists are copied as they are and need no further bookkeeping.
        if (a < 0) continue;
        added_seen[a] = true;
        if (a == kBalanceAdded) balance = &v;
        if (a == kRowNumberAdded) row_number = row_number_of(json_value::scalar(v));
    }
    for (size_t c = 0; c < std::size(kColumnKeys); ++c) {
        if (column_seen[c]) continue;
        key(kColumnKeys[c]);
        append_column(out, row, static_cast<int>(c));
    }
    for (size_t a = 0; a < std::size(kAddedKeys); ++a) {
        if (added_seen[a]) continue;
        key(kAddedKeys[a]);
        append_added(out, row, static_cast<int>(a), balance);
    }
    out += '}';
    return row_number;
}

// Writes stored lines one after another, reading each line's JSON once, with one parser.
class LineWriter {
  public:
    // Appends the line rebuilt from its columns and stored JSON; returns its row number.
    int64_t append(std::string& out, const LineColumns& row, std::string_view json_data) {
        // The fast path works on the parsed text directly and is taken when it is an object
        // without repeated keys. In the other cases the line goes through a JSON tree, which holds
        // a key once, and the same append_line writes it.
        const FastValue* stored = reader_.read(json_data);
        if (stored && stored->distinct_members(fast_members_))
            return append_line(out, row, fast_members_);
        // Text simdjson refuses, or a key given twice: read as the JSON tree reads it, and
        // anything but an object as no stored members.
        Json tree = Json::object();
        // Valid JSON that is no object, such as [1,2], leaves the tree empty, so the line is made
        // from its columns and the added defaults alone.
        if (stored && stored->scalar().kind == Scalar::Kind::kObject)
            tree = stored->to_json();
        else if (!stored)
            tree = parse_object(std::string(json_data));
        // The keys put in here are views into `tree`, which lives until this call returns. The
        // entries must not be read after that; the next line that takes this path clears them
        // first.
        tree_members_.clear();
        for (auto it = tree.begin(); it != tree.end(); ++it)
            tree_members_.emplace_back(it.key(), it.value());
        return append_line(out, row, tree_members_);
    }

  private:
    // The reader and both vectors are members so that their memory is reused from line to line,
    // which pays off when a case has many lines. It also means that one writer must not be shared
    // between threads.
    FastTextReader reader_;
    std::vector<std::pair<std::string_view, FastValue>> fast_members_;
    std::vector<std::pair<std::string_view, Json>> tree_members_;
};

}  // namespace

Json rebuild_line(const StoredLine& row) {
    auto view = [](const std::optional<std::string>& v) -> std::optional<std::string_view> {
        if (v) return std::string_view(*v);
        return std::nullopt;
    };
    std::string text;
    // Goes through the same writer as the snapshot, so a single line and the same line within a
    // case have the same members and defaults.
    LineWriter().append(text,
                        {row.id, row.date, row.amount, view(row.description), view(row.category),
                         view(row.subcategory)},
                        row.json_data);
    return *parse_json(text);
}

// Builds the full statement object from the row, its account and the metadata. Id and period come
// from the statement's columns and the account number from the account; the rest is looked up in
// the metadata, with a default where it is missing.
Json rebuild_statement(const StoredStatement& st) {
    const Json& m = st.metadata;
    auto or_text = [&](const char* key, const std::string& fallback) -> Json {
        // The stored value is returned with its own type, not converted to text; only the fallback
        // is sure to be a string.
        if (const Json* v = given(m, key)) return *v;
        return fallback;
    };
    auto or_null = [&](const char* key) -> Json {
        if (const Json* v = given(m, key)) return *v;
        return nullptr;
    };
    auto money = [&](const char* key) -> Json {
        // Amounts are given out as text: a stored number 1500.5 becomes "1500.5", while a missing
        // amount or a numeric 0 becomes "0.00". The dereference holds because given() has ruled
        // out null.
        if (const Json* v = given(m, key)) return *text_of(*v);
        return "0.00";
    };
    auto column = [](const std::optional<std::string>& v) -> Json {
        // A missing or empty period date is replaced by a fixed date, so both period members are
        // non-empty text.
        return v && !v->empty() ? *v : std::string("2000-01-01");
    };

    Json s = Json::object();
    s["id"] = st.id;
    s["account_number"] = st.account_number;
    s["period_start"] = column(st.period_start);
    s["period_end"] = column(st.period_end);
    // A placeholder a reader set where it recognised no bank gives way to the account's bank.
    const std::string account_bank =
        st.account_bank_name.empty() ? "Unknown Bank" : st.account_bank_name;
    const Json* stored_bank = given(m, "bank_name");
    // The stored bank name wins unless it is missing, empty or a placeholder. A stored name that
    // is no string cannot be tested as a placeholder and is kept.
    s["bank_name"] = stored_bank && !(stored_bank->is_string() &&
                                      is_placeholder_bank_name(stored_bank->get<std::string>()))
                         ? *stored_bank
                         : Json(account_bank);
    // A holder is what the page printed or the user typed; the case's name is none.
    s["account_holder"] = or_text("account_holder", "");
    s["account_number_masked"] = or_text("account_number_masked", "");
    // A statement stored without a currency takes the one its account number gives, as at
    // parse, and none where nothing tells: a currency is never invented.
    s["currency_symbol"] = or_text("currency_symbol", currency_of_account(st.account_number));
    s["currency_position"] = or_text("currency_position", "prefix");
    s["date_format_inferred"] = or_text("date_format_inferred", "");
    // For the case snapshot this value is not used: case_statements leaves it unset and
    // append_entry writes the finished line text in its place.
    s["transactions"] = st.transactions;
    s["file_name"] = or_text("file_name", "Imported Statement");
    s["file_hash"] = or_text("file_hash", "legacy-" + st.id);
    s["source_format"] = or_text("source_format", "pdf_digital");
    for (const char* key : {"opening_balance", "closing_balance", "closing_balance_calculated",
                            "total_credits", "total_debits"})
        s[key] = money(key);
    s["parse_method"] = or_text("parse_method", "text");

    double confidence = 1.0;
    if (const Json* v = given(m, "parse_confidence")) {
        if (v->is_number()) {
            confidence = v->get<double>();
        } else if (v->is_string()) {
            try {
                // Numeric text is accepted as well, "0.85" giving 0.85; text that std::stod cannot
                // read leaves the confidence at 1.0.
                confidence = std::stod(v->get<std::string>());
            } catch (const std::exception&) {
            }
        }
    }
    s["parse_confidence"] = confidence;
    s["ocr_pages_detected"] = or_null("ocr_pages_detected");
    int64_t low = 0;
    if (const Json* v = given(m, "low_confidence_rows")) {
        // Accepts an integer, a float with its fraction cut off (3.7 gives 3) or text with a
        // leading number ("12 rows" gives 12). Text without one leaves the count at 0.
        if (v->is_number_integer())
            low = v->get<int64_t>();
        else if (v->is_number_float())
            low = static_cast<int64_t>(v->get<double>());
        else if (v->is_string()) {
            try {
                low = std::stoll(v->get<std::string>());
            } catch (const std::exception&) {
            }
        }
    }
    s["low_confidence_rows"] = low;
    s["layout_fingerprint"] = or_null("layout_fingerprint");
    s["parser_metadata"] = or_null("parser_metadata");
    s["deleted_transactions"] =
        given(m, "deleted_transactions") ? m.at("deleted_transactions") : Json::array();
    s["bank_id"] = or_null("bank_id");
    s["bic"] = or_null("bic");
    s["country"] = or_null("country");
    // Without a stored time this is the moment of the call, so rebuilding the same statement again
    // can give another value.
    s["created_at"] = or_text("created_at", utc_now_iso(UtcForm::bare));

    // Kept as stored, so that saving the statement back loses none of them.
    auto stored = [&](const char* key, Json fallback) -> Json {
        // Unlike given(), this replaces only a missing or null member, so false, 0 and empty text
        // survive. A stored closing_balance_detected of false stays false; given() would have
        // turned it into the default true.
        auto it = m.find(key);
        return it == m.end() || it->is_null() ? fallback : *it;
    };
    s["balances_synthesised"] = stored("balances_synthesised", false);
    s["closing_balance_detected"] = stored("closing_balance_detected", true);
    s["printed_total_debits"] = stored("printed_total_debits", nullptr);
    s["printed_total_credits"] = stored("printed_total_credits", nullptr);
    s["authenticity"] = stored("authenticity", nullptr);
    return s;
}

namespace {

// The case asked for, or the latest one: its id and holder name.
std::optional<std::pair<std::string, std::string>> find_case(
    sqlite::Database& db, const std::optional<std::string>& entity_id) {
    // With an id, an unknown case gives nothing and does not fall back to the latest one. Without
    // an id the order is that of list_entities, so the default case is the first in that list.
    auto q = entity_id ? db.prepare("SELECT id, holder_name FROM entities WHERE id = ?")
                       : db.prepare(
                             "SELECT id, holder_name FROM entities "
                             "ORDER BY created_at DESC, rowid DESC LIMIT 1");
    if (entity_id) q.bind_all(*entity_id);
    if (!q.step()) return std::nullopt;
    return std::make_pair(q.text(0), q.text(1));
}

struct CaseAccount {
    std::string id, bank_name, account_number;
};

// The case's accounts as the snapshot lists them, each with its own holder (none when none
// was given: the case's name is no holder).
Json account_list(sqlite::Database& db, const std::string& case_id,
                  std::vector<CaseAccount>& accounts) {
    Json list = Json::array();
    auto q = db.prepare(
        "SELECT id, bank_name, account_number, account_type, account_holder "
        "FROM bank_accounts WHERE entity_id = ? ORDER BY rowid");
    q.bind_all(case_id);
    while (q.step()) {
        Json a = Json::object();
        a["id"] = q.text("id");
        a["bankName"] = q.text("bank_name");
        a["accountNumber"] = q.text("account_number");
        a["accountType"] = q.text("account_type");
        a["accountHolder"] = q.text("account_holder");
        list.push_back(std::move(a));
        // The accounts are also collected in plain form, since case_statements needs the number
        // and bank name of the account behind each statement.
        accounts.push_back({q.text("id"), q.text("bank_name"), q.text("account_number")});
    }
    return list;
}

// One line as written into the case's line text, with what orders it within its statement.
struct WrittenLine {
    std::string date;
    int64_t row_number = 0;
    int64_t rowid = 0;
    // A position rather than a view, because the shared text grows while lines are added and may
    // move in memory.
    size_t offset = 0, size = 0;
};

struct CaseStatement {
    StoredStatement stored;  // its lines are in `lines`
    std::string account_id;
    std::vector<WrittenLine> lines;
};

// The statements of the case's accounts, account by account, each in storage order.
std::vector<CaseStatement> case_statements(sqlite::Database& db, const std::string& case_id,
                                           const std::vector<CaseAccount>& accounts) {
    // Holds pointers into `accounts`, which must therefore not change while the map is in use.
    std::unordered_map<std::string, const CaseAccount*> by_id;
    for (const auto& a : accounts)
        by_id.emplace(a.id, &a);
    auto q = db.prepare(
        "SELECT s.id, s.account_id, s.period_start, s.period_end, s.metadata_json "
        "FROM statements s JOIN bank_accounts a ON a.id = s.account_id "
        "WHERE a.entity_id = ? ORDER BY a.rowid, s.rowid");
    q.bind_all(case_id);
    std::vector<CaseStatement> out;
    while (q.step()) {
        CaseStatement cs;
        cs.stored.id = q.text(0);
        cs.account_id = q.text(1);
        cs.stored.period_start = q.optional_text(2);
        cs.stored.period_end = q.optional_text(3);
        cs.stored.metadata = parse_object(q.optional_text(4));
        // at() throws for an unknown account. That does not occur here, as account_list has read
        // all accounts of the same case within the same read transaction.
        const CaseAccount& account = *by_id.at(cs.account_id);
        cs.stored.account_number = account.account_number;
        cs.stored.account_bank_name = account.bank_name;
        out.push_back(std::move(cs));
    }
    return out;
}

std::optional<std::string_view> optional_view(const sqlite::Statement& q, int column) {
    // Keeps NULL apart from empty text, which append_column needs to write null for a category
    // that is not set.
    if (q.is_null(column)) return std::nullopt;
    return q.text_view(column);
}

// Every line of the case in one pass over its rows: each is rebuilt once into `text` and
// filed under its statement.
void write_case_lines(sqlite::Database& db, const std::string& case_id,
                      std::vector<CaseStatement>& statements, std::string& text) {
    // Maps a statement id to its position in `statements`; the vector must keep its order and size
    // until the rows are filed. The query needs no ORDER BY because append_entry sorts the lines
    // of each statement itself.
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < statements.size(); ++i)
        index.emplace(statements[i].stored.id, i);
    auto q = db.prepare(
        "SELECT t.statement_id, t.id, t.date, t.amount, t.description, t.category, "
        "t.subcategory, t.json_data, t.rowid FROM transactions t "
        "JOIN statements s ON s.id = t.statement_id "
        "JOIN bank_accounts a ON a.id = s.account_id WHERE a.entity_id = ?");
    q.bind_all(case_id);
    LineWriter writer;
    std::string statement_id;
    while (q.step()) {
        // The map is looked up with a std::string, and assigning to the same one on each row
        // avoids a new allocation per line.
        statement_id.assign(q.text_view(0));
        const auto it = index.find(statement_id);
        if (it == index.end()) continue;
        const LineColumns row{q.text_view(1),      q.text_view(2),      q.text_view(3),
                              optional_view(q, 4), optional_view(q, 5), optional_view(q, 6)};
        // The offset is the length of the text before the line is added and the size follows from
        // its length afterwards: a text of 500 bytes that grows to 720 gives offset 500 and size
        // 220. The date is copied since the row's view ends with the next step.
        WrittenLine line{std::string(row.date), 0, q.integer(8), text.size(), 0};
        line.row_number = writer.append(text, row, q.text_view(7));
        line.size = text.size() - line.offset;
        statements[it->second].lines.push_back(std::move(line));
    }
}

// The snapshot entry of a statement, its lines taken from the case's line text. Same-day lines
// keep the statement's row order, then the order they were stored in.
void append_entry(std::string& out, CaseStatement& cs, std::string_view lines_text) {
    // Dates are compared as text, which is date order for the yyyy-mm-dd form. Two lines of
    // 2024-03-05 with row numbers 7 and 2 come out as 2, 7; with equal row numbers the lower rowid
    // goes first. As rowids are unique, the result does not depend on the order the query
    // delivered.
    std::sort(cs.lines.begin(), cs.lines.end(), [](const WrittenLine& a, const WrittenLine& b) {
        return std::tie(a.date, a.row_number, a.rowid) < std::tie(b.date, b.row_number, b.rowid);
    });
    const Json statement = rebuild_statement(cs.stored);
    out += "{\"statement\":{";
    bool first = true;
    for (auto it = statement.begin(); it != statement.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_compact_string(out, it.key());
        out += ':';
        // All other members are serialised from the rebuilt statement. The lines are copied from
        // the text already written, so they are neither parsed nor serialised a second time.
        if (it.key() != "transactions") {
            append_compact(out, it.value());
            continue;
        }
        out += '[';
        for (size_t i = 0; i < cs.lines.size(); ++i) {
            if (i) out += ',';
            out.append(lines_text.substr(cs.lines[i].offset, cs.lines[i].size));
        }
        out += ']';
    }
    out += "},\"verification\":";
    // Taken from the metadata, where upsert_statement_row puts it, and given next to the statement
    // rather than inside it. Without one the entry says null.
    const auto v = cs.stored.metadata.find("verification");
    if (v == cs.stored.metadata.end())
        out += "null";
    else
        append_compact(out, *v);
    out += ",\"accountId\":";
    append_compact_string(out, cs.account_id);
    out += '}';
}

Json rejected_documents(sqlite::Database& db, const std::string& case_id) {
    Json rejected = Json::array();
    auto q = db.prepare(
        "SELECT r.id, r.account_id, r.file_name, r.error_code, r.authenticity_json, "
        "r.created_at FROM rejected_documents r "
        "JOIN bank_accounts a ON a.id = r.account_id WHERE a.entity_id = ? ORDER BY r.rowid");
    q.bind_all(case_id);
    while (q.step()) {
        Json d = Json::object();
        d["id"] = q.text("id");
        d["account_id"] = q.text("account_id");
        d["file_name"] = optional_json(q.optional_text("file_name"));
        d["error_code"] = optional_json(q.optional_text("error_code"));
        Json authenticity = nullptr;
        if (auto text = q.optional_text("authenticity_json")) {
            // Text that cannot be parsed leaves authenticity null, so one damaged record does not
            // make the whole snapshot fail.
            if (auto parsed = parse_json(*text)) authenticity = std::move(*parsed);
        }
        d["authenticity"] = std::move(authenticity);
        d["created_at"] = optional_json(q.optional_text("created_at"));
        rejected.push_back(std::move(d));
    }
    return rejected;
}

}  // namespace

// Appends the snapshot of a case to `out` and returns false if there is no such case. Nothing is
// appended until all reads are done, so neither a missing case nor a database error leaves half a
// snapshot in `out`.
bool append_workspace(std::string& out, Workspace& ws,
                      const std::optional<std::string>& entity_id) {
    Connection c = ws.connect();
    auto& db = c.db();
    // One read transaction: the snapshot is of one moment.
    Transaction tx(db, Transaction::Mode::Deferred);
    const auto found = find_case(db, entity_id);
    if (!found) return false;
    const auto& [case_id, holder] = *found;
    std::vector<CaseAccount> accounts;
    Json entity = Json::object();
    entity["id"] = case_id;
    entity["holderName"] = holder;
    entity["accounts"] = account_list(db, case_id, accounts);
    // The order of the reads matters: statements need the accounts for their number and bank, and
    // lines are filed under statements that must already be listed.
    std::vector<CaseStatement> statements = case_statements(db, case_id, accounts);
    std::string lines_text;
    write_case_lines(db, case_id, statements, lines_text);
    const Json rejected = rejected_documents(db, case_id);
    tx.commit();
    // Closed before the text is put together, so a scope switch waits for the reads but not for
    // the assembly, which works on copies alone.
    c.close();

    // The statements' own members are a few hundred bytes each beside their lines.
    constexpr size_t kStatementBytes = 4096;
    // Reserves once for the expected total to avoid repeated copying while the text grows. Three
    // statements with 1,000,000 bytes of lines reserve 1,012,288 bytes beyond what `out` already
    // holds. It is an estimate, and a longer text still fits by growing.
    out.reserve(out.size() + lines_text.size() + statements.size() * kStatementBytes);
    out += "{\"activeEntity\":";
    append_compact(out, entity);
    out += ",\"statements\":[";
    for (size_t i = 0; i < statements.size(); ++i) {
        if (i) out += ',';
        append_entry(out, statements[i], lines_text);
    }
    out += "],\"rejectedDocuments\":";
    append_compact(out, rejected);
    out += '}';
    return true;
}

std::optional<Json> get_workspace(Workspace& ws, const std::optional<std::string>& entity_id) {
    // Parses the text that append_workspace writes, so both forms have the same content by
    // construction. Where the text itself is enough, calling append_workspace directly saves the
    // parse.
    std::string text;
    if (!append_workspace(text, ws, entity_id)) return std::nullopt;
    return parse_json(text);
}

int64_t delete_statement(Workspace& ws, const std::string& statement_id) {
    try {
        Connection c = ws.connect();
        Transaction tx(c.db());
        // The count is 0 or 1, because id is unique: the upsert in upsert_statement_row depends on
        // that. An unknown id is logged and returned as 0, not treated as an error.
        int64_t n = c->run("DELETE FROM statements WHERE id = ?", statement_id);
        tx.commit();
        c.close();
        if (n > 0)
            log_stdout("[sidecar] DB: Deleted statement " + statement_id);
        else
            log_stdout("[sidecar] DB: Statement " + statement_id + " not found (0 rows deleted)");
        return n;
    } catch (const std::exception& e) {
        log_stdout("[sidecar] DB: Error deleting statement " + statement_id + ": " + e.what());
        throw;
    }
}

std::string save_rejected_document(Workspace& ws, const Json& document,
                                   const std::string& account_id) {
    if (!document.is_object()) throw std::runtime_error("document must be a JSON object");
    auto truthy_text = [&](const char* key) -> std::optional<std::string> {
        // Empty, zero and false members count as missing here, so an empty file_name or id leads
        // to the default below.
        const Json* v = given(document, key);
        return v ? text_of(*v) : std::nullopt;
    };
    const std::string file_name = truthy_text("file_name").value_or("unknown.pdf");
    // The derived id depends on account and file name alone. Rejecting "a.pdf" twice for account
    // "acc1" hashes "acc1|a.pdf" both times, so the second record replaces the first instead of
    // adding another.
    const std::string id = truthy_text("id").value_or(sha256_hex(account_id + "|" + file_name));
    std::optional<std::string> authenticity;
    // Tested against null rather than with given(), so an empty object is still recorded as such.
    if (auto it = document.find("authenticity"); it != document.end() && !it->is_null())
        authenticity = dump_default(*it);

    Connection c = ws.connect();
    // REPLACE deletes the old row and inserts a new one, so all columns take the new values, and a
    // document that is rejected again normally moves to the end of the snapshot's list, which is
    // ordered by rowid.
    c->run(
        "INSERT OR REPLACE INTO rejected_documents "
        "(id, account_id, file_name, error_code, authenticity_json, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        id, account_id, file_name, truthy_text("error_code").value_or("NO_TEXT_LAYER"),
        authenticity, truthy_text("created_at").value_or(Timestamp::now_local().text));
    c.close();
    log_stdout("[sidecar] DB: Recorded rejected document " + id + " (account " + account_id + ")");
    return id;
}

int64_t delete_rejected_document(Workspace& ws, const std::string& rejected_id) {
    Connection c = ws.connect();
    // An unknown id is no error and gives 0.
    int64_t n = c->run("DELETE FROM rejected_documents WHERE id = ?", rejected_id);
    c.close();
    return n;
}

// Empties the tables of the current scope's database and leaves the schema and other scopes alone.
// All of it is one transaction, so a failure part way keeps the data as it was; the error is
// logged and thrown on.
void clear_workspace(Workspace& ws) {
    try {
        Connection c = ws.connect();
        auto& db = c.db();
        Transaction tx(db);
        // Goes from lines up to cases so that no row is removed while rows further down still
        // refer to it, which matters with foreign keys switched on.
        int64_t t = db.run("DELETE FROM transactions");
        int64_t s = db.run("DELETE FROM statements");
        db.run("DELETE FROM rejected_documents");
        int64_t a = db.run("DELETE FROM bank_accounts");
        int64_t e = db.run("DELETE FROM entities");
        tx.commit();
        c.close();
        log_stdout(
            fmt::format("[sidecar] DB: Cleared workspace (entities={}, accounts={}, statements={}, "
                        "transactions={})",
                        e, a, s, t));
    } catch (const std::exception& e) {
        log_stdout(std::string("[sidecar] DB: Error clearing workspace: ") + e.what());
        throw;
    }
}

void delete_bank_account(Workspace& ws, const std::string& account_id) {
    try {
        Connection c = ws.connect();
        auto& db = c.db();
        Transaction tx(db);
        // The lines go first, as they are found through the statements that the next step removes.
        // Both steps use the account id directly, so statements left under an id without an
        // account row are cleaned up too.
        int64_t t = db.run(
            "DELETE FROM transactions WHERE statement_id IN "
            "(SELECT id FROM statements WHERE account_id = ?)",
            account_id);
        int64_t s = db.run("DELETE FROM statements WHERE account_id = ?", account_id);
        // A missing account row is not an error: the deletes are committed all the same and the
        // log line says not_found.
        bool existed = db.run("DELETE FROM bank_accounts WHERE id = ?", account_id) > 0;
        tx.commit();
        c.close();
        log_stdout(
            fmt::format("[sidecar] DB: Deleted bank account {} (statements={}, transactions={}, "
                        "account_row={})",
                        account_id, s, t, existed ? "yes" : "not_found"));
    } catch (const std::exception& e) {
        log_stdout("[sidecar] DB: Error deleting bank account " + account_id + ": " + e.what());
        throw;
    }
}

}  // namespace kestrova::workspace
