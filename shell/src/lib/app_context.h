// The application context compiled into the executable: identity, window, policy, capability,
// update settings and the embedded interface files.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets.h"
#include "platform/window_config.h"

namespace kestrova::shell {

struct UpdateSettings {
    std::string feed_url;  // supplied by the build
    std::string pubkey;    // Base64 of the two-line minisign public key text; supplied by the build
    bool active = false;
    bool dialog = false;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string dev_url;
    platform::WindowConfig window;
    std::vector<std::pair<std::string, std::vector<std::string>>> csp;  // directives in order
    std::set<std::string> capability;  // shell commands the interface may call
    std::vector<std::string> external_bins;
    UpdateSettings updater;
    std::unique_ptr<platform::EmbeddedAssets> assets;

    // The policy header of a page: the configured directives, with the shell's and the page's
    // script hashes added to script-src.
    std::string csp_header(std::string_view html_path) const;
};

// Throws std::runtime_error naming what is wrong with the configuration.
AppContext generate_app_context(std::string_view config_json, const platform::AssetTable& table,
                                std::vector<std::string> shell_script_hashes,
                                UpdateSettings build_update_settings);

}  // namespace kestrova::shell
