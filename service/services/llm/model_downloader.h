#pragma once
// Keeps the selected model file on disk and intact: the start-up check, the download on its
// own thread (resumable, verified), switching between catalogue models and a user's own file
// without leaving the user without a working model, and the status the interface polls.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "services/llm/model_catalog.h"
#include "services/llm/model_settings.h"

namespace kestrova::llm {

struct ModelStatus {
    std::string state = "unknown";  // unknown, checking, downloading, ready, error, no_internet
    double progress_pct = 0.0;
    int64_t downloaded_bytes = 0;
    int64_t total_bytes = 0;
    std::optional<std::string> error;
    std::optional<std::string> model_path;
    std::optional<std::string> active_model_id;
    std::optional<std::string> target_model_id;
    std::optional<double> started_at;    // seconds since the epoch
    std::optional<double> completed_at;  // seconds since the epoch

    Json to_json() const;
};

class ModelDownloader {
  public:
    struct Options {
        std::function<std::vector<ModelSpec>()> catalog = get_catalog;
        std::function<fs::path()> models_folder = models_dir;
        // Reloads the model engine after a change; true when a model is loaded afterwards.
        std::function<bool()> reload_engine;
        // Where the model selection is kept; without it no selection is stored or read.
        settings::SettingsStore* settings = nullptr;
        long connect_timeout_s = 30;
        long read_timeout_s = 60;  // no byte for this long ends the attempt
    };

    explicit ModelDownloader(Options options);
    ~ModelDownloader();  // waits for a running download
    ModelDownloader(const ModelDownloader&) = delete;
    ModelDownloader& operator=(const ModelDownloader&) = delete;

    ModelStatus get_status();
    void ensure_download_in_progress();
    // The status with "ok" added; on refusal "error" holds the reason.
    Json select_model(const std::string& model_id);
    Json select_custom_model(const std::string& path);
    ModelStatus retry_download();
    Json get_catalog_status();

    bool download_running();
    // Waits until no download runs; false on time-out.
    bool wait_until_idle(std::chrono::milliseconds timeout);

  private:
    struct Selection {
        ModelSelection stored;
        std::string id;  // the stored id, or the default's when none or unreadable
    };
    Selection selection();
    void persist(const ModelSelection& selection);
    fs::path path_of(const ModelSpec& spec);
    std::optional<ModelSpec> spec_of(const std::string& id);
    ModelSpec default_entry();
    bool verify_file(const fs::path& path, const std::string& sha256, int64_t size_bytes);
    void delete_other_catalog_models(const std::string& keep_filename);
    bool reload_engine();
    void set_ready(const ModelSpec& spec);
    void set_custom_ready(const std::string& path);
    Json reply(bool ok, const std::optional<std::string>& refusal = std::nullopt);
    // Call with thread_mutex_ held.
    void start_download(const ModelSpec& spec, bool cleanup_previous,
                        std::optional<ModelSelection> previous);
    void download(const ModelSpec& spec, bool cleanup_previous,
                  std::optional<ModelSelection> previous);
    void begin_download(const ModelSpec& spec, const fs::path& final_path);
    void publish_progress(int64_t downloaded, std::optional<int64_t> total);
    void set_failed(const std::string& state, const std::string& error);
    bool install(const ModelSpec& spec, const fs::path& partial, const fs::path& final_path);
    bool activate(const ModelSpec& spec, const std::optional<ModelSelection>& previous);

    Options options_;
    std::recursive_mutex status_mutex_;
    ModelStatus status_;
    std::mutex thread_mutex_;  // starting the download thread
    std::thread thread_;
    bool running_ = false;  // guarded by status_mutex_
};

}  // namespace kestrova::llm
