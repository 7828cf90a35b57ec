#include "core/service_host.h"
#include "routers/routes.h"
#include "services/llm/model_downloader.h"

int main(int argc, char** argv) {
    kestrova::StartupTasks tasks;
    tasks.ensure_download_in_progress = [] {
        kestrova::llm::model_downloader().ensure_download_in_progress();
    };
    return kestrova::run_service(argc, argv, kestrova::register_all_routes, tasks);
}
