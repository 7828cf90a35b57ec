#pragma once
// Route modules, attached in this order (the order in which routes are matched and listed):
// health, parse, export, debug, categorise, missing, reports, settings, workspace, model,
// demo, support.
#include "core/http_app.h"

namespace kestrova {

void register_health_routes(App& app);
void register_parse_routes(App& app);
void register_missing_routes(App& app);
void register_report_routes(App& app);
void register_settings_routes(App& app);
void register_workspace_routes(App& app);
void register_model_routes(App& app);

// All modules, in order.
void register_all_routes(App& app);

}  // namespace kestrova
