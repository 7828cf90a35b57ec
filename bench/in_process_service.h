/*
 * Lets a benchmark call the service's routes as plain function calls, with no client connection in
 * between. Constructing InProcessService builds the settings, engine, workspace and other parts,
 * gathers them in one ServiceContext, registers the routes against it and binds the App to a free
 * loopback port. After that, request() passes method, path, headers and body straight to
 * App::handle and returns its Response.
 */
#pragma once
// The service's routes in this process, as main.cpp attaches them, with HOME in the run's
// folder: requests are answered by the service's App as the server would answer them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/http_app.h"
#include "core/paths.h"
#include "routers/routes.h"
#include "run_folder.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/ingestion/ocr/bank_profiles.h"
#include "services/llm/llama_backend.h"
#include "services/llm/local_llm.h"
#include "services/llm/model_downloader.h"
#include "services/service_context.h"
#include "services/settings/settings_store.h"
#include "services/support/support_samples.h"
#include "services/workspace/workspace_db.h"

namespace kestrova::bench {

// A port nothing listens on now: bound to port 0, read back, released.
inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // sin_port is in network byte order: without the swap, port 8080 (0x1F90) would read as 36895
    // (0x901F) on a little-endian machine.
    return ntohs(addr.sin_port);
}

// Members are built in the order declared and destroyed in reverse. user_settings must stay above
// engine, whose options are made from it, and ctx stays last so that it is destroyed before the
// parts it was made from.
struct InProcessService {
    App app;
    settings::SettingsStore user_settings;
    llm::LocalLLM engine{std::make_unique<llm::LlamaBackend>(),
                         llm::LocalLLMOptions::service_defaults(user_settings)};
    llm::ModelDownloader downloader{llm::ModelDownloader::Options{}};
    ingestion::ocr::BankProfiles ocr_profiles{ingestion::ocr::BankProfiles::shipped_folder()};
    workspace::Workspace user_workspace;
    support::SupportOptions support_options = support::SupportOptions::service_defaults();
    forensics::TrustRoots trust_roots{shipped_data_dir() / "trust"};
    std::unique_ptr<ServiceContext> ctx;

    InProcessService() {
        ::setenv("HOME", run_folder().c_str(), 1);
        user_workspace.init_db();
        ctx = std::make_unique<ServiceContext>(ServiceContext{
            .executor = app.loop(),
            .model_engine = engine,
            .model_downloader = downloader,
            .ocr_profiles = ocr_profiles,
            .workspace = user_workspace,
            .settings = user_settings,
            .support = support_options,
            .trust_roots = trust_roots,
            .profile_sync = {},
            .community_share = {},
        });
        register_all_routes(app, *ctx);
        // Must come before the first request, which reads app.port() for its Host header.
        app.bind(free_loopback_port());
    }
    Response request(const std::string& method, const std::string& path,
                     const std::string& body = {}) {
        std::vector<std::pair<std::string, std::string>> headers = {
            {"Host", "127.0.0.1:" + std::to_string(app.port())}};
        // A request with an empty body carries the Host header alone.
        if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
        return app.handle(method, path, headers, body);
    }
    Response post(const std::string& path, const std::string& body) {
        return request("POST", path, body);
    }
};

}  // namespace kestrova::bench
