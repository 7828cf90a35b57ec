#pragma once
// The user's cases in the current scope's database: cases (entities), their bank accounts,
// the statements stored under each account with their lines and verification, and the
// documents refused at import. Statements and lines are plain JSON objects here: every key the
// interface sends is kept. Each operation uses its own connection and one transaction.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace kestrova::workspace {

class Workspace;

// Where a re-saved statement was stored before.
struct StatementMove {
    std::string previous_account_id;
    std::optional<std::string> previous_entity_id;
    std::optional<std::string> previous_entity_name;

    Json to_json() const;
};

struct BankAccountInput {
    std::string id;
    std::string bank_name;
    std::string account_number;
    std::string account_type = "personal";
    std::string account_holder;
};

// Inserts the case, or replaces only its holder name (created_at is kept).
void save_entity(Workspace& ws, const std::string& entity_id, const std::string& holder_name);
// Inserts the account under the case, or replaces its other columns (its case never changes).
void save_bank_account(Workspace& ws, const BankAccountInput& account,
                       const std::string& entity_id);
// Stores the statement and exactly the given lines under the account, in one transaction.
// Returns where it was stored before when that was another account.
std::optional<StatementMove> save_statement(Workspace& ws, const Json& statement,
                                            const std::string& account_id,
                                            const Json& verification);
// Re-attaches accounts whose case id names exactly one case by its holder name.
int64_t repair_orphaned_bank_accounts(Workspace& ws);
// [EntitySummary], newest first.
Json list_entities(Workspace& ws);
bool rename_entity(Workspace& ws, const std::string& entity_id, const std::string& holder_name);
// True when the case row existed; its accounts, statements, lines and refused documents go too.
bool delete_entity(Workspace& ws, const std::string& entity_id);
// Appends the JSON text of the WorkspaceSnapshot of the case (the newest one without an id),
// read in one pass over its rows and written without a JSON tree of its lines; false, with
// nothing appended, when there is no such case.
bool append_workspace(std::string& out, Workspace& ws,
                      const std::optional<std::string>& entity_id = std::nullopt);
// The same snapshot as a JSON value, or nullopt.
std::optional<Json> get_workspace(Workspace& ws,
                                  const std::optional<std::string>& entity_id = std::nullopt);
int64_t delete_statement(Workspace& ws, const std::string& statement_id);
// Returns the row id (the document's own, else SHA-256 of "<account>|<file name>").
std::string save_rejected_document(Workspace& ws, const Json& document,
                                   const std::string& account_id);
int64_t delete_rejected_document(Workspace& ws, const std::string& rejected_id);
void clear_workspace(Workspace& ws);
void delete_bank_account(Workspace& ws, const std::string& account_id);

// What the rebuilt statement is made of, as read from the database.
struct StoredStatement {
    std::string id;
    std::optional<std::string> period_start;
    std::optional<std::string> period_end;
    Json metadata = Json::object();  // the stored metadata (without lines)
    std::string account_number;      // of the owning account
    std::string account_bank_name;
    Json transactions = Json::array();  // already rebuilt lines
};
// The statement object returned to the interface: fixed keys, in order, with fallbacks.
Json rebuild_statement(const StoredStatement& stored);

struct StoredLine {
    std::string id;
    std::string date;
    std::string amount;
    std::optional<std::string> description;
    std::optional<std::string> category;
    std::optional<std::string> subcategory;
    std::string json_data;
};
Json rebuild_line(const StoredLine& line);

}  // namespace kestrova::workspace
