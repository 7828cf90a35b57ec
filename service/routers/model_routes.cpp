// /model: status of the model download, retry, the catalogue and model selection. Plain
// handlers on the server's pool: a switch can load a model for seconds without holding up
// the request loop.
#include "core/record.h"
#include "routers/routes.h"
#include "services/llm/model_downloader.h"

namespace kestrova {
namespace {

struct SelectModelRequest {
    std::string model_id;
    static const Schema<SelectModelRequest>& schema() {
        static const Schema<SelectModelRequest> s = Schema<SelectModelRequest>().field(
            "model_id", &SelectModelRequest::model_id, req().at_least(1));
        return s;
    }
};

struct SelectCustomRequest {
    std::string path;
    static const Schema<SelectCustomRequest>& schema() {
        static const Schema<SelectCustomRequest> s = Schema<SelectCustomRequest>().field(
            "path", &SelectCustomRequest::path, req().at_least(1));
        return s;
    }
};

}  // namespace

void register_model_routes(App& app, ServiceContext& ctx) {
    llm::ModelDownloader& downloader = ctx.model_downloader;
    app.get("/model/status", [&downloader](const Request&) {
        return Response::json(downloader.get_status().to_json());
    });
    app.post("/model/retry", [&downloader](const Request&) {
        return Response::json(downloader.retry_download().to_json());
    });
    app.get("/model/catalog", [&downloader](const Request&) {
        return Response::json(downloader.get_catalog_status());
    });
    app.post("/model/select", [&downloader](const Request& req) {
        return Response::json(downloader.select_model(req.body_as<SelectModelRequest>().model_id));
    });
    app.post("/model/select-custom", [&downloader](const Request& req) {
        return Response::json(
            downloader.select_custom_model(req.body_as<SelectCustomRequest>().path));
    });
}

}  // namespace kestrova
