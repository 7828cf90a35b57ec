/*
 * Looks up embedded interface files by path, unpacks them, and gathers the script hashes for a
 * page's policy. get_asset and csp_hashes share one binary search: for an unknown path the first
 * returns nullopt, while the second still returns the shell's own hashes. mime_type_for works on
 * the path text alone and does not consult the table.
 */
#include "platform/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kestrova::platform {

EmbeddedAssets::EmbeddedAssets(const AssetTable& table,
                               std::vector<std::string> shell_script_hashes)
    : table_(table), shell_hashes_(std::move(shell_script_hashes)) {}

const AssetEntry* EmbeddedAssets::find(std::string_view path) const {
    auto entries = iter_assets();
    // The search relies on the table being sorted by path. It yields the first entry not less than
    // the path, which may be a neighbour: with "/a.js" and "/c.js" stored, "/b.js" lands on
    // "/c.js", hence the equality test.
    auto it = std::lower_bound(entries.begin(), entries.end(), path,
                               [](const AssetEntry& e, std::string_view p) { return e.path < p; });
    if (it == entries.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<std::string> EmbeddedAssets::get_asset(std::string_view path) const {
    const AssetEntry* entry = find(path);
    if (!entry) return std::nullopt;
    std::string out(entry->size, '\0');
    // Goes in as the buffer's capacity and comes back as the bytes written; a stream that unpacks
    // to any other length than recorded gives nullopt. An empty file skips the decoder and returns
    // an empty string, which differs from not found.
    size_t decoded = entry->size;
    if (entry->size > 0 && (BrotliDecoderDecompress(entry->packed_size, entry->data, &decoded,
                                                    reinterpret_cast<uint8_t*>(out.data())) !=
                                BROTLI_DECODER_RESULT_SUCCESS ||
                            decoded != entry->size)) {
        return std::nullopt;
    }
    return out;
}

std::vector<std::string> EmbeddedAssets::csp_hashes(std::string_view html_path) const {
    std::vector<std::string> out = shell_hashes_;
    if (const AssetEntry* entry = find(html_path)) {
        for (std::string_view h : entry->script_hashes)
            out.emplace_back(h);
    }
    return out;
}

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
        {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},          {".json", "application/json"}, {".map", "application/json"},
        {".svg", "image/svg+xml"},     {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".gif", "image/gif"},         {".webp", "image/webp"},
        {".ico", "image/x-icon"},      {".woff", "font/woff"},        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},          {".otf", "font/otf"},          {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: in "/v1.2/readme" the dot is at 3 and
    // the slash at 5, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : kTypes) {
        if (ext == suffix) return type;
    }
    return "application/octet-stream";
}

}  // namespace kestrova::platform
