/*
 * Answers GET /health with a fixed "ok" and kHealthVersion, without consulting the service context
 * or checking any other component.
 */
#include "core/service_host.h"
#include "routers/routes.h"

namespace kestrova {

void register_health_routes(App& app, ServiceContext&) {
    app.get(
        "/health",
        [](const Request&) {
            Json body = Json::object();
            body["status"] = "ok";
            body["version"] = kHealthVersion;
            return Response::json(body);
        },
        RouteMode::Loop);
}

}  // namespace kestrova
