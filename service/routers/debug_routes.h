#pragma once
// The diagnostic routes, which need only the workspace of the service context.
#include "core/http_app.h"

namespace kestrova {

namespace workspace {
class Workspace;
}

void add_debug_routes(App& app, workspace::Workspace& ws);

}  // namespace kestrova
