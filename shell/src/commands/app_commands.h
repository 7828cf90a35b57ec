// The application's own commands: get_app_version, get_sidecar_port, get_sidecar_secret,
// open_url_in_browser.
#pragma once

#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "lib/shared_slot.h"

namespace kestrova::shell {

// The executable's own version, not the installed application's.
inline constexpr std::string_view kShellVersion = "0.1.0";

// True when the URL may be given to the browser by open_url_in_browser (case-sensitive).
bool is_browser_url(std::string_view url);

// `secret` holds the launch secret of the service this shell runs now (absent or empty: none).
void register_app_commands(Dispatcher& dispatcher, const PortState& port,
                           const SharedSlot<std::string>* secret = nullptr);

}  // namespace kestrova::shell
