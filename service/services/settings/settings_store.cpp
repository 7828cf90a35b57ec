/*
 * Loads, merges and rewrites one JSON document under the data root. Reading and changing both take
 * the store's lock and load the file afresh, so no copy is cached between calls. The load also
 * reports whether the text parsed to an object; if it did not, a change first sets the old bytes
 * aside and only then writes the merged result.
 */
#include "services/settings/settings_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "core/log.h"
#include "core/paths.h"

namespace kestrova::settings {
namespace {

namespace fs = std::filesystem;

const Logger& logger() {
    static const Logger l("settings");
    return l;
}

struct Loaded {
    Json doc;
    bool readable = true;
};

Loaded load_locked() {
    const fs::path path = settings_path();
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // The shipped text exactly as it is, not a re-serialisation of it.
        write_file_atomic(path, read_file(shipped_data_dir() / "default_settings.json"));
    }
    try {
        if (auto parsed = parse_json(read_file(path)); parsed && parsed->is_object())
            return {std::move(*parsed), true};
    } catch (const std::exception&) {
    }
    // A change made on top of this fallback writes just the language and the new keys, which is
    // why readable = false must reach modify.
    return {Json{{"language", "en"}}, false};
}

// Keeps the unreadable document under a new name beside it, so that rewriting the document
// never destroys settings that a person could still recover by hand.
void keep_unreadable_copy(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    // The status is taken without following links, so a symbolic link is refused here as well as a
    // folder.
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
        throw std::runtime_error("the settings document " + path.string() +
                                 " is not a regular file; it was left as it is");
    const std::string bytes = read_file(path);
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // O_EXCL refuses a name already taken, so an earlier copy is never overwritten. A second copy
    // within the same second gets the suffix -1, and so on up to -999.
    for (int n = 0; n < 1000; ++n) {
        fs::path copy = path;
        copy += std::string(".corrupt-") + stamp + (n ? "-" + std::to_string(n) : "");
        int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw std::runtime_error("cannot keep a copy of the unreadable settings document: " +
                                     std::string(std::strerror(errno)));
        }
        size_t done = 0;
        // write may take fewer bytes than it was given, so the loop goes on from the count already
        // done.
        while (done < bytes.size()) {
            ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                int e = errno;
                ::close(fd);
                throw std::runtime_error(
                    "cannot keep a copy of the unreadable settings document: " +
                    std::string(std::strerror(e)));
            }
            done += static_cast<size_t>(w);
        }
        // The copy is forced to disk before the caller replaces the original.
        if (::fsync(fd) != 0 || ::close(fd) != 0)
            throw std::runtime_error("cannot keep a copy of the unreadable settings document");
        logger().warning("Settings document " + path.string() + " could not be read; kept it as " +
                         copy.string() + " before rewriting it");
        return;
    }
    throw std::runtime_error("cannot keep a copy of the unreadable settings document");
}

}  // namespace

fs::path settings_path() {
    return data_root() / "settings.json";
}

Json SettingsStore::read() {
    std::lock_guard lock(mutex_);
    return load_locked().doc;
}

Json SettingsStore::modify(const std::function<Json(const Json& current)>& make_updates) {
    std::lock_guard lock(mutex_);
    Loaded current = load_locked();
    // Runs with the lock held; the mutex is recursive, so the callback may itself call read on
    // this store.
    Json updates = make_updates(current.doc);
    if (!updates.is_object()) throw std::invalid_argument("settings updates must be an object");
    Json merged = std::move(current.doc);
    // The merge is shallow: {"a": {"x": 1}} updated with {"a": {"y": 2}} becomes {"a": {"y": 2}}.
    for (auto it = updates.begin(); it != updates.end(); ++it)
        merged[it.key()] = it.value();
    const fs::path path = settings_path();
    if (!current.readable) keep_unreadable_copy(path);
    write_file_atomic(path, dump_indented(merged));
    return merged;
}

Json SettingsStore::update(const Json& updates) {
    return modify([&](const Json&) { return updates; });
}

}  // namespace kestrova::settings
