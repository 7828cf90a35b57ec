/*
 * Fills the dispatcher's application table with handlers that each answer through the responder
 * they are given. The port and secret handlers keep a reference and a pointer, not copies, so each
 * call reads the current value and both objects must outlive the dispatcher. The URL handler
 * answers later, once the detached process reports back.
 */
#include "commands/app_commands.h"

#include "platform/spawn.h"

namespace kestrova::shell {

bool is_browser_url(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

void register_app_commands(Dispatcher& dispatcher, const PortState& port,
                           const SharedSlot<std::string>* secret) {
    dispatcher.add_app_command("get_app_version", [](const Json&, Responder respond) {
        respond(CommandResult::success(std::string(kShellVersion)));
    });
    dispatcher.add_app_command("get_sidecar_port", [&port](const Json&, Responder respond) {
        // No port is set before the service is up or while a relaunch has reset it; the page then
        // gets null.
        auto p = port.get();
        respond(CommandResult::success(p ? Json(*p) : Json(nullptr)));
    });
    // Only the shell's own pages reach the bridge, so only they learn the secret.
    dispatcher.add_app_command("get_sidecar_secret", [secret](const Json&, Responder respond) {
        const std::string value = secret ? secret->get().value_or("") : "";
        respond(CommandResult::success(value.empty() ? Json(nullptr) : Json(value)));
    });
    dispatcher.add_app_command("open_url_in_browser", [](const Json& args, Responder respond) {
        const Json url = args.contains("url") ? args.at("url") : Json();
        // The type test comes first because get_ref throws on a non-string, including the null
        // used when "url" is missing.
        if (!url.is_string() || !is_browser_url(url.get_ref<const std::string&>())) {
            respond(CommandResult::failure("Only http/https URLs are allowed"));
            return;
        }
        // The URL travels as one argument; the wait happens off the window's thread.
        platform::run_detached(
            {"xdg-open", url.get<std::string>()}, [respond](std::optional<std::string> error) {
                respond(error ? CommandResult::failure(*error) : CommandResult::success());
            });
    });
}

}  // namespace kestrova::shell
