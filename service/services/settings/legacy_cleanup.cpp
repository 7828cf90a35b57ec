/*
 * Removes one folder under the data root unless a settings flag says this was done, and sets that
 * flag last.
 */
#include "services/settings/legacy_cleanup.h"

#include <filesystem>

#include "core/log.h"
#include "core/paths.h"
#include "services/settings/settings_store.h"

namespace kestrova::settings {

void cleanup_legacy_demo_case_dir(SettingsStore& settings) {
    namespace fs = std::filesystem;
    const Json doc = settings.read();
    if (auto it = doc.find("legacy_demo_case_dir_cleaned"); it != doc.end() && json_truthy(*it))
        return;
    const fs::path target = data_root() / "demo_case";
    std::error_code ec;
    // symlink_status looks at a link itself, so a dangling link is found too, and remove_all
    // deletes the link, not its target.
    if (fs::exists(fs::symlink_status(target, ec))) {
        fs::remove_all(target, ec);
        log_stderr("[sidecar] Cleaned up legacy " + target.string() +
                   " (now sourced from GCS via DemoSeedBanner).");
    }
    settings.update(Json{{"legacy_demo_case_dir_cleaned", true}});
}

}  // namespace kestrova::settings
