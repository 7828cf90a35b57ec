#pragma once
// Route modules, attached in this order (the order in which routes are matched and listed):
// health, parse, export, debug, categorise, missing, reports, settings, workspace, model,
// demo, support. Each takes the process's context and hands its services what they need.
#include "core/http_app.h"
#include "services/service_context.h"

namespace kestrova {

void register_health_routes(App& app, ServiceContext& ctx);
void register_parse_routes(App& app, ServiceContext& ctx);
void register_debug_routes(App& app, ServiceContext& ctx);
// /export/...: the plain exports, the integrity certificate and the report files.
void register_export_routes(App& app, ServiceContext& ctx);
void register_categorise_routes(App& app, ServiceContext& ctx);
void register_missing_routes(App& app, ServiceContext& ctx);
void register_report_routes(App& app, ServiceContext& ctx);
void register_settings_routes(App& app, ServiceContext& ctx);
void register_workspace_routes(App& app, ServiceContext& ctx);
void register_model_routes(App& app, ServiceContext& ctx);
void register_demo_routes(App& app, ServiceContext& ctx);
void register_support_routes(App& app, ServiceContext& ctx);

// All modules, in order.
void register_all_routes(App& app, ServiceContext& ctx);

}  // namespace kestrova
