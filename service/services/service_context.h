#pragma once
// The objects that live as long as the service process: built once in main.cpp and handed to
// every route module, which passes on what its services need. Services take these as
// arguments; none reaches for a process-wide instance.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/paths.h"
#include "services/ingestion/profile_sync.h"

namespace kestrova {

class Executor;

namespace llm {
class LocalLLM;
class ModelDownloader;
}  // namespace llm

namespace categorise {
struct CommunityShare;
}

namespace forensics {
class TrustRoots;
}

namespace ingestion::ocr {
class BankProfiles;
}

namespace settings {
class SettingsStore;
}

namespace support {
struct SupportOptions;
}

namespace workspace {
class Workspace;
}

// Hands one scrubbed correction to the community sync, which sends it on its own thread;
// empty when the community sync is not part of this process.
using CommunityShareHook = std::function<void(const categorise::CommunityShare&)>;

struct ServiceContext {
    Executor& executor;  // the routes that run one at a time, and work queued after a reply
    llm::LocalLLM& model_engine;
    llm::ModelDownloader& model_downloader;
    ingestion::ocr::BankProfiles& ocr_profiles;  // the scanned statements' bank profiles
    // The signed-in user's workspace: which scope's database the stores open.
    workspace::Workspace& workspace;
    // The settings document, read and changed through this one store.
    settings::SettingsStore& settings;
    // Where the support dialog's approved samples go.
    const support::SupportOptions& support;
    // The roots a statement's signature is anchored in, read at the first signature checked.
    forensics::TrustRoots& trust_roots;
    // Set before the service starts serving; read by the routes on each request.
    ProfileSyncHook profile_sync;
    CommunityShareHook community_share;
    // The time budget of every request that reads a file or runs the model, in place of each
    // route's own (tests and deployments set it); empty: the routes' own budgets.
    std::optional<std::chrono::milliseconds> request_budget;
    // The modes of the reports written for the user, from the login's mask; main.cpp gives
    // the one the process was started with, before it made its own files private.
    UserFileModes user_file_modes = UserFileModes::of_this_process();
};

}  // namespace kestrova
