#pragma once
// The settings document ~/.kestrova/settings.json, shared by every scope: created from the
// shipped default on first use, read whole by whoever needs a setting, changed by a shallow
// merge and rewritten whole. All reads and writes go through one lock, and a write replaces
// the file atomically, so no reader ever sees half a document and no update is lost.
#include <filesystem>
#include <functional>

#include "core/json.h"

namespace kestrova::settings {

std::filesystem::path settings_path();

// The document as an object. A missing document is first created as a byte copy of the
// shipped default (failing only when that cannot be done); a document that cannot be read or
// is not a JSON object reads as {"language": "en"}.
Json read_settings();

// Sets each key of `updates` (an object) to its value, replacing whole values, rewrites the
// document and returns it. An unreadable document is kept as a copy beside it first (when no
// copy can be kept, nothing is written and this throws).
Json update_settings(const Json& updates);

// Like update_settings, with the updates computed from the current document while the lock is
// held, for read-merge-write changes such as the branding block.
Json modify_settings(const std::function<Json(const Json& current)>& make_updates);

// The stored branding block (absent or not an object: empty) over the default branding, then
// every non-null key of `patch`; an accent colour loses surrounding blanks and leading "#".
Json merge_branding(const Json& current, const Json& patch);

}  // namespace kestrova::settings
