// Routes the interface's bridge calls to native commands, refusing any command the capability
// does not name.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/command_result.h"
#include "platform/json.h"

namespace kestrova::shell {

// A command answers as the bridge replies to the page.
using platform::CommandResult;
using platform::Responder;
using CommandHandler = std::function<void(const Json& args, Responder respond)>;

class Dispatcher {
  public:
    explicit Dispatcher(std::set<std::string> capability) : capability_(std::move(capability)) {}

    // The application's own commands, reachable beside the capability.
    void add_app_command(const std::string& name, CommandHandler handler);
    // A plug-in's command ("plugin:NAME|OP"), reachable only when the capability lists it.
    void add_plugin_command(const std::string& plugin, const std::string& op,
                            CommandHandler handler);

    void dispatch(const std::string& command, const Json& args, Responder respond) const;

  private:
    std::set<std::string> capability_;
    std::map<std::string, CommandHandler> app_;
    std::map<std::string, CommandHandler> plugins_;
};

}  // namespace kestrova::shell
