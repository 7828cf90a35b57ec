#pragma once
// The settings document ~/.kestrova/settings.json, shared by every scope: created from the
// shipped default on first use, read whole by whoever needs a setting, changed by a shallow
// merge and rewritten whole. All reads and writes go through one lock, and a write replaces
// the file atomically, so no reader ever sees half a document and no update is lost.
#include <filesystem>
#include <functional>
#include <mutex>

#include "core/json.h"

namespace kestrova::settings {

std::filesystem::path settings_path();

// The one door to the document in this process: every read and write holds its lock. Built
// once in main.cpp and handed to the modules that read or change settings.
class SettingsStore {
  public:
    SettingsStore() = default;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The document as an object. A missing document is first created as a byte copy of the
    // shipped default (failing only when that cannot be done); a document that cannot be read
    // or is not a JSON object reads as {"language": "en"}.
    Json read();

    // Sets each key of `updates` (an object) to its value, replacing whole values, rewrites
    // the document and returns it. An unreadable document is kept as a copy beside it first
    // (when no copy can be kept, nothing is written and this throws).
    Json update(const Json& updates);

    // Like update, with the updates computed from the current document while the lock is
    // held, for read-merge-write changes such as the branding block.
    Json modify(const std::function<Json(const Json& current)>& make_updates);

  private:
    std::recursive_mutex mutex_;
};

// What a module that only reads settings is handed: the document as it stands at the call.
using SettingsReader = std::function<Json()>;

}  // namespace kestrova::settings
