#pragma once
// What the parse routes hand the community sync of profile metadata, without knowing the sync.
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

namespace kestrova {

// The community update of profile metadata: (file hash, patches, auth token). Runs on the
// executor after the reply; empty when the community sync is not part of this process.
using ProfileSyncHook =
    std::function<void(const std::string&, const Json&, const std::optional<std::string>&)>;

}  // namespace kestrova
