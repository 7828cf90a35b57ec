/*
 * Registers the plug-in commands, whose handlers hold the host, the update table and the updater
 * through shared pointers, so that detached threads keep them alive. An update takes two calls:
 * "check" stores what it found and answers with an id, and "download_and_install" looks that id up
 * and installs it. Progress goes out as host events, while the responder carries the final result.
 */
#include "commands/plugins.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/links.h"
#include "platform/spawn.h"

namespace kestrova::shell {

namespace {

// Updates found by `check`, held by id until installed or closed.
class UpdateResources {
  public:
    // Ids count up from 1 and are not reused after a close; finding the same update twice gives
    // two entries, such as 1 and 2.
    int add(platform::UpdateInfo info) {
        std::lock_guard lock(mutex_);
        items_[next_] = std::move(info);
        return next_++;
    }
    // Returns a copy made under the lock, so an install can go on after its entry is closed.
    std::optional<platform::UpdateInfo> get(int rid) const {
        std::lock_guard lock(mutex_);
        auto it = items_.find(rid);
        if (it == items_.end()) return std::nullopt;
        return it->second;
    }
    void close(int rid) {
        std::lock_guard lock(mutex_);
        // Erasing an unknown id does nothing, so closing twice is harmless.
        items_.erase(rid);
    }

  private:
    mutable std::mutex mutex_;
    std::map<int, platform::UpdateInfo> items_;
    int next_ = 1;
};

// Accepts only a JSON integer: 3 gives 3, while "3", 3.0 or a missing "rid" gives nullopt. The
// contains test must come first, as operator[] on a const object needs the key to exist.
std::optional<int> rid_of(const Json& args) {
    if (args.contains("rid") && args["rid"].is_number_integer()) return args["rid"].get<int>();
    return std::nullopt;
}

}  // namespace

void register_plugins(Dispatcher& dispatcher, PluginHost host) {
    auto shared = std::make_shared<PluginHost>(std::move(host));
    auto updates = std::make_shared<UpdateResources>();
    // The configuration is read from `shared`, because `host` has already been moved from.
    auto updater = std::make_shared<platform::Updater>(shared->updater);

    dispatcher.add_plugin_command("dialog", "open", [shared](const Json& args, Responder respond) {
        // False asks for an open dialog and true, below, for a save dialog; the host takes over
        // the responder and gives the answer.
        shared->file_dialog(false, args, std::move(respond));
    });
    dispatcher.add_plugin_command("dialog", "save", [shared](const Json& args, Responder respond) {
        shared->file_dialog(true, args, std::move(respond));
    });

    dispatcher.add_plugin_command("opener", "open_url", [](const Json& args, Responder respond) {
        const Json url = args.contains("url") ? args["url"] : Json();
        // This accepts mailto and tel links as well, unlike the application's open_url_in_browser.
        // A non-string is turned away before get_ref could throw on it.
        if (!url.is_string() || !platform::is_external_link(url.get_ref<const std::string&>())) {
            respond(CommandResult::failure("Only http, https, mailto and tel URLs can be opened"));
            return;
        }
        platform::run_detached(
            {"xdg-open", url.get<std::string>()}, [respond](std::optional<std::string> error) {
                respond(error ? CommandResult::failure(*error) : CommandResult::success());
            });
    });

    dispatcher.add_plugin_command("app", "version", [shared](const Json&, Responder respond) {
        respond(CommandResult::success(shared->app_version));
    });

    dispatcher.add_plugin_command(
        "updater", "check", [shared, updates, updater](const Json&, Responder respond) {
            // The check runs on its own thread so that the caller is not held up. The thread needs
            // its own catch: the dispatcher's does not reach it, and an escaping exception would
            // end the process.
            std::thread([shared, updates, updater, respond] {
                try {
                    auto found = updater->check();
                    if (!found) {
                        // Success without data tells the page that there is no update.
                        respond(CommandResult::success());
                        return;
                    }
                    // The update is stored before the answer goes out, so the id is already usable
                    // when the page receives it. An empty date or body is sent as null.
                    Json meta = {{"rid", updates->add(*found)},
                                 {"currentVersion", shared->updater.current_version},
                                 {"version", found->version},
                                 {"date", found->date.empty() ? Json() : Json(found->date)},
                                 {"body", found->body.empty() ? Json() : Json(found->body)}};
                    respond(CommandResult::success(std::move(meta)));
                } catch (const std::exception& e) {
                    respond(CommandResult::failure(e.what()));
                }
            }).detach();
        });

    dispatcher.add_plugin_command(
        "updater", "download_and_install",
        [shared, updates, updater](const Json& args, Responder respond) {
            auto rid = rid_of(args);
            // A missing or malformed id and an unknown one both end in the same failure below.
            auto update = rid ? updates->get(*rid) : std::nullopt;
            if (!update) {
                respond(CommandResult::failure("No such update"));
                return;
            }
            // The thread captures the update by value, so it depends neither on this call's locals
            // nor on the table entry.
            std::thread([shared, updater, update = *update, respond] {
                platform::DownloadProgress progress;
                progress.started = [shared](std::optional<uint64_t> length) {
                    shared->emit("update-progress",
                                 {{"event", "Started"},
                                  {"data", {{"contentLength", length ? Json(*length) : Json()}}}});
                };
                progress.progress = [shared](uint64_t chunk) {
                    shared->emit("update-progress",
                                 {{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
                };
                progress.finished = [shared] {
                    shared->emit("update-progress", {{"event", "Finished"}});
                };
                try {
                    updater->download_and_install(update, progress);
                    // This answer, not the "Finished" event, tells the page that the install
                    // succeeded; a throw is answered as a failure instead.
                    respond(CommandResult::success());
                } catch (const std::exception& e) {
                    respond(CommandResult::failure(e.what()));
                }
            }).detach();
        });

    dispatcher.add_plugin_command("resources", "close",
                                  [updates](const Json& args, Responder respond) {
                                      // A missing or unknown id still gets a success, so the page
                                      // can close without tracking what is left.
                                      if (auto rid = rid_of(args)) updates->close(*rid);
                                      respond(CommandResult::success());
                                  });

    dispatcher.add_plugin_command("process", "restart", [shared](const Json&, Responder respond) {
        // The host must answer through this responder itself, since nothing here does so after the
        // call.
        shared->restart(std::move(respond));
    });
}

}  // namespace kestrova::shell
