/*
 * Answers each call with a constant: saving discards the mapping, and the lookups return an empty
 * optional or an empty vector whatever the arguments. No state is kept, so the order of calls does
 * not matter.
 */
#include "services/ingestion/profile_store.h"

namespace kestrova::ingestion {

void save_layout_mapping(const LayoutMapping&) {}

std::optional<LayoutMapping> get_layout_mapping_exact(const std::string&) {
    return std::nullopt;
}

std::vector<LayoutMapping> get_layout_mappings_fuzzy(const std::string&, const std::string&) {
    return {};
}

std::vector<LayoutMapping> get_layout_mappings_fuzzy_geometry(const std::string&,
                                                              const std::string&, int, int,
                                                              std::optional<int>) {
    return {};
}

std::optional<Json> get_profile_by_hash(const std::string&) {
    return std::nullopt;
}

}  // namespace kestrova::ingestion
