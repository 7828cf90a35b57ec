// The native end of window.__KESTROVA__: a script message handler with reply, and events sent
// into the page. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/command_result.h"
#include "platform/json.h"

namespace kestrova::platform {

std::string_view bridge_script();

// Runs the page's command with its arguments; answers through `respond`.
using CommandRunner =
    std::function<void(const std::string& command, const Json& args, Responder respond)>;

class Bridge {
  public:
    // `origin_allowed` says whether the page now shown may use the bridge.
    Bridge(WebKitUserContentManager* manager, CommandRunner commands,
           std::function<bool(std::string_view uri)> origin_allowed);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    void attach(WebKitWebView* view) { view_ = view; }
    // Delivers an event to the page's listeners.
    void emit(const std::string& event, const Json& payload);
    // An event describing the service's start; the latest is kept for pages that load later.
    void emit_state(const std::string& event, const Json& payload);

  private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self);
    void handle(JSCValue* value, WebKitScriptMessageReply* reply);

    CommandRunner commands_;
    std::function<bool(std::string_view)> origin_allowed_;
    WebKitWebView* view_ = nullptr;
    std::vector<std::pair<std::string, Json>> state_;
};

}  // namespace kestrova::platform
