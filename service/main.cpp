/*
 * Starts the service: it builds the long-lived objects, joins them in one context, registers the
 * routes on it and hands control to run_service with a set of start-up tasks. The order of
 * construction follows the dependencies, since later objects receive pointers or references to
 * earlier ones. The tasks are only defined here, as callbacks for run_service.
 */
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/paths.h"
#include "core/service_host.h"
#include "routers/routes.h"
#include "services/categorise/taxonomy.h"
#include "services/community/community_sync.h"
#include "services/demo/demo_case.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/ingestion/ocr/bank_profiles.h"
#include "services/llm/llama_backend.h"
#include "services/llm/local_llm.h"
#include "services/llm/model_downloader.h"
#include "services/service_context.h"
#include "services/settings/legacy_cleanup.h"
#include "services/settings/settings_store.h"
#include "services/support/support_samples.h"
#include "services/workspace/workspace_db.h"

namespace {

// KESTROVA_REQUEST_BUDGET_MS: whole milliseconds, in place of the routes' own budgets.
std::optional<std::chrono::milliseconds> request_budget_from_environment() {
    const char* value = std::getenv("KESTROVA_REQUEST_BUDGET_MS");
    if (value == nullptr || *value == '\0') return std::nullopt;
    char* end = nullptr;
    const long long ms = std::strtoll(value, &end, 10);
    // The whole value must be a number: "1500" gives 1.5 seconds, while "1500ms" stops at the "m"
    // and is ignored, as is a negative one. Zero is accepted and isn't the same as leaving the
    // variable unset.
    if (*end != '\0' || ms < 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrova;
    // Before any thread runs: the service's own files are private from here on.
    const UserFileModes user_file_modes = make_service_files_private();

    // Built once and never destroyed: a background thread (download, sync, seeding) may still
    // be using them while the process exits.
    auto* app = new App();
    auto* user_workspace = new workspace::Workspace();
    auto* user_settings = new settings::SettingsStore();
    // Takes the settings store, so the store has to be built first.
    auto engine_options = llm::LocalLLMOptions::service_defaults(*user_settings);
    // Captures nothing and reads the file when the engine calls it, so constructing the engine
    // doesn't need the taxonomy loaded.
    engine_options.taxonomy = [] {
        return categorise::Taxonomy(shipped_data_dir() / "category_translations.json")
            .read_category_taxonomy("en");
    };
    auto* engine = new llm::LocalLLM(std::make_unique<llm::LlamaBackend>(), engine_options);
    llm::ModelDownloader::Options download_options;
    // The downloader reaches the engine through this callback, which is why the engine is built
    // before it. The pointer captured by value stays good because the engine is never deleted.
    download_options.reload_engine = [engine] { return engine->reload(); };
    download_options.settings = user_settings;
    auto* downloader = new llm::ModelDownloader(download_options);
    auto* ocr_profiles =
        new ingestion::ocr::BankProfiles(ingestion::ocr::BankProfiles::shipped_folder());
    // Settings are passed as a function, so each call reads them afresh instead of using a copy
    // from start-up.
    auto* sync = new community::CommunitySync(community::CommunitySyncOptions::service_defaults(
        *user_workspace, [user_settings] { return user_settings->read(); }));
    auto* support_options =
        new support::SupportOptions(support::SupportOptions::service_defaults());
    auto* trust_roots = new forensics::TrustRoots(shipped_data_dir() / "trust");

    // The callbacks keep their users apart from CommunitySync: they see a function to call, not
    // the object behind it.
    auto* ctx = new ServiceContext{
        .executor = app->loop(),
        .model_engine = *engine,
        .model_downloader = *downloader,
        .ocr_profiles = *ocr_profiles,
        .workspace = *user_workspace,
        .settings = *user_settings,
        .support = *support_options,
        .trust_roots = *trust_roots,
        .profile_sync =
            [sync](const std::string& file_hash, const Json& patches,
                   const std::optional<std::string>& token) {
                sync->sync_profile_update_background(file_hash, patches, token);
            },
        .community_share =
            [sync](const categorise::CommunityShare& share) {
                sync->sync_merchant_background(share);
            },
        .request_budget = request_budget_from_environment(),
        .user_file_modes = user_file_modes,
    };
    // The routes receive the finished context, so every member must be set before this call, and
    // the routes must be in place before run_service takes over.
    register_all_routes(*app, *ctx);

    StartupTasks tasks;
    tasks.init_db = [user_workspace] { user_workspace->init_db(); };
    tasks.ensure_download_in_progress = [downloader] { downloader->ensure_download_in_progress(); };
    tasks.purge_legacy_profiles = [sync] { sync->purge_legacy_profiles(); };
    tasks.fetch_community_profiles = [sync] { return sync->fetch_community_profiles(); };
    tasks.fetch_community_rules = [sync] { return sync->fetch_community_rules(); };
    tasks.seed_if_needed = [user_workspace, user_settings] {
        demo::seed_if_needed(*user_workspace, *user_settings);
    };
    tasks.legacy_cleanup = [user_settings] {
        settings::cleanup_legacy_demo_case_dir(*user_settings);
    };
    // Its result becomes the exit status of the process.
    return run_service(argc, argv, *app, tasks);
}
