#pragma once

#include <nlohmann/json.hpp>

namespace kestrova {
// Ordered everywhere: key order is part of what the interface and the logs see.
using Json = nlohmann::ordered_json;
}  // namespace kestrova
