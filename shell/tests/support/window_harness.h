// Runs the real shell in this process, under the X server of the test, and lets a test drive
// its window: run page scripts, wait for page states, take snapshots.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/app.h"
#include "platform/json.h"

namespace kestrova::test {

// Pumps the main loop until pred() holds or the time is up; returns pred().
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit);
void pump_for(std::chrono::milliseconds duration);

// Runs an async function body in the page (it may await) and returns its JSON result;
// nullopt when it threw or did not finish in time.
std::optional<Json> page_eval(WebKitWebView* view, const std::string& async_body,
                              std::chrono::milliseconds limit = std::chrono::seconds(20));

// Writes a PNG of the visible page; false on failure.
bool snapshot_png(WebKitWebView* view, const std::filesystem::path& out);

// Starts the shell with the given options, calls body(window) once the window shows, and ends
// the main loop when body returns. Returns the shell's status.
int run_shell(shell::ShellOptions options, const std::function<void(WebKitWebView*)>& body);

}  // namespace kestrova::test
