// /demo: rebuilding the demo case on request.
#include "core/log.h"
#include "routers/routes.h"
#include "services/demo/demo_case.h"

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

}  // namespace

void register_demo_routes(App& app, ServiceContext& ctx) {
    // No body: a plain POST without a JSON content type is what the interface sends.
    app.add("POST", "/demo/reseed", [&ctx](const Request&) { return reseed(ctx); },
            {RouteMode::Pool, false});
}

}  // namespace kestrova
