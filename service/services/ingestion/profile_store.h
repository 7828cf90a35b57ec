#pragma once
// Learnt layout knowledge in the current scope's workspace database: parser profiles (one per
// bank layout, free-form mapping rules, mostly written by the community sync) and layout
// mappings (coordinate templates). Parsing no longer looks templates up by fingerprint; those
// lookups remain with fixed answers so their callers get a defined result.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "models/layout_records.h"

namespace kestrova::ingestion {

using layout::LayoutMapping;

// Fixed answers: nothing is stored or found by fingerprint or file.
void save_layout_mapping(const LayoutMapping& mapping);
std::optional<LayoutMapping> get_layout_mapping_exact(const std::string& fingerprint_id);
std::vector<LayoutMapping> get_layout_mappings_fuzzy(const std::string& bank_code,
                                                     const std::string& country);
std::vector<LayoutMapping> get_layout_mappings_fuzzy_geometry(
    const std::string& bank_code, const std::string& country, int width, int height,
    std::optional<int> column_count = std::nullopt);
// Always none: no file is linked to a profile.
std::optional<Json> get_profile_by_hash(const std::string& file_hash);

}  // namespace kestrova::ingestion
