#pragma once

namespace kestrova::settings {

class SettingsStore;

// Start-up housekeeping, once per installation: removes the old ~/.kestrova/demo_case folder
// and records that in the settings flag legacy_demo_case_dir_cleaned. Throws on failure (the
// flag then stays unset and the next start tries again).
void cleanup_legacy_demo_case_dir(SettingsStore& settings);

}  // namespace kestrova::settings
