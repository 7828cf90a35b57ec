/*
 * Attaches the twelve route modules in one fixed sequence. Routes are matched in the order they
 * were added, so moving a call can change which handler answers an overlapping path.
 */
#include "routers/routes.h"

namespace kestrova {

void register_all_routes(App& app, ServiceContext& ctx) {
    register_health_routes(app, ctx);
    register_parse_routes(app, ctx);
    register_export_routes(app, ctx);
    register_debug_routes(app, ctx);
    register_categorise_routes(app, ctx);
    register_missing_routes(app, ctx);
    register_report_routes(app, ctx);
    register_settings_routes(app, ctx);
    register_workspace_routes(app, ctx);
    register_model_routes(app, ctx);
    register_demo_routes(app, ctx);
    register_support_routes(app, ctx);
}

}  // namespace kestrova
