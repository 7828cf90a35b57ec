#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform {

// file:// URIs of a drop turned into absolute local paths; other hosts and schemes are skipped.
std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris);

// True for the addresses a new-window link or the opener may hand to the system's handler.
bool is_external_link(std::string_view uri);

}  // namespace kestrova::platform
