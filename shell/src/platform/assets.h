// The interface files compiled into the executable, each stored as a brotli stream.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform {

struct AssetEntry {
    std::string_view path;  // "/"-prefixed, e.g. "/index.html"
    const unsigned char* data;
    size_t packed_size;
    size_t size;
    std::span<const std::string_view> script_hashes;  // of an HTML page's inline scripts
};

// Entries sorted by path (the generator writes them so).
struct AssetTable {
    const AssetEntry* entries;
    size_t count;
};

class EmbeddedAssets {
  public:
    EmbeddedAssets(const AssetTable& table, std::vector<std::string> shell_script_hashes);

    void assets_setup() {}
    // Exact match of the whole path; decodes into a new buffer on every call.
    std::optional<std::string> get_asset(std::string_view path) const;
    std::span<const AssetEntry> iter_assets() const { return {table_.entries, table_.count}; }
    // The shell's own script hashes, then those of the page ("sha256-..." sources).
    std::vector<std::string> csp_hashes(std::string_view html_path) const;

  private:
    const AssetEntry* find(std::string_view path) const;

    AssetTable table_;
    std::vector<std::string> shell_hashes_;
};

// Content type sent for a path, from its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace kestrova::platform

namespace kestrova::generated {
const platform::AssetTable& ui_assets();
std::string_view app_config_json();
}  // namespace kestrova::generated
