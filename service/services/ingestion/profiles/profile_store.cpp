/*
 * Keeps parser profiles and layout mappings in the SQLite database of the workspace passed in.
 * save_profile folds free-form JSON into one row of parser_profiles, reusing an existing row where
 * it finds one. Reads build their column list from the table itself through table_columns and
 * select_list, turn rows into JSON with row_map, and then unpack the texts that hold JSON or boxes
 * in profile_from_row or mapping_from_row. Functions that touch the database open their own
 * connection for the call. The template lookups at the end give fixed empty answers.
 */
#include "services/ingestion/profiles/profile_store.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "core/account_number.h"
#include "core/digest.h"
#include "core/sqlite.h"
#include "services/workspace/workspace_db.h"

namespace kestrova::ingestion {
namespace {

struct ColumnInfo {
    std::string name;
    std::string type;  // declared type, upper case
};

// The table name is pasted into the SQL, so pass only literals, as the callers here do. Types are
// upper-cased because row_map searches them for INT and REAL, and SQLite keeps the spelling of the
// declaration. An unknown table gives an empty list.
std::vector<ColumnInfo> table_columns(sqlite::Database& db, const char* table) {
    std::vector<ColumnInfo> out;
    sqlite::Statement s = db.prepare(std::string("PRAGMA table_info(") + table + ")");
    while (s.step()) {
        std::string type = s.text("type");
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        out.push_back({s.text("name"), type});
    }
    return out;
}

// The quotes keep a column usable whose name is also an SQL keyword. Columns id and bank_name give
// "id", "bank_name", in the order row_map later reads them by position.
std::string select_list(const std::vector<ColumnInfo>& cols) {
    std::string sql;
    for (const ColumnInfo& c : cols)
        sql += (sql.empty() ? "\"" : ", \"") + c.name + "\"";
    return sql;
}

// One row as a map in column order: integer and real columns as numbers, the rest as text.
Json row_map(const sqlite::Statement& s, const std::vector<ColumnInfo>& cols) {
    Json row = Json::object();
    // Position i serves both the list and the statement, so the statement must have been prepared
    // with select_list over the same cols. The declared type decides how a value is read: INTEGER
    // and BIGINT both contain INT.
    for (size_t i = 0; i < cols.size(); ++i) {
        const int k = static_cast<int>(i);
        if (s.is_null(k)) {
            row[cols[i].name] = nullptr;
        } else if (cols[i].type.find("INT") != std::string::npos) {
            row[cols[i].name] = s.integer(k);
        } else if (cols[i].type.find("REAL") != std::string::npos) {
            row[cols[i].name] = s.real(k);
        } else {
            row[cols[i].name] = s.text(k);
        }
    }
    return row;
}

// A NULL column counts as an empty object. Text that does not parse throws, so one damaged row
// ends a whole listing with an error instead of dropping out of it unnoticed.
Json decode_json_text(const Json& text, const char* what) {
    if (text.is_null()) return Json::object();
    const auto parsed = parse_json(text.get<std::string>());
    if (!parsed) throw std::runtime_error(std::string("stored ") + what + " is not valid JSON");
    return *parsed;
}

// The decoded rules go under the new key mapping_rules, while rules_json keeps its text. Indexing
// adds a null for a column the table lacks, and that decodes to an empty object.
ParserProfile profile_from_row(Json row) {
    row["sync_meta"] = decode_json_text(row["sync_meta"], "sync_meta");
    row["mapping_rules"] = decode_json_text(row["rules_json"], "rules_json");
    return row;
}

// Null, false, zero, an empty string and an empty array or object are false; anything else is
// true, including the text "0".
bool truthy(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_number_integer()) return v.get<int64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    return !v.empty();
}

// The first truthy value among `keys`, upper-cased with only A-Z and 0-9 kept.
std::optional<std::string> identity(const Json& record, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        auto it = record.find(key);
        if (it == record.end() || !truthy(*it)) continue;
        // The first truthy value ends the search whatever is left of it after normalising, so the
        // result can be an empty string. save_profile therefore tests the IBAN for emptiness
        // before it searches with it.
        return account_identity(it->is_string() ? it->get<std::string>() : it->dump());
    }
    return std::nullopt;
}

// Absent and null both give nullopt. A value that is not a string is kept as its JSON text, so the
// number 12 becomes "12".
std::optional<std::string> text_of(const Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Keys that identify or describe a profile rather than being one of its rules.
const std::set<std::string>& not_rules() {
    static const std::set<std::string> keys = {
        "id", "iban_normalized", "bank_anchor", "sync_meta", "bank_name", "account_number",
        "bic_normalized", "iban_signature", "auth_token", "bic_signature", "is_community",
        // the sources of the rules themselves
        "rules", "mapping_rules"};
    return keys;
}

// Columns whose text holds a box. A new box column has to be listed here too, or from_json would
// receive its raw text.
const char* const kBoxColumns[] = {"header_region",
                                   "field_bank_name",
                                   "field_account_holder",
                                   "field_iban",
                                   "field_bic",
                                   "field_account_number",
                                   "field_sort_code",
                                   "field_statement_date",
                                   "field_period_start",
                                   "field_opening_balance",
                                   "field_closing_balance",
                                   "field_total_debit",
                                   "field_total_credit",
                                   "body_region",
                                   "header_row",
                                   "footer_region"};

LayoutMapping mapping_from_row(Json row) {
    // A null column is passed on as nullopt, so box_from_text alone decides what an absent box
    // looks like. Columns the table lacks are left out.
    for (const char* box : kBoxColumns) {
        auto it = row.find(box);
        if (it == row.end()) continue;
        *it = workspace::box_from_text(it->is_string() ? std::optional<std::string>(*it)
                                                       : std::nullopt);
    }
    // Stored columns are cut down to the field names ColumnMapping knows, so a stray key in the
    // stored JSON does not reach from_json. A null or empty text leaves the list empty.
    Json columns = Json::array();
    if (row.contains("columns") && row["columns"].is_string() &&
        !row["columns"].get_ref<const std::string&>().empty()) {
        const Json stored = decode_json_text(row["columns"], "columns");
        const auto known = layout::ColumnMapping::schema().names();
        for (const Json& c : stored) {
            Json kept = Json::object();
            for (const std::string& k : known)
                if (c.contains(k)) kept[k] = c[k];
            columns.push_back(kept);
        }
    }
    row["columns"] = columns;
    // row_map delivers these flags as numbers, text or null; the record gets booleans, with null
    // as false.
    for (const char* flag :
         {"has_footer", "is_multi_segment", "year_inference", "synced_to_firestore"}) {
        if (row.contains(flag)) row[flag] = truthy(row[flag]);
    }
    // The fallback covers a missing column, a null and a value read as text alike.
    auto integer = [&](const char* key, int64_t fallback) {
        row[key] = row.contains(key) && row[key].is_number() ? row[key].get<int64_t>() : fallback;
    };
    integer("page_width_pt", 595);
    integer("page_height_pt", 842);
    integer("column_count", 0);
    row["v_offset"] = row.contains("v_offset") && row["v_offset"].is_number()
                          ? row["v_offset"].get<double>()
                          : 0.0;
    // These texts have no absent state in the record, so null becomes an empty string, as in
    // create_layout_mapping.
    for (const char* key :
         {"account_holder", "account_number", "opening_balance", "closing_balance"}) {
        if (!row.contains(key) || row[key].is_null()) row[key] = "";
    }
    return from_json<LayoutMapping>(row, Json::array({"layout_mappings"}));
}

// `tail` is pasted behind the SELECT, so it must be fixed SQL. With a width it needs exactly two
// placeholders, the lower and then the upper bound; without one it must have none.
std::vector<LayoutMapping> query_mappings(workspace::Workspace& ws, const std::string& tail,
                                          std::optional<int> width) {
    // Declared before the statement and so destroyed after it, since the statement works on this
    // connection's database.
    workspace::Connection conn = ws.connect();
    sqlite::Database& db = conn.db();
    const auto cols = table_columns(db, "layout_mappings");
    sqlite::Statement s =
        db.prepare("SELECT " + select_list(cols) + " FROM layout_mappings " + tail);
    // A width of 595 searches 590 to 600. create_layout_mapping rounds widths to multiples of 5,
    // so a page that landed one step off is still found.
    if (width) s.bind_all(*width - 5, *width + 5);
    std::vector<LayoutMapping> out;
    while (s.step())
        out.push_back(mapping_from_row(row_map(s, cols)));
    return out;
}

}  // namespace

// Inserts a profile or overwrites the one it matches, and returns the id used. The caller passes
// the whole profile, because what is left out is not kept from the old row.
std::string save_profile(workspace::Workspace& ws, const Json& profile_data) {
    if (!profile_data.is_object()) throw std::invalid_argument("a profile is an object");
    // The account number stands in only when neither IBAN key has a value.
    const std::optional<std::string> iban =
        identity(profile_data, {"iban_normalized", "iban_signature", "account_number"});
    const std::optional<std::string> bic =
        identity(profile_data, {"bic_normalized", "bic_signature"});
    const std::optional<std::string> anchor = text_of(profile_data, "bank_anchor");

    workspace::Connection conn = ws.connect();
    sqlite::Database& db = conn.db();
    // The searches for an existing row and the write that depends on them share this transaction,
    // which is committed last.
    sqlite::Transaction tx(db);

    // The id is settled by the first source that has one: the id given, the row with the same
    // bank_anchor, the row with the same IBAN and the lowest rowid, then a new UUID. A given id is
    // used even if no row has it yet.
    std::optional<std::string> id;
    if (auto it = profile_data.find("id"); it != profile_data.end() && truthy(*it))
        id = it->is_string() ? it->get<std::string>() : it->dump();
    if (!id && anchor && !anchor->empty())
        id = db.query_text("SELECT id FROM parser_profiles WHERE bank_anchor = ? LIMIT 1", *anchor);
    if (!id && iban && !iban->empty())
        id = db.query_text(
            "SELECT id FROM parser_profiles WHERE iban_normalized = ? ORDER BY rowid LIMIT 1",
            *iban);
    if (!id) id = uuid4();

    // A present null stays null; only an absent name defaults.
    std::optional<std::string> bank_name = "User Defined";
    if (profile_data.contains("bank_name")) bank_name = text_of(profile_data, "bank_name");

    Json rules = Json::object();
    // An empty `rules` is not truthy, so the search moves on to mapping_rules. The first filled
    // object is taken whole; the two are not merged.
    for (const char* source : {"rules", "mapping_rules"}) {
        auto it = profile_data.find(source);
        if (it != profile_data.end() && truthy(*it) && it->is_object()) {
            rules = *it;
            break;
        }
    }
    // Other top-level keys are taken in as rules unless the rules already name them: {"rules":
    // {"a": 1}, "a": 2, "b": 3} is stored as {"a": 1, "b": 3}.
    for (auto it = profile_data.begin(); it != profile_data.end(); ++it) {
        if (not_rules().count(it.key()) || rules.contains(it.key())) continue;
        rules[it.key()] = it.value();
    }
    Json sync_meta = Json::object();
    if (auto it = profile_data.find("sync_meta"); it != profile_data.end() && it->is_object())
        sync_meta = *it;
    const bool community =
        profile_data.contains("is_community") && truthy(profile_data["is_community"]);

    // On a known id each listed column is replaced, with null too: saving without a BIC clears the
    // stored one. The update keeps the row and its rowid, which the list queries use to break
    // ties.
    db.run(R"(INSERT INTO parser_profiles
                (id, bank_anchor, iban_normalized, bic_normalized, bank_name, rules_json,
                 sync_meta, is_community, updated_at)
              VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)
              ON CONFLICT(id) DO UPDATE SET
                bank_anchor = excluded.bank_anchor, iban_normalized = excluded.iban_normalized,
                bic_normalized = excluded.bic_normalized, bank_name = excluded.bank_name,
                rules_json = excluded.rules_json, sync_meta = excluded.sync_meta,
                is_community = excluded.is_community, updated_at = CURRENT_TIMESTAMP)",
           *id, anchor, iban, bic, bank_name, dump_default(rules), dump_default(sync_meta),
           community ? 1 : 0);
    tx.commit();
    return *id;
}

std::optional<ParserProfile> get_profile_by_anchor(workspace::Workspace& ws,
                                                   const std::string& anchor) {
    // save_profile can store an empty anchor, so an empty search text could match an unrelated
    // profile; it is answered before the database is opened.
    if (anchor.empty()) return std::nullopt;
    workspace::Connection conn = ws.connect();
    sqlite::Database& db = conn.db();
    const auto cols = table_columns(db, "parser_profiles");
    sqlite::Statement s = db.prepare("SELECT " + select_list(cols) +
                                     " FROM parser_profiles WHERE bank_anchor = ? LIMIT 1");
    s.bind(1, anchor);
    if (!s.step()) return std::nullopt;
    return profile_from_row(row_map(s, cols));
}

std::vector<ParserProfile> list_profiles(workspace::Workspace& ws) {
    workspace::Connection conn = ws.connect();
    sqlite::Database& db = conn.db();
    const auto cols = table_columns(db, "parser_profiles");
    // CURRENT_TIMESTAMP counts whole seconds, so profiles saved within one second tie; the higher
    // rowid then comes first.
    sqlite::Statement s = db.prepare("SELECT " + select_list(cols) +
                                     " FROM parser_profiles ORDER BY updated_at DESC, rowid DESC");
    std::vector<ParserProfile> out;
    while (s.step())
        out.push_back(profile_from_row(row_map(s, cols)));
    return out;
}

// An id that no row has deletes nothing and is not an error.
void delete_profile(workspace::Workspace& ws, const std::string& profile_id) {
    workspace::Connection conn = ws.connect();
    conn.db().run("DELETE FROM parser_profiles WHERE id = ?", profile_id);
}

std::vector<LayoutMapping> list_layout_mappings(workspace::Workspace& ws) {
    return query_mappings(ws, "ORDER BY updated_at DESC, rowid DESC", std::nullopt);
}

// Gives at most ten mappings, the latest update first; the number of confirmations only decides
// between equal update times.
std::vector<LayoutMapping> get_layout_mappings_by_width(workspace::Workspace& ws, int width) {
    return query_mappings(ws,
                          "WHERE page_width_pt BETWEEN ? AND ? "
                          "ORDER BY updated_at DESC, confirmed_by_users DESC, rowid DESC LIMIT 10",
                          width);
}

int64_t purge_layout_fingerprint(workspace::Workspace& ws, const std::string& fingerprint_id) {
    workspace::Connection conn = ws.connect();
    return conn.db().run("DELETE FROM layout_mappings WHERE fingerprint_id = ?", fingerprint_id);
}

// Discards the mapping: the code here reads layout_mappings and deletes from it, but does not
// write rows to it.
void save_layout_mapping(const LayoutMapping&) {}

std::optional<LayoutMapping> get_layout_mapping_exact(const std::string&) {
    return std::nullopt;
}

std::vector<LayoutMapping> get_layout_mappings_fuzzy(const std::string&, const std::string&) {
    return {};
}

std::vector<LayoutMapping> get_layout_mappings_fuzzy_geometry(const std::string&,
                                                              const std::string&, int, int,
                                                              std::optional<int>) {
    return {};
}

std::optional<Json> get_profile_by_hash(const std::string&) {
    return std::nullopt;
}

}  // namespace kestrova::ingestion
