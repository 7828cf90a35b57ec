// What a native command answers the page: a JSON value, or the failure text its promise rejects
// with. The bridge knows only this; the commands themselves live above the platform.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/json.h"

namespace kestrova::platform {

struct CommandResult {
    bool ok = true;
    Json value;         // the result when ok
    std::string error;  // the failure text otherwise

    static CommandResult success(Json v = nullptr) { return {true, std::move(v), {}}; }
    static CommandResult failure(std::string message) {
        return {false, nullptr, std::move(message)};
    }
};

// Called exactly once, from any thread.
using Responder = std::function<void(CommandResult)>;

}  // namespace kestrova::platform
