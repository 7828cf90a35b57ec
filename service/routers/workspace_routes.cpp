/*
 * Registers the HTTP endpoints under /workspace and connects each one to the workspace store. A
 * handler reads a typed body or a path parameter, calls the store and wraps the outcome in JSON.
 * The request structs describe their bodies through a static schema, which also sets the length
 * limits. Errors travel outwards through up to two wrappers: needs_parent turns a refused foreign
 * key into a 404 naming the parent, and guarded around it turns what is left into a 500. Snapshots
 * are the exception to building Json objects, being assembled as text.
 */
#include <optional>
#include <string>
#include <string_view>

#include "routers/routes.h"
#include "services/workspace/workspace_db.h"
#include "services/workspace/workspace_store.h"

namespace kestrova {
namespace {

// Ids are generated (a few dozen characters) and names are typed by people: nothing needs more,
// and a value of megabytes would be stored and sent back on every read.
constexpr size_t kMaxIdLength = 256;
constexpr size_t kMaxNameLength = 1024;

// Serves for a record's own id and for the id of its parent alike, so a parent reference has the
// same limit as the id it points to.
FieldSpec id_field() {
    return req().at_most(kMaxIdLength);
}
FieldSpec name_field() {
    return req().at_most(kMaxNameLength);
}

// The optional keeps a missing uid apart from an empty string; both reach activate() as they are,
// which decides what they mean.
struct ScopeRequest {
    std::optional<std::string> uid;

    static const Schema<ScopeRequest>& schema() {
        // A function-local static is built once, on the first call, and its initialisation is
        // thread-safe; later requests share the same schema by reference. The other request
        // structs do the same.
        static const Schema<ScopeRequest> s =
            Schema<ScopeRequest>().field("uid", &ScopeRequest::uid, opt().at_most(kMaxIdLength));
        return s;
    }
};

// Body of both POST /workspace/entities and POST /workspace/entity, so a change to a field or
// limit here affects the two routes together.
struct EntityRequest {
    std::string id;
    std::string holderName;

    static const Schema<EntityRequest>& schema() {
        using T = EntityRequest;
        static const Schema<T> s = Schema<T>()
                                       .field("id", &T::id, id_field())
                                       .field("holderName", &T::holderName, name_field());
        return s;
    }
};

// The entity's id comes from the path in a rename, so the body holds nothing but the new name.
struct EntityRenameRequest {
    std::string holderName;

    static const Schema<EntityRenameRequest>& schema() {
        using T = EntityRenameRequest;
        static const Schema<T> s = Schema<T>().field("holderName", &T::holderName, name_field());
        return s;
    }
};

// The id is the account's own and entity_id names its parent, which goes to the store as a
// separate argument. accountHolder is the one field declared with opt(); as a plain string it
// cannot tell an omitted value from an empty one.
struct AccountRequest {
    std::string id;
    std::string entity_id;
    std::string bankName;
    std::string accountNumber;
    std::string accountType;
    std::string accountHolder;

    static const Schema<AccountRequest>& schema() {
        using T = AccountRequest;
        static const Schema<T> s =
            Schema<T>()
                .field("id", &T::id, id_field())
                .field("entity_id", &T::entity_id, id_field())
                .field("bankName", &T::bankName, name_field())
                .field("accountNumber", &T::accountNumber, name_field())
                .field("accountType", &T::accountType, name_field())
                .field("accountHolder", &T::accountHolder, opt().at_most(kMaxNameLength));
        return s;
    }
};

// The statement and its verification are held as maps of free JSON. The schema requires both keys
// but says nothing about what is inside them, so their contents are a matter for the store.
struct StatementRequest {
    std::string account_id;
    TextMap<Json> statement;
    TextMap<Json> verification;

    static const Schema<StatementRequest>& schema() {
        using T = StatementRequest;
        static const Schema<T> s = Schema<T>()
                                       .field("account_id", &T::account_id, id_field())
                                       .field("statement", &T::statement, req())
                                       .field("verification", &T::verification, req());
        return s;
    }
};

struct RejectedDocumentRequest {
    std::string account_id;
    TextMap<Json> document;

    static const Schema<RejectedDocumentRequest>& schema() {
        using T = RejectedDocumentRequest;
        static const Schema<T> s = Schema<T>()
                                       .field("account_id", &T::account_id, id_field())
                                       .field("document", &T::document, req());
        return s;
    }
};

// Returned by value, so a handler can add its own keys to the reply without touching anyone
// else's.
Json ok() {
    return Json{{"status", "ok"}};
}

// Route-level errors (404, 422) pass through; any other failure is a 500 carrying its text.
template <class F>
Response guarded(F&& handler) {
    try {
        return handler();
    } catch (const HttpError&) {
        // These two clauses must stay ahead of the std::exception one, which would otherwise turn
        // a 404 into a 500 for a type derived from it. The bare throw passes on the original
        // object with its full type.
        throw;
    } catch (const ValidationError&) {
        throw;
    } catch (const std::exception& e) {
        throw HttpError(500, e.what());
    }
}

// {"status": "ok", "workspace": <snapshot>}, written as text: a case's snapshot is megabytes.
std::string snapshot_reply_start() {
    // The text stops right after the "workspace" key, so the caller must append one JSON value and
    // then the closing brace to get a valid document.
    return R"({"status":"ok","workspace":)";
}

HttpError entity_not_found(const std::string& id) {
    return HttpError(404, "Entity '" + id + "' not found");
}

// A row whose parent does not exist is refused by the database; the caller learns which
// parent is missing instead of a database error.
template <class F>
Response needs_parent(const std::string& kind, const std::string& id, F&& save) {
    try {
        return save();
    } catch (const HttpError&) {
        throw;
    } catch (const ValidationError&) {
        throw;
    } catch (const std::exception& e) {
        // The cause is recognised by SQLite's message text, compared case-sensitively. An error
        // with other wording is rethrown and becomes a 500 in the surrounding guarded().
        if (std::string_view(e.what()).find("FOREIGN KEY constraint failed") ==
            std::string_view::npos)
            throw;
        // With kind "Entity" and id "e1" the caller reads "Entity 'e1' not found". Being an
        // HttpError, it passes through guarded() unchanged.
        throw HttpError(404, kind + " '" + id + "' not found");
    }
}

void register_scope_routes(App& app, ServiceContext& ctx) {
    app.post("/workspace/scope", [&ctx](const Request& req) {
        // Parsed outside the try, so an invalid_argument raised while reading the body is not
        // reported as a problem with uid.
        const auto body = req.body_as<ScopeRequest>();
        try {
            return Response::json(Json{{"scope", ctx.workspace.activate(body.uid)}});
        } catch (const std::invalid_argument& e) {
            // Reported against body.uid, in the form of a validation error, with the store's own
            // message as the text.
            throw ValidationError({{Json::array({"body", "uid"}), e.what(), "string_too_long"}});
        }
    });
    app.get("/workspace/scope", [&ctx](const Request&) {
        return Response::json(Json{{"scope", ctx.workspace.current()}});
    });
}

void register_snapshot_routes(App& app, workspace::Workspace& ws) {
    using namespace workspace;
    app.get("/workspace", [&ws](const Request&) {
        return guarded([&] {
            std::string reply = snapshot_reply_start();
            // False means there is nothing to show. The half-built text is dropped and a small
            // reply is sent instead; an empty workspace is no error on this route.
            if (!append_workspace(reply, ws)) return Response::json(Json{{"status", "empty"}});
            reply += '}';
            // Moved, because the text can be megabytes long.
            return Response::json_text(std::move(reply));
        });
    });
    app.del("/workspace", [&ws](const Request&) {
        return guarded([&] {
            clear_workspace(ws);
            return Response::json(ok());
        });
    });
}

void register_entity_routes(App& app, workspace::Workspace& ws) {
    using namespace workspace;
    app.get("/workspace/entities", [&ws](const Request&) {
        return guarded([&] {
            Json r = ok();
            r["entities"] = list_entities(ws);
            return Response::json(r);
        });
    });
    app.post("/workspace/entities", [&ws](const Request& req) {
        return guarded([&] {
            const auto body = req.body_as<EntityRequest>();
            save_entity(ws, body.id, body.holderName);
            Json r = ok();
            r["id"] = body.id;
            r["holderName"] = body.holderName;
            return Response::json(r);
        });
    });
    app.get("/workspace/entities/{entity_id}", [&ws](const Request& req) {
        return guarded([&] {
            const std::string id = req.param("entity_id");
            std::string reply = snapshot_reply_start();
            // The same call as for the whole workspace, narrowed to one entity; here false means
            // the entity is unknown and gives a 404.
            if (!append_workspace(reply, ws, id)) throw entity_not_found(id);
            reply += '}';
            return Response::json_text(std::move(reply));
        });
    });
    app.patch("/workspace/entities/{entity_id}", [&ws](const Request& req) {
        return guarded([&] {
            const std::string id = req.param("entity_id");
            const auto body = req.body_as<EntityRenameRequest>();
            // The reply is built after this check, so the new name is echoed only when the store
            // has accepted it.
            if (!rename_entity(ws, id, body.holderName)) throw entity_not_found(id);
            Json r = ok();
            r["id"] = id;
            r["holderName"] = body.holderName;
            return Response::json(r);
        });
    });
    app.del("/workspace/entities/{entity_id}", [&ws](const Request& req) {
        return guarded([&] {
            const std::string id = req.param("entity_id");
            if (!delete_entity(ws, id)) throw entity_not_found(id);
            return Response::json(ok());
        });
    });

    // Saves exactly as POST /workspace/entities does, but answers with the status alone.
    app.post("/workspace/entity", [&ws](const Request& req) {
        return guarded([&] {
            const auto body = req.body_as<EntityRequest>();
            save_entity(ws, body.id, body.holderName);
            return Response::json(ok());
        });
    });
}

// Accounts, statements and rejected documents.
void register_document_routes(App& app, workspace::Workspace& ws) {
    using namespace workspace;
    app.post("/workspace/account", [&ws](const Request& req) {
        return guarded([&] {
            const auto body = req.body_as<AccountRequest>();
            return needs_parent("Entity", body.entity_id, [&] {
                // The braces fill the account record by position: id, bank name, number, type,
                // holder. All five are strings, so the compiler would not notice two of them
                // swapped.
                save_bank_account(ws,
                                  {body.id, body.bankName, body.accountNumber, body.accountType,
                                   body.accountHolder},
                                  body.entity_id);
                return Response::json(ok());
            });
        });
    });
    app.post("/workspace/statement", [&ws](const Request& req) {
        return guarded([&] {
            const auto body = req.body_as<StatementRequest>();
            return needs_parent("Bank account", body.account_id, [&] {
                auto move = save_statement(ws, to_json(body.statement), body.account_id,
                                           to_json(body.verification));
                Json r = ok();
                // The key appears only when the store reports a move, so a client has to test for
                // its presence.
                if (move) r["moved_from"] = move->to_json();
                return Response::json(r);
            });
        });
    });
    app.del("/workspace/account/{account_id}", [&ws](const Request& req) {
        return guarded([&] {
            // No result is examined here, so this handler raises no 404 of its own for an unknown
            // account.
            delete_bank_account(ws, req.param("account_id"));
            return Response::json(ok());
        });
    });
    app.post("/workspace/rejected", [&ws](const Request& req) {
        return guarded([&] {
            const auto body = req.body_as<RejectedDocumentRequest>();
            return needs_parent("Bank account", body.account_id, [&] {
                Json r = ok();
                // The id is the store's return value, not something the request supplied, so the
                // client learns it from this reply.
                r["id"] = save_rejected_document(ws, to_json(body.document), body.account_id);
                return Response::json(r);
            });
        });
    });
    app.del("/workspace/rejected/{rejected_id}", [&ws](const Request& req) {
        return guarded([&] {
            Json r = ok();
            // The store's result is passed on as it is, and an unknown id is not turned into a 404
            // as it is for statements.
            r["deleted"] = delete_rejected_document(ws, req.param("rejected_id"));
            return Response::json(r);
        });
    });
    app.del("/workspace/statement/{statement_id}", [&ws](const Request& req) {
        return guarded([&] {
            const std::string id = req.param("statement_id");
            int64_t n = delete_statement(ws, id);
            // Zero rows deleted means that no such statement was stored.
            if (n == 0) throw HttpError(404, "Statement '" + id + "' not found in database");
            Json r = ok();
            r["deleted"] = n;
            return Response::json(r);
        });
    });
}

}  // namespace

// The handlers keep references to ctx and its workspace, not copies, so ctx must outlive the app.
// All four groups work on the same workspace object.
void register_workspace_routes(App& app, ServiceContext& ctx) {
    register_scope_routes(app, ctx);
    register_snapshot_routes(app, ctx.workspace);
    register_entity_routes(app, ctx.workspace);
    register_document_routes(app, ctx.workspace);
}

}  // namespace kestrova
