#pragma once
// The diagnostic routes, which need nothing of the service context.
#include "core/http_app.h"

namespace kestrova {

void add_debug_routes(App& app);

}  // namespace kestrova
