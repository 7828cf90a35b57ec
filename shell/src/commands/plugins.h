// The plug-in operations the interface uses: dialogs, URL opening, the application version,
// updates and restart. Nothing else (no file access, no process spawning) is offered to pages.
#pragma once

#include <functional>
#include <string>

#include "commands/dispatcher.h"
#include "platform/updater.h"

namespace kestrova::shell {

struct PluginHost {
    std::string app_version;
    // Main-thread file dialog; `save` picks the kind.
    std::function<void(bool save, const Json& options, Responder respond)> file_dialog;
    // Sends an event to the page; callable from any thread.
    std::function<void(const std::string& event, const Json& payload)> emit;
    // Starts the application again and ends this instance.
    std::function<void(Responder respond)> restart;
    platform::UpdaterConfig updater;
};

void register_plugins(Dispatcher& dispatcher, PluginHost host);

}  // namespace kestrova::shell
