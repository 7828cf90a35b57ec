#pragma once
// The demo case: a fictional household with three empty bank accounts, into which the user
// imports the three demo statements shipped beside the service. Seeded once per installation
// on an empty workspace, and again on request.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::settings {
class SettingsStore;
}

namespace kestrova::workspace {
class Workspace;
}

namespace kestrova::demo {

inline constexpr const char* kDemoEntityId = "demo-falk-holt-household";
inline constexpr const char* kDemoEntityName = "Ruben Falk & Mira Holt Demo Case";

struct AccountSeedStatus {
    std::string holder;
    std::string bank;
    std::string pdf;
    std::string status;  // "needs_import" or "account_save_failed"
    int txns = 0;
    std::optional<std::string> detail;
    // The shipped copy of the account's demo statement, when it is there to import.
    std::optional<std::string> disk_path;
    std::string account_id;
};

struct SeedResult {
    std::string entity_id;
    std::vector<AccountSeedStatus> accounts;
    std::string summary;
};

// The settings flag `demo_case_seeded`.
bool is_seeded(settings::SettingsStore& settings);
void mark_seeded(settings::SettingsStore& settings, bool value = true);
// The automatic seeding at start; none when skipped or failed. Never throws.
std::optional<SeedResult> seed_if_needed(workspace::Workspace& ws,
                                         settings::SettingsStore& settings);
// The shipped copy of the demo statement named `pdf` ("TEST_Joint.pdf", ...); none for a name
// that is no demo statement's, or when the installation does not hold the file.
std::optional<std::filesystem::path> shipped_statement_file(std::string_view pdf);
// Creates the demo case; with `force`, first deletes it with everything imported into it.
SeedResult seed_demo_case(workspace::Workspace& ws, settings::SettingsStore& settings, bool force);

}  // namespace kestrova::demo
