/*
 * Looks in a feed for a newer version and swaps a downloaded one into the place of the installed
 * application. Updater::check reads the feed into memory, compares versions and returns the entry
 * for the configured target. Updater::download_and_install then keeps a fixed order: download,
 * verify the signature, unpack, look for the executable, exchange the folders. Both downloads go
 * through fetch, which feeds a Transfer that appends to a string or writes a file. A step that
 * fails before the exchange throws and leaves the installed folder as it was.
 */
#include "platform/updater.h"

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

// The core holds exactly three numbers once parsed; pre is empty for a release.
struct SemVer {
    std::vector<uint64_t> core;
    std::vector<std::string> pre;
};

SemVer parse_version(std::string v) {
    // The prefix and build metadata do not count: "v1.4.0-beta.2+77" becomes core 1, 4, 0 and pre
    // "beta", "2".
    if (!v.empty() && v[0] == 'v') v.erase(0, 1);
    if (size_t plus = v.find('+'); plus != std::string::npos) v.resize(plus);
    SemVer out;
    std::string core = v;
    // The first dash splits, so "1.0.0-rc-1" keeps "rc-1" as one part.
    if (size_t dash = v.find('-'); dash != std::string::npos) {
        core = v.substr(0, dash);
        std::stringstream pre(v.substr(dash + 1));
        for (std::string part; std::getline(pre, part, '.');)
            out.pre.push_back(part);
    }
    std::stringstream parts(core);
    for (std::string part; std::getline(parts, part, '.');) {
        // std::stoull would accept a sign, leading spaces or trailing text, so the digits are
        // checked first.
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

// http is allowed to this machine only; anything leaving it must be https (the rule a bearer
// token follows too).
void require_safe_url(const std::string& url) {
    if (!is_safe_for_credentials(url))
        throw std::runtime_error("update addresses must use https: " + url);
}

// One of memory and file is set and decides where the data goes; limit applies to memory alone.
// The error carries on_data's reason back to fetch, past the HTTP client.
struct Transfer {
    std::string* memory = nullptr;
    size_t limit = 0;
    FILE* file = nullptr;
    const DownloadProgress* progress = nullptr;
    bool started = false;
    std::string error;
};

// Reports the start at most once per transfer. A negative size means the length is unknown and is
// passed on as nullopt.
void announce_start(Transfer& t, int64_t announced) {
    if (t.started || !t.progress) return;
    t.started = true;
    if (t.progress->started) {
        t.progress->started(announced >= 0
                                ? std::optional<uint64_t>(static_cast<uint64_t>(announced))
                                : std::nullopt);
    }
}

bool on_data(Transfer& t, std::string_view data, int64_t announced) {
    const size_t n = data.size();
    announce_start(t, announced);
    if (t.memory) {
        // Tested before appending, so the string does not grow past the limit.
        if (t.memory->size() + n > t.limit) {
            t.error = "the reply is too large";
            return false;
        }
        t.memory->append(data);
    } else if (std::fwrite(data.data(), 1, n, t.file) != n) {
        t.error = std::string("cannot write the download: ") + std::strerror(errno);
        return false;
    }
    // Reports the size of this piece, not the running total.
    if (t.progress && t.progress->progress) t.progress->progress(n);
    return true;
}

void fetch(const std::string& url, Transfer& t) {
    require_safe_url(url);
    HttpStreamRequest request;
    request.url = url;
    request.user_agent = "kestrova-updater";
    request.on_body = [&t](std::string_view data, int64_t announced) {
        return on_data(t, data, announced);
    };
    const HttpStreamReply reply = http_stream(request);
    if (!reply.completed) {
        // A reason recorded by on_data is closer to the cause than the client's own text.
        const std::string why = !t.error.empty() ? t.error : reply.error;
        throw std::runtime_error("download of " + url + " failed: " + why);
    }
    if (reply.status < 200 || reply.status > 299) {
        throw std::runtime_error("download of " + url + " failed with HTTP status " +
                                 std::to_string(reply.status));
    }
    // An empty body may bring no data call, so the start is reported here if it has not been yet.
    announce_start(t, reply.announced);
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
        // The error code keeps the destructor from throwing, which would end the program while
        // another exception is unwinding.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

// Returns -1, 0 or 1 as a is older than, equal to or newer than b. The core parts compare as
// numbers, so 1.10.0 is newer than 1.9.0.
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
        // As numbers, beta.2 is older than beta.11; as text the order would be reversed.
        if (numeric(p) && numeric(q)) return std::stoull(p) < std::stoull(q) ? -1 : 1;
        // A numeric part ranks below a textual one, so 1.0.0-1 is older than 1.0.0-beta.
        if (numeric(p) != numeric(q)) return numeric(p) ? -1 : 1;
        return p < q ? -1 : 1;
    }
    // With all shared parts equal the longer list is newer: beta comes before beta.1.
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
    // A trailing slash leaves the file name empty: "/opt/app/" is first cut to "/opt/app", which
    // gives "/opt/app.previous" beside it.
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
    // Caps the feed at 1 MiB, as it is held in memory whole.
    t.limit = 1 << 20;
    fetch(config_.feed_url, t);

    // With exceptions turned off, bad JSON gives a discarded value, which fails the object test
    // below.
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
    // An equal or older version in the feed counts as no update.
    if (order <= 0) return std::nullopt;

    // Stays null when the feed has no entry for the target; otherwise it points into feed, which
    // must outlive it.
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
    // The date and notes are optional, and a wrong type is treated like a missing entry.
    if (feed.contains("pub_date") && feed["pub_date"].is_string()) info.date = feed["pub_date"];
    if (feed.contains("notes") && feed["notes"].is_string()) info.body = feed["notes"];
    return info;
}

void Updater::download_and_install(const UpdateInfo& update,
                                   const DownloadProgress& progress) const {
    fs::path install = config_.install_dir;
    if (install.filename().empty()) install = install.parent_path();
    const fs::path parent = install.parent_path();
    // The parent must be writable too, because the working folder is made there and the exchange
    // changes its entries.
    if (access(install.c_str(), W_OK) != 0 || access(parent.c_str(), W_OK) != 0) {
        throw std::runtime_error("the application folder " + install.string() + " is not writable");
    }

    // Work beside the installation so the final swap stays on one file system.
    std::string pattern = (parent / ".kestrova-update-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error(std::string("cannot create a working folder: ") +
                                 std::strerror(errno));
    }
    // From here on each way out, by return or exception, removes the working folder.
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
            // Transfer does not own the file, so it is closed by hand before the error goes on.
            std::fclose(file);
            throw;
        }
        // Buffered data may be written only now, so a full disk can show up here first. The file
        // must also be closed before it is read for the signature check.
        if (std::fclose(file) != 0) throw std::runtime_error("cannot store the download");
    }
    if (progress.finished) progress.finished();

    // Nothing of the download is opened, unpacked or run before its signature holds.
    if (auto bad = minisign_verify(read_all(payload), config_.pubkey, update.signature)) {
        throw std::runtime_error("the update's signature is not valid: " + *bad);
    }

    const fs::path tree = work.path / "tree";
    fs::create_directory(tree);
    // Called on the spot; it holds a text when tar could not start or failed, and nothing on
    // success.
    auto unpacked = [&]() -> std::optional<std::string> {
        SpawnResult tar = spawn_process(
            {"tar", "-x", "-z", "-f", payload.string(), "-C", tree.string(), "--no-same-owner"});
        if (tar.pid < 0) return "cannot run tar: " + tar.error;
        return wait_for_exit(tar.pid, "tar");
    }();
    if (unpacked) throw std::runtime_error("cannot unpack the update: " + *unpacked);
    const fs::path shell = tree / config_.shell_name;
    // Catches an archive without the application while the old installation is still in place.
    if (!fs::is_regular_file(shell) || access(shell.c_str(), X_OK) != 0) {
        throw std::runtime_error("the update does not contain the application");
    }

    // Swaps the two folders in one atomic step, so the install path does not go missing in
    // between. Both must exist on the same file system.
    if (renameat2(AT_FDCWD, tree.c_str(), AT_FDCWD, install.c_str(), RENAME_EXCHANGE) != 0) {
        throw std::runtime_error(std::string("cannot install the update: ") + std::strerror(errno));
    }
    // `tree` now holds the old installation; keep it as the previous one.
    std::error_code ec;
    // The older backup goes first, because a rename cannot replace a folder that has contents.
    // Errors are ignored from here on, since the new version is already installed.
    fs::remove_all(previous_dir(), ec);
    fs::rename(tree, previous_dir(), ec);
}

}  // namespace kestrova::platform
