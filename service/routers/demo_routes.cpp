// /demo: rebuilding the demo case on request, and copies of its shipped statements.
#include "core/log.h"
#include "core/paths.h"
#include "routers/routes.h"
#include "services/demo/demo_case.h"
#include "services/reports/common/output_file.h"

namespace kestrova {
namespace {

Json status_json(const demo::AccountSeedStatus& s) {
    Json j = Json::object();
    j["holder"] = s.holder;
    j["bank"] = s.bank;
    j["pdf"] = s.pdf;
    j["status"] = s.status;
    j["txns"] = s.txns;
    j["detail"] = s.detail ? Json(*s.detail) : Json();
    j["disk_path"] = s.disk_path ? Json(*s.disk_path) : Json();
    j["account_id"] = s.account_id;
    return j;
}

Response reseed(ServiceContext& ctx) {
    demo::SeedResult result;
    try {
        result = demo::seed_demo_case(ctx.workspace, ctx.settings, true);
    } catch (const std::exception& e) {
        Logger("demo").error(std::string("Demo reseed failed: ") + e.what());
        throw HttpError(500, std::string("Demo reseed failed: ") + e.what());
    }
    Json accounts = Json::array();
    for (const auto& s : result.accounts)
        accounts.push_back(status_json(s));
    Json j = Json::object();
    j["success"] = true;
    j["entity_id"] = result.entity_id;
    j["entity_name"] = demo::kDemoEntityName;
    j["message"] = std::string("Loaded ") + demo::kDemoEntityName;
    j["summary"] = result.summary;
    j["accounts"] = std::move(accounts);
    return Response::json(j);
}

// A demo statement's name and the path the user chose for its copy.
constexpr size_t kMaxPath = 4096;

struct DemoStatementSaveRequest {
    std::string pdf;
    std::string output_path;

    static const Schema<DemoStatementSaveRequest>& schema() {
        using T = DemoStatementSaveRequest;
        static const Schema<T> s =
            Schema<T>()
                .field("pdf", &T::pdf, req().at_least(1).at_most(kMaxPath))
                .field("output_path", &T::output_path, req().at_least(1).at_most(kMaxPath));
        return s;
    }
};

Response save_failed(int status, const std::string& error, const char* code) {
    return Response::json(Json{{"success", false}, {"error", error}, {"error_code", code}}, status);
}

// A copy of a shipped demo statement where the user chose, written as a report file is (an
// absolute ".pdf" path outside the service's data, through a temporary file), so the demo's
// statements are had without the network.
Response save_statement(const ServiceContext& ctx, const Request& req) {
    const auto body = req.body_as<DemoStatementSaveRequest>();
    const std::optional<fs::path> shipped = demo::shipped_statement_file(body.pdf);
    if (!shipped)
        return save_failed(404, body.pdf + " is not a demo statement shipped with Kestrova.",
                           "DEMO_STATEMENT_NOT_SHIPPED");
    try {
        const std::string bytes = read_file(*shipped);
        reports::write_report_file(
            body.output_path, ".pdf", reports::ParentFolder::Require,
            [&](const fs::path& temp) { write_file_atomic(temp, bytes); }, ctx.user_file_modes);
    } catch (const std::exception& e) {
        return save_failed(500, e.what(), "DEMO_STATEMENT_SAVE_ERROR");
    }
    return Response::json(Json{{"success", true}, {"path", body.output_path}});
}

}  // namespace

void register_demo_routes(App& app, ServiceContext& ctx) {
    // No body: a plain POST without a JSON content type is what the interface sends.
    app.add("POST", "/demo/reseed", [&ctx](const Request&) { return reseed(ctx); },
            {RouteMode::Pool, false});
    app.post("/demo/statement/save",
             [&ctx](const Request& req) { return save_statement(ctx, req); });
}

}  // namespace kestrova
