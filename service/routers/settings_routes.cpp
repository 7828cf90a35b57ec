/*
 * Reads and changes the settings document and the logo used on reports. A request body is checked
 * against a schema with length limits, then reduced to the keys that should change. Those reach
 * the store through a function that is given the current document, which lets a partial branding
 * block be merged onto the stored one. The logo routes change the image first and record its path
 * in the branding block afterwards. The handlers share the context's one store by reference.
 */
#include <optional>
#include <string>

#include "core/log.h"
#include "routers/routes.h"
#include "services/branding/branding_defaults.h"
#include "services/branding/logo_store.h"
#include "services/settings/settings_store.h"

namespace kestrova {
namespace {

// An integer or fractional number; numeric text is read as the number it spells.
struct Number {
    // Kept as JSON, so an integer such as 10000 is written back as an integer and not as 10000.0.
    Json value;
};

}  // namespace

// An explicit specialization has to stand in a namespace that encloses the template, which an
// unnamed one does not; so the unnamed namespace is closed above and opened again below.
template <>
struct Codec<Number> {
    template <class V>
    static bool read(const V& value, Number& out, const Loc& loc, Issues& issues,
                     const FieldSpec&) {
        const Json& j = json_value::to_json(value);
        // A JSON true or false does not count as a number and falls through to the error.
        if (j.is_number()) {
            out.value = j;
            return true;
        }
        if (j.is_string()) {
            // The text is parsed as JSON: "10000" and "1e4" are accepted, while "true" parses but
            // is refused because the result is not a number.
            if (auto parsed = parse_json(j.get<std::string>()); parsed && parsed->is_number()) {
                out.value = *parsed;
                return true;
            }
        }
        // The problem is added to the list and false returned, with no exception, and `out` is
        // left untouched.
        record_detail::add(issues, loc, "Input should be a valid number", "float_type");
        return false;
    }
    static Json write(const Number& n) { return n.value; }
};
// Described as a plain number, although the reader above also takes numeric text.
template <>
struct WireOf<Number> {
    static WireType type() { return {WireType::Kind::kNumber, {}}; }
};

namespace {

// Settings are a few words, names and paths: a value longer than these is refused (422)
// rather than stored into every later read of the document.
constexpr size_t kMaxWord = 64;    // a language, currency, theme, model id or colour
constexpr size_t kMaxText = 4096;  // a path, a firm's name, address or contact

FieldSpec word() {
    return opt().at_most(kMaxWord);
}
FieldSpec text_field() {
    return opt().at_most(kMaxText);
}

// A patch, not a whole block: fields the client leaves out stay nullopt.
struct BrandingUpdate {
    std::optional<bool> use_custom;
    std::optional<std::string> firm_name, firm_tagline, firm_address, firm_contact, firm_website,
        logo_path, accent_color;

    static const Schema<BrandingUpdate>& schema() {
        using T = BrandingUpdate;
        static const Schema<T> s = Schema<T>()
                                       .field("use_custom", &T::use_custom)
                                       .field("firm_name", &T::firm_name, text_field())
                                       .field("firm_tagline", &T::firm_tagline, text_field())
                                       .field("firm_address", &T::firm_address, text_field())
                                       .field("firm_contact", &T::firm_contact, text_field())
                                       .field("firm_website", &T::firm_website, text_field())
                                       .field("logo_path", &T::logo_path, text_field())
                                       .field("accent_color", &T::accent_color, word());
        return s;
    }
};

struct SettingsUpdate {
    std::optional<std::string> language, currency, theme;
    std::optional<bool> sync_enabled;
    // The user's consent to community sharing: withdrawn or given again on the Settings page.
    std::optional<bool> allow_community_sync;
    std::optional<Number> large_cash_threshold;
    std::optional<std::string> ai_model, ai_model_custom_path;
    std::optional<BrandingUpdate> report_branding;

    static const Schema<SettingsUpdate>& schema() {
        using T = SettingsUpdate;
        static const Schema<T> s =
            Schema<T>()
                .field("language", &T::language, word())
                .field("currency", &T::currency, word())
                .field("theme", &T::theme, word())
                .field("sync_enabled", &T::sync_enabled)
                .field("allow_community_sync", &T::allow_community_sync)
                .field("large_cash_threshold", &T::large_cash_threshold)
                .field("ai_model", &T::ai_model, word())
                .field("ai_model_custom_path", &T::ai_model_custom_path, text_field())
                .field("report_branding", &T::report_branding);
        return s;
    }
};

struct LogoUploadRequest {
    std::string source_path;

    static const Schema<LogoUploadRequest>& schema() {
        using T = LogoUploadRequest;
        // An empty path is refused here, before the logo store is asked to read anything.
        static const Schema<T> s =
            Schema<T>().field("source_path", &T::source_path, req().at_least(1).at_most(kMaxText));
        return s;
    }
};

const Logger& logger() {
    static const Logger l("settings.routes");
    return l;
}

// Gives null when no branding was ever stored, so merge_branding must accept null as its starting
// point.
Json stored_branding(const Json& doc) {
    auto it = doc.find("report_branding");
    return it == doc.end() ? Json(nullptr) : *it;
}

// Merges `patch` onto the stored branding block and stores the result.
Json store_branding(settings::SettingsStore& store, const Json& patch) {
    // The stored block is read inside the callback, from the document being modified. Reading it
    // beforehand could merge onto a block that another request has since replaced.
    return store.modify([&](const Json& current) {
        return Json{{"report_branding", branding::merge_branding(stored_branding(current), patch)}};
    });
}

Response post_settings(settings::SettingsStore& store, const Request& req) {
    const auto body = req.body_as<SettingsUpdate>();
    // Every field that is not null, except the branding block, replaces its key.
    Json plain = to_json(body);
    // Taken out because the client's block may be partial: stored as it stands, it would wipe the
    // branding fields that were not sent. It is merged below instead.
    plain.erase("report_branding");
    Json updates = Json::object();
    // Null means "leave as it is": {"language": "de", "theme": null} changes the language alone. A
    // setting therefore cannot be cleared by sending null.
    for (auto it = plain.begin(); it != plain.end(); ++it)
        if (!it.value().is_null()) updates[it.key()] = it.value();
    try {
        Json doc = store.modify([&](const Json& current) {
            // Works on a copy, so the captured updates stay as the request gave them.
            Json u = updates;
            if (body.report_branding)
                u["report_branding"] = branding::merge_branding(stored_branding(current),
                                                                to_json(*body.report_branding));
            return u;
        });
        return Response::json(doc);
    } catch (const std::exception& e) {
        // A failed store is logged and answered with an error body. Reading the request stands
        // outside the try block, so its exceptions are not turned into this reply.
        logger().error(std::string("Failed to update settings: ") + e.what());
        return Response::json(Json{{"error", e.what()}});
    }
}

Response upload_logo(settings::SettingsStore& store, const Request& req) {
    const auto body = req.body_as<LogoUploadRequest>();
    std::string stored;
    try {
        // Saved before the settings are touched: when this fails, the handler throws and the
        // stored branding keeps its earlier path. A rejected image is the caller's error (400),
        // and other failures are logged and answered with 500.
        stored = branding::save_uploaded_logo(body.source_path);
    } catch (const branding::LogoRejected& e) {
        throw HttpError(400, e.what());
    } catch (const std::exception& e) {
        logger().error(std::string("Logo upload failed: ") + e.what());
        throw HttpError(500, e.what());
    }
    // Sets both keys in one change, so the document never names the new logo while custom branding
    // is still switched off.
    return Response::json(store_branding(store, Json{{"logo_path", stored}, {"use_custom", true}}));
}

// The stored logo itself, for the settings page's preview.
Response stored_logo(const Request&) {
    auto logo = branding::read_stored_logo();
    if (!logo) throw HttpError(404, "No custom logo");
    Response r;
    r.body = std::move(logo->bytes);
    r.content_type = logo->media_type;
    // The address stays the same when the logo changes, so a cached copy could show the old
    // picture; nosniff holds the browser to the media type given above.
    r.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    return r;
}

// A failure to clear the image only leaves a warning, and the path is emptied regardless. The
// patch does not name use_custom.
Response reset_logo(settings::SettingsStore& store) {
    try {
        branding::clear_custom_logo();
    } catch (const std::exception& e) {
        logger().warning(std::string("Could not clear custom logo: ") + e.what());
    }
    return Response::json(store_branding(store, Json{{"logo_path", ""}}));
}

}  // namespace

void register_settings_routes(App& app, ServiceContext& ctx) {
    // The lambdas keep this reference after the function returns, so the context must outlive the
    // app's routes.
    settings::SettingsStore& store = ctx.settings;
    app.get(
        "/settings", [&store](const Request&) { return Response::json(store.read()); },
        RouteMode::Loop);
    app.post(
        "/settings", [&store](const Request& req) { return post_settings(store, req); },
        RouteMode::Loop);
    app.get("/settings/branding/logo", stored_logo, RouteMode::Loop);
    app.post(
        "/settings/branding/logo", [&store](const Request& req) { return upload_logo(store, req); },
        RouteMode::Loop);
    app.post(
        "/settings/branding/logo/reset", [&store](const Request&) { return reset_logo(store); },
        RouteMode::Loop);
}

}  // namespace kestrova
