// Start-up of the desktop shell: context, commands, plug-ins, window, and the service launcher.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/assets.h"

namespace kestrova::platform {
class MainWindow;
}

namespace kestrova::shell {

struct ShellOptions {
    const platform::AssetTable* assets = nullptr;  // the embedded interface files
    std::string_view config_json;                  // the embedded application configuration
    // Where kestrova-sidecar lives; beside the running executable unless given.
    std::optional<std::filesystem::path> service_dir;
    // The port the service is offered first, instead of the launcher's usual one; 0 lets the
    // system assign one.
    std::optional<uint16_t> preferred_port;
    // Called once the window is shown, on the main thread.
    std::function<void(platform::MainWindow&)> on_window;
};

// Runs the application until its window closes; returns the process status.
int start_desktop_shell(int argc, char** argv, const ShellOptions& options);

}  // namespace kestrova::shell
