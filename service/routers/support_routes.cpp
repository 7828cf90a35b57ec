// /support: the anonymised-sample flow of the support dialog. Every outcome is a 200 reply.
#include "routers/routes.h"
#include "services/support/support_samples.h"

namespace kestrova {
namespace {

// First step of the flow: its reply carries the token that the open and submit requests take.
struct AnonymiseRequest {
    std::string file_path;
    std::optional<std::string> password;

    static const Schema<AnonymiseRequest>& schema() {
        using T = AnonymiseRequest;
        static const Schema<T> s =
            Schema<T>().field("file_path", &T::file_path, req()).field("password", &T::password);
        return s;
    }
};

struct TokenRequest {
    std::string token;

    static const Schema<TokenRequest>& schema() {
        using T = TokenRequest;
        static const Schema<T> s = Schema<T>().field("token", &T::token, req());
        return s;
    }
};

// Only the token is required; the other fields describe the sample and may be left out.
struct SubmitRequest {
    std::string token;
    std::optional<std::string> original_filename, app_version, platform, contact_email, note, uid,
        parser_error, parser_error_code;

    static const Schema<SubmitRequest>& schema() {
        using T = SubmitRequest;
        static const Schema<T> s = Schema<T>()
                                       .field("token", &T::token, req())
                                       .field("original_filename", &T::original_filename)
                                       .field("app_version", &T::app_version)
                                       .field("platform", &T::platform)
                                       .field("contact_email", &T::contact_email)
                                       .field("note", &T::note)
                                       .field("uid", &T::uid)
                                       .field("parser_error", &T::parser_error)
                                       .field("parser_error_code", &T::parser_error_code);
        return s;
    }
};

// An absent value becomes JSON null, so a reply has the same keys whether the step worked or not.
Json text_or_null(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json();
}

// The outcome is copied field by field, with no branch on `ok`: page_count and size_bytes are
// written after a failure too, so a client should look at `ok` first.
Response anonymise(const Request& req) {
    const auto body = req.body_as<AnonymiseRequest>();
    const support::AnonymiseOutcome r = support::anonymise_sample(body.file_path, body.password);
    Json j = Json::object();
    j["ok"] = r.ok;
    j["token"] = text_or_null(r.token);
    j["preview_path"] = text_or_null(r.preview_path);
    j["page_count"] = r.page_count;
    j["size_bytes"] = r.size_bytes;
    j["reason"] = text_or_null(r.reason);
    return Response::json(j);
}

// A failure arrives as data in the outcome, with its text under "error", where anonymise uses
// "reason".
Response open(const Request& req) {
    const auto body = req.body_as<TokenRequest>();
    const support::Outcome r = support::open_sample(body.token);
    Json j = Json::object();
    j["ok"] = r.ok;
    j["error"] = text_or_null(r.error);
    return Response::json(j);
}

Response submit(const support::SupportOptions& options, const Request& req) {
    const auto body = req.body_as<SubmitRequest>();
    // Filled by position, so the order must follow the members of SubmitMetadata. The body's
    // fields share one type, and two swapped lines would still compile while sending, say, the
    // note as the contact address.
    support::SubmitMetadata meta{body.original_filename,
                                 body.app_version,
                                 body.platform,
                                 body.contact_email,
                                 body.note,
                                 body.uid,
                                 body.parser_error,
                                 body.parser_error_code};
    const support::Outcome r = support::submit_sample(options, body.token, meta);
    Json j = Json::object();
    j["ok"] = r.ok;
    j["id"] = text_or_null(r.id);
    j["error"] = text_or_null(r.error);
    return Response::json(j);
}

}  // namespace

void register_support_routes(App& app, ServiceContext& ctx) {
    app.post("/support/anonymise", anonymise);
    app.post("/support/open", open);
    // submit takes the options as well as the request, hence the lambda. It holds a reference into
    // the context, which must outlive the route.
    app.post("/support/submit",
             [&options = ctx.support](const Request& req) { return submit(options, req); });
}

}  // namespace kestrova
