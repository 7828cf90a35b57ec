#include "routers/routes.h"

namespace kestrova {

void register_all_routes(App& app) {
    register_health_routes(app);
    register_parse_routes(app);
    register_settings_routes(app);
    register_workspace_routes(app);
    register_model_routes(app);
}

}  // namespace kestrova
