// /categorise: categorising a statement, the user's corrections and keyword rules, the bulk
// community share and the category taxonomy. Every route answers 200 with its reply shape, also
// on failure; only an invalid body is refused (422).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/time_budget.h"
#include "routers/routes.h"
#include "services/categorise/categoriser.h"
#include "services/categorise/learning_store.h"
#include "services/categorise/taxonomy.h"
#include "services/llm/local_llm.h"
#include "services/settings/settings_store.h"

namespace kestrova {
namespace {

using namespace categorise;

// The whole statement travels in the request, so the route needs no stored copy of it. Consent
// defaults to false: a client that leaves it out has not agreed to the AI step.
struct CategoriseRequest {
    Statement statement;
    bool ai_consent = false;
    std::vector<std::string> skip_merchants;

    static const Schema<CategoriseRequest>& schema() {
        using T = CategoriseRequest;
        static const Schema<T> s = Schema<T>()
                                       .field("statement", &T::statement, req())
                                       .field("ai_consent", &T::ai_consent)
                                       .field("skip_merchants", &T::skip_merchants);
        return s;
    }
};

// Only the cleaned description and the category are required. An empty keyword means that no
// keyword rule is asked for, and community sync is on unless the client turns it off.
struct OverrideRequest {
    std::string description_clean;
    std::string category;
    std::optional<std::string> subcategory;
    bool allow_community_sync = true;
    std::string keyword;
    std::optional<std::string> auth_token;
    std::optional<std::string> counterparty_iban;

    static const Schema<OverrideRequest>& schema() {
        using T = OverrideRequest;
        static const Schema<T> s = Schema<T>()
                                       .field("description_clean", &T::description_clean, req())
                                       .field("category", &T::category, req())
                                       .field("subcategory", &T::subcategory)
                                       .field("allow_community_sync", &T::allow_community_sync)
                                       .field("keyword", &T::keyword)
                                       .field("auth_token", &T::auth_token)
                                       .field("counterparty_iban", &T::counterparty_iban);
        return s;
    }
};

// Undoing a correction also names the category it stored, so that its exact override goes too.
struct ForgetMerchantRequest {
    std::string description_clean;
    std::optional<std::string> counterparty_iban;
    // Nullopt skips the removal of the exact override, so an undo without a category touches only
    // what the store learned about the merchant.
    std::optional<std::string> override_category;
    std::optional<std::string> override_subcategory;

    static const Schema<ForgetMerchantRequest>& schema() {
        using T = ForgetMerchantRequest;
        static const Schema<T> s = Schema<T>()
                                       .field("description_clean", &T::description_clean, req())
                                       .field("counterparty_iban", &T::counterparty_iban)
                                       .field("override_category", &T::override_category)
                                       .field("override_subcategory", &T::override_subcategory);
        return s;
    }
};

struct DeleteKeywordRuleRequest {
    std::string keyword;

    static const Schema<DeleteKeywordRuleRequest>& schema() {
        using T = DeleteKeywordRuleRequest;
        static const Schema<T> s = Schema<T>().field("keyword", &T::keyword, req());
        return s;
    }
};

// The keyword selects the rule and cannot itself be changed here; renaming one takes a delete and
// a new correction. An absent subcategory is passed on as empty text.
struct UpdateKeywordRuleRequest {
    std::string keyword;
    std::string category;
    std::optional<std::string> subcategory;

    static const Schema<UpdateKeywordRuleRequest>& schema() {
        using T = UpdateKeywordRuleRequest;
        static const Schema<T> s = Schema<T>()
                                       .field("keyword", &T::keyword, req())
                                       .field("category", &T::category, req())
                                       .field("subcategory", &T::subcategory);
        return s;
    }
};

// The token is optional, so an empty object is a valid body.
struct BulkSyncRequest {
    std::optional<std::string> auth_token;

    static const Schema<BulkSyncRequest>& schema() {
        using T = BulkSyncRequest;
        static const Schema<T> s = Schema<T>().field("auth_token", &T::auth_token);
        return s;
    }
};

const Logger& logger() {
    static const Logger l("categorise.routes");
    return l;
}

// The categorisation objects of the process, built when the routes are attached.
struct Categorisation {
    // Members are constructed in this order, whatever the initialiser list says. The categoriser
    // comes last because its options hold pointers to the taxonomy and the store, which must
    // already exist when it is built. Destruction runs in reverse, so the categoriser also goes
    // before the objects it points to.
    Taxonomy taxonomy;
    LearningStore store;
    Categoriser categoriser;

    Categorisation(llm::ModelTasks* model, ShareSink share,
                   const settings::SettingsReader& settings)
        : taxonomy(shipped_data_dir() / "category_translations.json",
                   shipped_data_dir() / "merchant_enrichments.json", settings),
          store(store_options(model, std::move(share), settings)),
          categoriser(categoriser_options(model, settings)) {}

    // Static because it runs while the store is still being built: it needs nothing from the
    // object and so cannot touch an unfinished member.
    static LearningStoreOptions store_options(llm::ModelTasks* model, ShareSink share,
                                              const settings::SettingsReader& settings) {
        // Begins with the service defaults for these settings, then replaces only the model and
        // the share sink.
        LearningStoreOptions o = LearningStoreOptions::service_defaults(settings);
        o.model = model;
        o.share = std::move(share);
        return o;
    }
    // Not static, since it takes the addresses of two members. Those addresses tie the options to
    // this very object: a copied or moved Categorisation would leave its categoriser pointing at
    // the old one.
    CategoriserOptions categoriser_options(llm::ModelTasks* model,
                                           const settings::SettingsReader& settings) {
        CategoriserOptions o;
        // Shipped rules come from the data directory of the installation and user rules from the
        // data root, so the two files can share a name without one overwriting the other.
        o.shipped_rules = shipped_data_dir() / "category_rules.json";
        o.user_rules = data_root() / "category_rules.json";
        o.dictionary = shipped_data_dir() / "merchant_dictionary.json";
        o.taxonomy = &taxonomy;
        o.store = &store;
        o.model = model;
        o.settings = settings;
        return o;
    }
};

Json transactions_json(const std::vector<Transaction>& transactions) {
    // Starting with an explicit array makes an empty list come out as [] and not as null, so
    // clients can loop over it without a check.
    Json out = Json::array();
    for (const auto& t : transactions)
        out.push_back(to_json(t));
    return out;
}

// The reply's members in their order. The transaction list is moved into its place: growing
// an object copies the members already in it.
Json reply(Json transactions, int categorised, int rules, int cached, int uncategorised,
           Json unknown, Json error) {
    // The two null entries hold the places of the large members, so the lists are moved in only
    // after the object has all its keys. Both are replaced before the return.
    Json out = {{"transactions", nullptr},
                {"categorised_count", categorised},
                {"rule_count", rules},
                {"cached_count", cached},
                {"uncategorised_count", uncategorised},
                {"unknown_merchants", nullptr},
                {"error", std::move(error)}};
    out["transactions"] = std::move(transactions);
    out["unknown_merchants"] = std::move(unknown);
    return out;
}

// Categorises the sent lines under a time budget and answers with the new list and its counts. A
// failure inside the categoriser still gives a usable reply: the lines as they came in, plus the
// error text.
Response categorise_statement(Categorisation& c, const Request& req,
                              std::chrono::milliseconds budget) {
    // Read outside the try block on purpose: an exception for an invalid body must leave this
    // function to become the 422 reply, not be turned into a 200 with an error member.
    const auto body = req.body_as<CategoriseRequest>();
    // The scope has to be a named variable that lives to the end of the function. An unnamed
    // temporary would end with this statement, before the categoriser starts.
    const BudgetScope scope{TimeBudget(budget)};
    // Holds at most one name. A missing or empty holder leaves the list empty, so the categoriser
    // is never given a blank name to match.
    std::vector<std::string> holders;
    if (body.statement.account_holder && !body.statement.account_holder->empty())
        holders.push_back(*body.statement.account_holder);
    try {
        const auto result = c.categoriser.categorise(body.statement.transactions, body.ai_consent,
                                                     body.skip_merchants, holders);
        // Counted from the final list, with an empty category treated like a missing one. The
        // uncategorised count is the remainder: of 10 lines with 7 categorised, 3 are reported as
        // uncategorised.
        int categorised = 0;
        for (const auto& t : result.transactions)
            if (t.category && !t.category->empty()) ++categorised;
        return Response::json(reply(transactions_json(result.transactions), categorised,
                                    result.rule_count, result.cached_count,
                                    static_cast<int>(result.transactions.size()) - categorised,
                                    Json(result.unknown_merchants), nullptr));
    } catch (const std::exception& e) {
        // All four counts are 0 in this reply, the uncategorised one included, even though lines
        // are returned. A client has to look at the error member before it trusts the counts.
        logger().error(std::string("Categorisation error: ") + e.what());
        return Response::json(reply(transactions_json(body.statement.transactions), 0, 0, 0, 0,
                                    Json::array(), e.what()));
    }
}

// Stores a correction made by the user. The body is read before the try block, so an invalid one
// is refused, while a failure in the store is answered with success false.
Response apply_override(Categorisation& c, const Request& req, std::chrono::milliseconds budget) {
    const auto body = req.body_as<OverrideRequest>();
    // The model may name the merchant of the correction; it gets the same budget.
    const BudgetScope scope{TimeBudget(budget)};
    try {
        Correction correction;
        correction.description_clean = body.description_clean;
        correction.category = body.category;
        correction.subcategory = body.subcategory.value_or("");
        // A correction comes from the user directly, so it is stored with full confidence and not
        // with an estimate.
        correction.confidence = 1.0;
        correction.allow_sync = body.allow_community_sync;
        correction.keyword = body.keyword;
        correction.auth_token = body.auth_token;
        correction.counterparty_iban = body.counterparty_iban;
        // Must come before the reply is built: if it throws, the client gets success false and no
        // keyword_refused member.
        c.store.cache_store(correction);
        // A typed keyword the store kept no rule for is said so, never passed over.
        const bool refused = !text::strip(body.keyword).empty() && is_generic_keyword(body.keyword);
        // The two members are independent. A keyword that is too general gives success true with
        // keyword_refused true, because the correction itself was stored; a blank keyword gives
        // false, as no rule was asked for.
        return Response::json({{"success", true}, {"keyword_refused", refused}});
    } catch (const std::exception& e) {
        logger().error(std::string("Override failed: ") + e.what());
        return Response::json({{"success", false}});
    }
}

// Whether the store would refuse the keyword as too general to be a rule, asked before a
// correction is saved so the editor promises only what the store will keep.
Response check_keyword(const Request& req) {
    // A missing parameter is treated as empty text and answers too_general false. The test is the
    // same expression as in apply_override; the two must change together, or the editor's preview
    // would disagree with the result of saving.
    const std::string keyword = req.query("keyword").value_or("");
    const bool too_general = !text::strip(keyword).empty() && is_generic_keyword(keyword);
    return Response::json({{"keyword", keyword}, {"too_general", too_general}});
}

// Undoes a correction in up to two steps: the merchant is forgotten first, then the exact override
// goes if the request names its category.
Response forget_merchant(Categorisation& c, const Request& req) {
    const auto body = req.body_as<ForgetMerchantRequest>();
    try {
        // The success member reports the result of this step alone; the override removal adds to
        // it only by throwing, which turns the whole reply into success false.
        bool ok = c.store.forget_merchant(body.description_clean, body.counterparty_iban);
        if (body.override_category)
            c.store.remove_override(body.description_clean, *body.override_category,
                                    body.override_subcategory.value_or(""));
        return Response::json({{"success", ok}});
    } catch (const std::exception& e) {
        logger().error(std::string("Forget-merchant failed: ") + e.what());
        return Response::json({{"success", false}});
    }
}

// Returns the rules as an array in both cases. On failure the array is empty and an error member
// is added, which is how a client tells a failed listing from a user without rules.
Response list_keyword_rules(Categorisation& c) {
    try {
        Json rules = Json::array();
        for (const auto& r : c.store.list_keyword_rules())
            rules.push_back(r.to_json());
        return Response::json({{"rules", rules}});
    } catch (const std::exception& e) {
        logger().error(std::string("Keyword-rule listing failed: ") + e.what());
        return Response::json({{"rules", Json::array()}, {"error", e.what()}});
    }
}

Response delete_keyword_rule(Categorisation& c, const Request& req) {
    const auto body = req.body_as<DeleteKeywordRuleRequest>();
    try {
        // The store's own result is passed through, so success can be false without any exception
        // or log entry.
        return Response::json({{"success", c.store.delete_keyword_rule(body.keyword)}});
    } catch (const std::exception& e) {
        logger().error(std::string("Keyword-rule delete failed: ") + e.what());
        return Response::json({{"success", false}});
    }
}

// Changes the category of an existing rule by its keyword. As with deletion, success is the
// store's answer, and an exception is logged and answered as false.
Response update_keyword_rule(Categorisation& c, const Request& req) {
    const auto body = req.body_as<UpdateKeywordRuleRequest>();
    try {
        return Response::json(
            {{"success", c.store.update_keyword_rule(body.keyword, body.category,
                                                     body.subcategory.value_or(""))}});
    } catch (const std::exception& e) {
        logger().error(std::string("Keyword-rule update failed: ") + e.what());
        return Response::json({{"success", false}});
    }
}

// Shares the trained categories in one request and reports how many were synced. Here success true
// means only that the call returned without an exception; the count says whether anything was
// sent, and may be 0.
Response bulk_sync(Categorisation& c, const Request& req) {
    const auto body = req.body_as<BulkSyncRequest>();
    try {
        return Response::json(
            {{"success", true},
             {"synced_count", c.store.sync_all_trained_categories(body.auth_token)}});
    } catch (const std::exception& e) {
        logger().error(std::string("Bulk sync request failed: ") + e.what());
        // No synced_count on this path, so a client has to test success before reading the count.
        return Response::json({{"success", false}, {"error", e.what()}});
    }
}

}  // namespace

// Builds one Categorisation and attaches the routes that work on it. The context is captured by
// reference, so it has to outlive the app's routes.
void register_categorise_routes(App& app, ServiceContext& ctx) {
    // Each handler that needs the object captures a copy of this shared pointer, which keeps it
    // alive after this function returns. It is built in place and never copied, as its internal
    // pointers require. The settings are passed as a function, so each call reads the current
    // values and not those at start-up.
    auto c = std::make_shared<Categorisation>(&ctx.model_engine, ctx.community_share,
                                              [&ctx] { return ctx.settings.read(); });
    // Given to every route that uses the shared Categorisation. The keyword check uses no shared
    // object and is registered without it.
    const auto loop = RouteMode::Loop;
    // A budget set in the context wins over the built-in one. It is read once, at registration, so
    // a later change to the context does not reach the handlers.
    const std::chrono::milliseconds budget =
        ctx.request_budget.value_or(categorise::kModelPassBudget);
    app.post(
        "/categorise",
        [c, budget](const Request& r) { return categorise_statement(*c, r, budget); }, loop);
    app.get(
        "/categorise/categories",
        [c](const Request& r) {
            return Response::json(c->taxonomy.all_categories(r.query("lang").value_or("")));
        },
        loop);
    app.get(
        "/categorise/taxonomy",
        [c](const Request& r) {
            // The document is a local value, so the members added below affect this reply only.
            Json doc = c->taxonomy.category_taxonomy(r.query("lang").value_or(""));
            // The interface's preview of a correction counts what the two guards leave.
            for (Json& category : doc["categories"]) {
                // A category without a key reads as empty text here instead of throwing, and the
                // two guards are still asked.
                const std::string key = category.value("key", std::string());
                category["outward_only"] = categorise::is_outward_only(key);
                category["inward_only"] = categorise::is_inward_only(key);
            }
            return Response::json(doc);
        },
        loop);
    app.post(
        "/categorise/override",
        [c, budget](const Request& r) { return apply_override(*c, r, budget); }, loop);
    // Takes no Categorisation, because the test is a free function that needs only the keyword.
    app.get("/categorise/keyword-check", [](const Request& r) { return check_keyword(r); });
    app.post(
        "/categorise/forget-merchant", [c](const Request& r) { return forget_merchant(*c, r); },
        loop);
    app.get(
        "/categorise/keyword-rules", [c](const Request&) { return list_keyword_rules(*c); }, loop);
    // Deleting and updating are POST routes with the keyword in the body, so a keyword with spaces
    // or slashes needs no escaping in the path.
    app.post(
        "/categorise/keyword-rules/delete",
        [c](const Request& r) { return delete_keyword_rule(*c, r); }, loop);
    app.post(
        "/categorise/keyword-rules/update",
        [c](const Request& r) { return update_keyword_rule(*c, r); }, loop);
    app.post(
        "/categorise/sync", [c](const Request& r) { return bulk_sync(*c, r); }, loop);
}

}  // namespace kestrova
