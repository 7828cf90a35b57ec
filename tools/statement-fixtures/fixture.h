// A fixture: the PDF a layout description draws, and the truth it should read back as.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "pdf_writer.h"

namespace fixtures {

using Json = nlohmann::ordered_json;

// Its members' moves are noexcept: clang-tidy 14 blames a throw it finds in the JSON member's
// value construction on the implicit special members.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Fixture {
    std::string name;
    std::string pdf;  // file bytes
    Json truth;
};

// Names and descriptions of the built-in layouts.
const std::vector<std::pair<std::string, std::string>>& presets();

// A description with "base" resolved (its keys laid over the named preset's, recursively).
Json resolve(const Json& description);

Fixture build_fixture(fz_context* ctx, const Metrics& metrics, const Json& description);

}  // namespace fixtures
