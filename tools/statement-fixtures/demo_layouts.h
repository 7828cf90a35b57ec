// The demo case's statements.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace fixtures {

const std::vector<std::pair<std::string, std::string>>& demo_presets();

}  // namespace fixtures
