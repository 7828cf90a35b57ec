#include "core/service_host.h"
#include "routers/routes.h"
#include "services/llm/model_downloader.h"
#include "services/settings/legacy_cleanup.h"
#include "services/workspace/workspace_db.h"

int main(int argc, char** argv) {
    kestrova::StartupTasks tasks;
    tasks.init_db = [] { kestrova::workspace::init_db(); };
    tasks.ensure_download_in_progress = [] {
        kestrova::llm::model_downloader().ensure_download_in_progress();
    };
    tasks.legacy_cleanup = [] { kestrova::settings::cleanup_legacy_demo_case_dir(); };
    return kestrova::run_service(argc, argv, kestrova::register_all_routes, tasks);
}
