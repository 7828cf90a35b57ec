/*
 * Sorts URIs by where they lead, turning dropped file URIs into local paths and recognising
 * external links by their scheme prefix.
 */
#include "platform/links.h"

#include <glib.h>

namespace kestrova::platform {

std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
        char* host = nullptr;
        GError* error = nullptr;
        char* path = g_filename_from_uri(uri.c_str(), &host, &error);
        if (error) g_error_free(error);
        const bool local = !host || g_strcmp0(host, "localhost") == 0;
        if (path && local && g_path_is_absolute(path)) paths.emplace_back(path);
        g_free(path);
        g_free(host);
    }
    return paths;
}

bool is_external_link(std::string_view uri) {
    return uri.starts_with("http://") || uri.starts_with("https://") ||
           uri.starts_with("mailto:") || uri.starts_with("tel:");
}

}  // namespace kestrova::platform
