// Updates from a signed feed: the feed names a newer version and a gzipped tarball of the
// application folder with its minisign signature; the tarball is verified before anything is
// unpacked, and the folder is swapped in one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kestrova::platform {

struct UpdaterConfig {
    std::string feed_url;
    std::string pubkey;  // Base64 of the two-line minisign public key text
    std::string current_version;
    std::filesystem::path install_dir;  // the folder holding the shell and the service
    std::string target;                 // feed platform key, e.g. "linux-x86_64"
    std::string shell_name = "kestrova";
};

struct UpdateInfo {
    std::string version;
    std::string date;
    std::string body;
    std::string url;
    std::string signature;
};

struct DownloadProgress {
    std::function<void(std::optional<uint64_t> content_length)> started;
    std::function<void(uint64_t chunk_length)> progress;
    std::function<void()> finished;
};

// -1, 0 or 1 as a is older, equal or newer than b (semantic versions; an optional leading "v").
// Throws std::invalid_argument for a version that is not one.
int compare_versions(const std::string& a, const std::string& b);

// The platform key of this machine, e.g. "linux-x86_64".
std::string current_target();

class Updater {
  public:
    explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

    // The newer version the feed offers, or nullopt. Throws std::runtime_error on failure.
    std::optional<UpdateInfo> check() const;
    // Downloads, verifies and installs. Throws std::runtime_error; on any failure the
    // application folder is left as it was.
    void download_and_install(const UpdateInfo& update, const DownloadProgress& progress) const;

    // The folder holding the previous installation after an update.
    std::filesystem::path previous_dir() const;

  private:
    UpdaterConfig config_;
};

}  // namespace kestrova::platform
