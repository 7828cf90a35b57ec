// Scanned statements for the OCR reader: pictures of printed pages with a thin text layer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace fixtures {

const std::vector<std::pair<std::string, std::string>>& scan_presets();
// Scans are pictures at scanner resolution, slow to draw; every test program writes the
// default set, so they are written only when named.
bool drawn_only_when_named(const std::string& name);

// A description of style "scan": "pages", each with "columns" (two lists of segments side by
// side) or "segments"; "placement" upright, rotate90 or sideways; "text_layer" visible or
// invisible; "labels" as the bank prints them.
Fixture build_scan_fixture(fz_context* ctx, const Metrics& metrics, const Json& description);

}  // namespace fixtures
