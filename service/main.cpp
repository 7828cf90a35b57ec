#include "core/service_host.h"
#include "routers/routes.h"

int main(int argc, char** argv) {
    kestrova::StartupTasks tasks;
    return kestrova::run_service(argc, argv, kestrova::register_all_routes, tasks);
}
