// Statement PDFs from a layout description of a test's own, written by the fixture generator
// into a folder the test chooses.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "pdf_fixtures.h"

namespace kestrova::testing {

// Writes `<name>.pdf` and `<name>.truth.json` into `dir`; returns the PDF's path.
inline std::filesystem::path generate_layout(const std::filesystem::path& dir,
                                             const nlohmann::ordered_json& description) {
    const std::string name = description.at("name").get<std::string>();
    const auto spec = dir / (name + ".layout.json");
    std::ofstream(spec) << description.dump();
    const std::string cmd = "'" + fixtures_detail::generator().string() + "' --layout '" +
                            spec.string() + "' --out '" + dir.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("fixture generator failed: " + cmd);
    return dir / (name + ".pdf");
}

}  // namespace kestrova::testing
