#include "platform/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/http_client.h"
#include "platform/json.h"
#include "platform/minisign.h"
#include "platform/spawn.h"

namespace kestrova::platform {

namespace fs = std::filesystem;

namespace {

struct SemVer {
    std::vector<uint64_t> core;
    std::vector<std::string> pre;
};

SemVer parse_version(std::string v) {
    if (!v.empty() && v[0] == 'v') v.erase(0, 1);
    if (size_t plus = v.find('+'); plus != std::string::npos) v.resize(plus);
    SemVer out;
    std::string core = v;
    if (size_t dash = v.find('-'); dash != std::string::npos) {
        core = v.substr(0, dash);
        std::stringstream pre(v.substr(dash + 1));
        for (std::string part; std::getline(pre, part, '.');)
            out.pre.push_back(part);
    }
    std::stringstream parts(core);
    for (std::string part; std::getline(parts, part, '.');) {
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) {
            throw std::invalid_argument("not a version: " + v);
        }
        out.core.push_back(std::stoull(part));
    }
    if (out.core.size() != 3) throw std::invalid_argument("not a version: " + v);
    return out;
}

bool numeric(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// http is allowed to this machine only; anything leaving it must be https.
void require_safe_url(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        throw std::runtime_error("invalid update address: " + url);
    }
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
    const std::string s = scheme ? scheme : "";
    const std::string h = host ? host : "";
    curl_free(scheme);
    curl_free(host);
    if (s == "https") return;
    if (s == "http" && (h == "127.0.0.1" || h == "localhost" || h == "[::1]")) return;
    throw std::runtime_error("update addresses must use https: " + url);
}

struct Transfer {
    std::string* memory = nullptr;
    size_t limit = 0;
    FILE* file = nullptr;
    CURL* curl = nullptr;
    const DownloadProgress* progress = nullptr;
    bool started = false;
    std::string error;
};

void announce_start(Transfer& t) {
    if (t.started || !t.progress) return;
    t.started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t.progress->started) {
        t.progress->started(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length))
                                        : std::nullopt);
    }
}

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    announce_start(t);
    if (t.memory) {
        if (t.memory->size() + n > t.limit) {
            t.error = "the reply is too large";
            return 0;
        }
        t.memory->append(data, n);
    } else if (std::fwrite(data, 1, n, t.file) != n) {
        t.error = std::string("cannot write the download: ") + std::strerror(errno);
        return 0;
    }
    if (t.progress && t.progress->progress) t.progress->progress(n);
    return n;
}

void fetch(const std::string& url, Transfer& t) {
    require_safe_url(url);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw std::runtime_error("cannot start a download");
    t.curl = curl.get();
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    apply_redirect_policy(curl.get(), RedirectsFor::Get);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "kestrova-updater");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
        std::string why = !t.error.empty() ? t.error : (*errbuf ? errbuf : curl_easy_strerror(rc));
        throw std::runtime_error("download of " + url + " failed: " + why);
    }
    if (status < 200 || status > 299) {
        throw std::runtime_error("download of " + url + " failed with HTTP status " +
                                 std::to_string(status));
    }
    announce_start(t);
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    if (!in && !in.eof()) throw std::runtime_error("cannot read " + path.string());
    return buf.str();
}

// Removes the working folder whatever happens.
struct WorkDir {
    fs::path path;
    ~WorkDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

int compare_versions(const std::string& a, const std::string& b) {
    SemVer x = parse_version(a), y = parse_version(b);
    for (size_t i = 0; i < 3; ++i) {
        if (x.core[i] != y.core[i]) return x.core[i] < y.core[i] ? -1 : 1;
    }
    if (x.pre.empty() || y.pre.empty()) {
        if (x.pre.empty() == y.pre.empty()) return 0;
        return x.pre.empty() ? 1 : -1;  // a release is newer than its pre-releases
    }
    for (size_t i = 0; i < std::min(x.pre.size(), y.pre.size()); ++i) {
        const auto &p = x.pre[i], &q = y.pre[i];
        if (p == q) continue;
        if (numeric(p) && numeric(q)) return std::stoull(p) < std::stoull(q) ? -1 : 1;
        if (numeric(p) != numeric(q)) return numeric(p) ? -1 : 1;
        return p < q ? -1 : 1;
    }
    if (x.pre.size() == y.pre.size()) return 0;
    return x.pre.size() < y.pre.size() ? -1 : 1;
}

std::string current_target() {
    utsname u{};
    uname(&u);
    return std::string("linux-") + u.machine;
}

fs::path Updater::previous_dir() const {
    fs::path dir = config_.install_dir;
    if (dir.filename().empty()) dir = dir.parent_path();
    return dir.parent_path() / (dir.filename().string() + ".previous");
}

std::optional<UpdateInfo> Updater::check() const {
    if (config_.feed_url.empty() || config_.pubkey.empty()) {
        throw std::runtime_error("updates are not configured in this build");
    }
    std::string body;
    Transfer t;
    t.memory = &body;
    t.limit = 1 << 20;
    fetch(config_.feed_url, t);

    Json feed = Json::parse(body, nullptr, false);
    if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string()) {
        throw std::runtime_error("the update feed is not valid");
    }
    UpdateInfo info;
    info.version = feed["version"].get<std::string>();
    int order;
    try {
        order = compare_versions(info.version, config_.current_version);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("the update feed is not valid: ") + e.what());
    }
    if (order <= 0) return std::nullopt;

    const Json* platform = nullptr;
    if (feed.contains("platforms") && feed["platforms"].is_object() &&
        feed["platforms"].contains(config_.target)) {
        platform = &feed["platforms"][config_.target];
    }
    if (!platform || !platform->is_object() || !platform->contains("url") ||
        !platform->contains("signature") || !(*platform)["url"].is_string() ||
        !(*platform)["signature"].is_string()) {
        throw std::runtime_error("the update feed offers nothing for " + config_.target);
    }
    info.url = (*platform)["url"].get<std::string>();
    info.signature = (*platform)["signature"].get<std::string>();
    if (feed.contains("pub_date") && feed["pub_date"].is_string()) info.date = feed["pub_date"];
    if (feed.contains("notes") && feed["notes"].is_string()) info.body = feed["notes"];
    return info;
}

void Updater::download_and_install(const UpdateInfo& update,
                                   const DownloadProgress& progress) const {
    fs::path install = config_.install_dir;
    if (install.filename().empty()) install = install.parent_path();
    const fs::path parent = install.parent_path();
    if (access(install.c_str(), W_OK) != 0 || access(parent.c_str(), W_OK) != 0) {
        throw std::runtime_error("the application folder " + install.string() + " is not writable");
    }

    // Work beside the installation so the final swap stays on one file system.
    std::string pattern = (parent / ".kestrova-update-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error(std::string("cannot create a working folder: ") +
                                 std::strerror(errno));
    }
    WorkDir work{pattern};
    const fs::path payload = work.path / "update.tar.gz";
    {
        int fd = open(payload.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error(std::string("cannot store the download: ") +
                                     std::strerror(errno));
        FILE* file = fdopen(fd, "wb");
        Transfer t;
        t.file = file;
        t.progress = &progress;
        try {
            fetch(update.url, t);
        } catch (...) {
            std::fclose(file);
            throw;
        }
        if (std::fclose(file) != 0) throw std::runtime_error("cannot store the download");
    }
    if (progress.finished) progress.finished();

    // Nothing of the download is opened, unpacked or run before its signature holds.
    if (auto bad = minisign_verify(read_all(payload), config_.pubkey, update.signature)) {
        throw std::runtime_error("the update's signature is not valid: " + *bad);
    }

    const fs::path tree = work.path / "tree";
    fs::create_directory(tree);
    auto unpacked = [&]() -> std::optional<std::string> {
        SpawnResult tar = spawn_process(
            {"tar", "-x", "-z", "-f", payload.string(), "-C", tree.string(), "--no-same-owner"});
        if (tar.pid < 0) return "cannot run tar: " + tar.error;
        return wait_for_exit(tar.pid, "tar");
    }();
    if (unpacked) throw std::runtime_error("cannot unpack the update: " + *unpacked);
    const fs::path shell = tree / config_.shell_name;
    if (!fs::is_regular_file(shell) || access(shell.c_str(), X_OK) != 0) {
        throw std::runtime_error("the update does not contain the application");
    }

    if (renameat2(AT_FDCWD, tree.c_str(), AT_FDCWD, install.c_str(), RENAME_EXCHANGE) != 0) {
        throw std::runtime_error(std::string("cannot install the update: ") + std::strerror(errno));
    }
    // `tree` now holds the old installation; keep it as the previous one.
    std::error_code ec;
    fs::remove_all(previous_dir(), ec);
    fs::rename(tree, previous_dir(), ec);
}

}  // namespace kestrova::platform
