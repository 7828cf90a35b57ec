#pragma once
// Learnt layout knowledge in the current scope's workspace database: parser profiles (one per
// bank layout, free-form mapping rules, mostly written by the community sync) and layout
// mappings (coordinate templates). Parsing no longer looks templates up by fingerprint; those
// lookups remain with fixed answers so their callers get a defined result.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "models/layout_records.h"

namespace kestrova::workspace {
class Workspace;
}

namespace kestrova::ingestion {

using layout::LayoutMapping;

// A parser profile as stored: every column of its row (integers as numbers), `sync_meta`
// decoded, and `mapping_rules` (the decoded `rules_json`) added.
using ParserProfile = Json;

// Stores or updates a profile; returns its id. The id is the record's own, else that of the
// profile with the same bank anchor, else of the first with the same normalised IBAN, else a
// new UUID. Keys outside the fixed identity and bookkeeping set join the mapping rules.
std::string save_profile(workspace::Workspace& ws, const Json& profile_data);
// None for an empty anchor (without touching the database).
std::optional<ParserProfile> get_profile_by_anchor(workspace::Workspace& ws,
                                                   const std::string& anchor);
// Most recently updated first.
std::vector<ParserProfile> list_profiles(workspace::Workspace& ws);
void delete_profile(workspace::Workspace& ws, const std::string& profile_id);

// Most recently updated first.
std::vector<LayoutMapping> list_layout_mappings(workspace::Workspace& ws);
// At most ten whose page width lies within 5 pt of `width`, newest then most confirmed first.
std::vector<LayoutMapping> get_layout_mappings_by_width(workspace::Workspace& ws, int width);
// Deletes the layout mappings of one fingerprint; returns how many rows went.
int64_t purge_layout_fingerprint(workspace::Workspace& ws, const std::string& fingerprint_id);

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
