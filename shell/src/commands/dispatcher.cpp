/*
 * Looks a command up by exact name, in the application's table first and then among the plug-ins,
 * where the capability must name it too. The handler gets a wrapped responder that lets one answer
 * through. The tables have no lock, so registration has to be over before calls can come from
 * several threads.
 */
#include "commands/dispatcher.h"

#include <atomic>
#include <exception>

namespace kestrova::shell {

void Dispatcher::add_app_command(const std::string& name, CommandHandler handler) {
    app_[name] = std::move(handler);
}

void Dispatcher::add_plugin_command(const std::string& plugin, const std::string& op,
                                    CommandHandler handler) {
    // "dialog" and "open" give "plugin:dialog|open", the very string the capability must contain.
    plugins_["plugin:" + plugin + "|" + op] = std::move(handler);
}

void Dispatcher::dispatch(const std::string& command, const Json& args, Responder respond) const {
    const CommandHandler* handler = nullptr;
    if (auto it = app_.find(command); it != app_.end()) {
        handler = &it->second;
    } else if (auto pit = plugins_.find(command);
               pit != plugins_.end() && capability_.count(command)) {
        handler = &pit->second;
    }
    if (!handler) {
        respond(CommandResult::failure("Unknown command: " + command));
        return;
    }
    // A handler may answer later; a throw before it answers becomes the failure.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Responder once = [answered, respond](CommandResult r) {
        // exchange returns the old value, so the first answer sees false and passes, and later
        // ones are dropped, even from another thread.
        if (answered->exchange(true)) return;
        respond(std::move(r));
    };
    try {
        (*handler)(args.is_null() ? Json::object() : args, once);
    } catch (const std::exception& e) {
        once(CommandResult::failure(e.what()));
    }
}

}  // namespace kestrova::shell
