#pragma once
// The service process: command line, start line, the one-time start-up hook, then serving on
// 127.0.0.1. The hook's steps that belong to other components are supplied as functions; an
// empty function means that component does nothing at start yet.
#include <functional>
#include <optional>
#include <string>

#include "core/http_app.h"
#include "core/paths.h"

namespace kestrova {

inline constexpr const char* kSidecarVersion = "v27.19-AGNOSTIC-HARVESTER";
inline constexpr const char* kBuildTime = "2026-05-02 1:20 PM";
inline constexpr const char* kHealthVersion = "v16.0-NATIVE-TEXT-ALPHA";
inline constexpr int kDefaultPort = 8000;
// The environment variable through which the shell hands the service its launch secret; the
// service removes it from its environment once read, so no program it starts inherits it.
inline constexpr const char* kSecretVariable = "KESTROVA_SIDECAR_SECRET";

struct StartupTasks {
    std::function<void()> init_db;                      // schema of the current scope; may throw
    std::function<void()> ensure_download_in_progress;  // model check, download in background
    std::function<void()> purge_legacy_profiles;        // the old profile folder emptied
    std::function<int()> fetch_community_profiles;      // number of profiles stored
    std::function<int()> fetch_community_rules;         // number of rules received
    std::function<void()> seed_if_needed;               // demo case, on its own thread
    std::function<void()> legacy_cleanup;               // one-time removal of ~/.kestrova/demo_case
};

struct CommandLineResult {
    std::optional<int> port;  // the effective port when the command line is valid
    int exit_code = 0;        // 0 to go on; 2 for a usage error; 0 with no port after --help
    std::string message;      // usage or help text
};
CommandLineResult parse_command_line(int argc, const char* const* argv);

// The start line: {"port": 8000, "sidecar_version": ..., "build_time": ...}
std::string start_line(int port);

// Makes every file the service creates from here on (database, settings, temporary copies)
// the user's alone, and returns the modes of the user's own files from the mask the process
// was started with (the login's), for the reports it writes for the user. main.cpp calls it
// first, before any thread runs.
UserFileModes make_service_files_private();

// Runs the whole process over `app`, whose routes are registered; returns its exit status.
int run_service(int argc, const char* const* argv, App& app, const StartupTasks& tasks);

}  // namespace kestrova
