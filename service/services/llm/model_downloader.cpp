/*
 * Gets a chosen language model onto disk, checks it against its catalogue size and SHA-256, and
 * makes it the active one. A request either finds an intact file and switches at once, or starts
 * one worker thread that fetches a ".partial" file from the mirrors in turn, verifies and renames
 * it, stores the selection and reloads the engine. A failed load brings the earlier selection
 * back, and old model files go only after the new one has loaded. thread_mutex_ serialises the
 * requests and is taken before status_mutex_, which guards the status and running_ flag shared
 * with the worker.
 */
#include "services/llm/model_downloader.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

#include "core/digest.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "services/llm/local_llm.h"

namespace kestrova::llm {
namespace {

const Logger kLog("model_downloader");

// Wall-clock time, because the status reports these as seconds since the epoch; waiting uses the
// steady clock instead.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An unset value becomes a JSON null, so the key is present in the status whether or not there is
// a value.
template <class T>
Json optional_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// What one GET to one location came to.
enum class Outcome { Complete, HttpStatus, Connection, Protocol, Unexpected };

// The state of one GET, shared by its header and body callbacks and then read by judge_reply. A
// new one is made for each mirror, so no status, length or error carries over from the last.
struct Transfer {
    int64_t resume = 0;  // bytes already in the partial file when the request went out
    fs::path partial;
    std::function<void(int64_t downloaded, std::optional<int64_t> total)> progress;

    long status = 0;
    // Size of the whole file, taken from Content-Range. Content-Length below counts only the body
    // of this reply, which for a resumed download is just the remainder.
    std::optional<int64_t> range_total;
    std::optional<int64_t> content_length;
    bool body_started = false;
    // Set when on_body itself stops the transfer because of an error status. The reply then counts
    // as not completed, and this flag keeps it from being taken for a broken connection.
    bool http_failed = false;
    std::string file_error;
    // Opened at the first piece of an accepted body, not before the request, so a refused request
    // leaves the partial file untouched.
    std::FILE* file = nullptr;
    int64_t base = 0;  // bytes kept from before this reply
    int64_t written = 0;

    ~Transfer() {
        // Covers an exit by exception; on the normal path close_partial has already closed the
        // file and cleared the pointer.
        if (file != nullptr) std::fclose(file);
    }
};

// Accepts plain decimal digits only: "1048576" gives 1048576, while an empty string, "-5" or the
// "*" of an unknown total gives nothing.
std::optional<int64_t> parse_count(const std::string& s) {
    const std::string t = text::strip(s);
    if (t.empty()) return std::nullopt;
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        // Checked before multiplying, so that v * 10 + 9 still fits. The bound is slightly strict:
        // the largest number accepted is 9223372036854775799, eight below INT64_MAX.
        if (v > (INT64_MAX - 9) / 10) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// A header line of the reply (or of a reply before it: a redirect, a 100 Continue).
void on_header(Transfer& t, std::string_view raw) {
    const std::string line(raw);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new reply (after a redirect or a 100 Continue): forget the previous one's headers.
        const auto sp = line.find(' ');
        // Reads the number after the first space: "HTTP/1.1 206 Partial Content" gives 206. A
        // status line without a space gives 0.
        t.status = sp == std::string::npos ? 0 : std::strtol(line.c_str() + sp + 1, nullptr, 10);
        t.range_total.reset();
        t.content_length.reset();
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) return;
    // Header names are case-insensitive, so they are compared in lower case.
    const std::string name = text::to_lower(line.substr(0, colon));
    const std::string value = line.substr(colon + 1);
    if (name == "content-range") {
        const auto slash = value.rfind('/');
        if (slash != std::string::npos) {
            auto total = parse_count(value.substr(slash + 1));
            if (total && *total > 0) t.range_total = total;
        }
    } else if (name == "content-length") {
        t.content_length = parse_count(value);
    }
}

// A piece of the body: into the partial file, continuing it only for a reply of part of the file;
// false ends the transfer.
bool on_body(Transfer& t, std::string_view data) {
    const size_t n = data.size();
    // The decisions about this reply are made once, at its first piece of body, when its status
    // and headers are known.
    if (!t.body_started) {
        t.body_started = true;
        if (t.status >= 400) {
            t.http_failed = true;
            return false;  // ends the transfer; the partial file is left as it was
        }
        std::optional<int64_t> total = t.range_total;
        // Only a reply of part of the file continues the partial file; a server that sends
        // the whole file to a ranged request starts it afresh.
        const bool append = t.resume > 0 && t.status == 206;
        // Content-Length is the full size only when the reply is the whole file. Resuming at 400
        // of 1000 bytes it would say 600, and progress would be measured against the wrong total.
        if (!total && !append && t.content_length && *t.content_length > 0) {
            total = t.content_length;
        }
        // "ab" adds after the bytes already there, while "wb" empties the file first. Appending a
        // whole-file reply would put a second copy after the old bytes.
        t.file = std::fopen(t.partial.c_str(), append ? "ab" : "wb");
        if (t.file == nullptr) {
            t.file_error = "cannot open " + t.partial.string() + ": " + std::strerror(errno);
            return false;
        }
        t.base = append ? t.resume : 0;
        // Corrects the published count at once: if the server ignored the range, base is 0 and
        // progress drops back from the resume offset.
        t.progress(t.base, total);
    }
    if (std::fwrite(data.data(), 1, n, t.file) != n) {
        t.file_error = "cannot write " + t.partial.string() + ": " + std::strerror(errno);
        return false;
    }
    t.written += static_cast<int64_t>(n);
    // Counts from the start of the file, not of this reply: 400 bytes kept and 100 received are
    // published as 500.
    t.progress(t.base + t.written, std::nullopt);
    return true;
}

// Less than this many bytes a second for the read time-out is a stalled transfer.
constexpr long kStalledBytesPerSecond = 1;
// Bytes taken per read: a model is gigabytes, and fewer, larger writes fill the partial file.
constexpr long kReceiveBufferBytes = 1L << 20;

using Progress = std::function<void(int64_t downloaded, std::optional<int64_t> total)>;

// What the attempts at the mirrors came to.
struct Attempts {
    bool complete = false;
    Outcome last = Outcome::Unexpected;
    std::optional<long> last_http_status;
    std::string last_error = "no download location";
};

// Bytes of an earlier attempt to resume from; a partial file that cannot be measured or is
// not shorter than the model is started over.
int64_t resume_offset(const fs::path& partial, int64_t size_bytes) {
    std::error_code ec;
    int64_t resume = 0;
    if (fs::exists(partial, ec)) {
        resume = static_cast<int64_t>(fs::file_size(partial, ec));
        // When the size cannot be read, the returned value means nothing, so ec is tested first. A
        // partial file as long as the model leaves no bytes to ask for, and a longer one cannot be
        // right.
        if (ec || resume >= size_bytes) {
            fs::remove(partial, ec);
            resume = 0;
        }
    }
    return resume;
}

// The callbacks hold a reference to `t`, so it must stay alive and in place until http_stream
// returns; try_mirror keeps it on its stack for that long.
HttpStreamRequest transfer_request(Transfer& t, const std::string& url,
                                   const ModelDownloader::Options& options) {
    HttpStreamRequest r;
    r.url = url;
    r.connect_timeout_s = options.connect_timeout_s;
    // Together with stall_seconds this limits silence, not total time: a slow but steady download
    // of several gigabytes may run as long as it needs.
    r.stall_bytes_per_second = kStalledBytesPerSecond;
    r.stall_seconds = options.read_timeout_s;
    r.receive_buffer_bytes = kReceiveBufferBytes;
    // An open-ended range: with 400 bytes on disk, "400-" asks for everything from offset 400 on.
    // Without a partial file no range is set and the whole file is requested.
    if (t.resume > 0) r.range = std::to_string(t.resume) + "-";
    r.on_header = [&t](std::string_view line) {
        on_header(t, line);
        return true;
    };
    r.on_body = [&t](std::string_view data, int64_t) { return on_body(t, data); };
    return r;
}

// Closes the partial file; a failure to flush it is the attempt's file error.
void close_partial(Transfer& t) {
    if (t.file == nullptr) return;
    // Buffered bytes may reach the disk only here, so a full disk can first show up at the close.
    // An earlier error is kept, since it is nearer the cause.
    if (std::fclose(t.file) != 0 && t.file_error.empty()) {
        t.file_error = "cannot write " + t.partial.string() + ": " + std::strerror(errno);
    }
    // The stream is gone even when fclose fails; clearing the pointer stops the destructor from
    // closing it twice.
    t.file = nullptr;
}

// Files one mirror's reply in `a`; true when the file came complete.
bool judge_reply(Attempts& a, const Transfer& t, const HttpStreamReply& reply,
                 const std::string& url, const std::string& next, const ModelSpec& spec) {
    // An error status can arrive in two ways: without a body the reply completes normally, and
    // with one on_body cuts it short. Both are the server's answer, so they are sorted out before
    // the test for an incomplete reply.
    if ((reply.completed || t.http_failed) && t.status >= 400) {
        a.last = Outcome::HttpStatus;
        a.last_http_status = t.status;
        kLog.warning("Mirror " + url + " returned HTTP " + std::to_string(t.status) + next);
        return false;
    }
    // Must come before the check of reply.completed: a failed write also makes on_body end the
    // transfer, and would otherwise be reported as a fault of the connection.
    if (!t.file_error.empty()) {
        a.last = Outcome::Unexpected;
        a.last_error = t.file_error;
        kLog.error("Unexpected error downloading " + spec.id + " from " + url + ": " +
                   t.file_error);
        return false;
    }
    if (!reply.completed) {
        // Only a failed connection or a time-out counts as unreachable, which fetch_failure turns
        // into "no_internet"; other broken transfers become a plain download error.
        const bool unreachable = reply.connect_failed || reply.timed_out;
        a.last = unreachable ? Outcome::Connection : Outcome::Protocol;
        a.last_error = reply.error;
        kLog.warning("Mirror " + url + " failed: " + reply.error + next);
        return false;
    }
    // With no body on_body never ran and no file was created; install needs one to take a digest
    // of.
    if (!t.body_started && t.resume == 0) {
        // An empty reply is an empty file (verification will say what it is worth).
        std::FILE* f = std::fopen(t.partial.c_str(), "wb");
        if (f != nullptr) std::fclose(f);
    }
    return true;
}

// One GET of the model from mirror `i`, resuming the partial file where it ends; true when
// the file came complete.
bool try_mirror(Attempts& a, const ModelSpec& spec, size_t i, const fs::path& partial,
                const ModelDownloader::Options& options, const Progress& publish) {
    const std::string& url = spec.urls[i];
    const std::string next = i + 1 < spec.urls.size() ? " — trying next mirror" : "";
    // Measured anew for each mirror, so a second mirror continues where the first broke off. The
    // bytes may therefore come from different servers, and the digest check in install covers the
    // joined file.
    const int64_t resume = resume_offset(partial, spec.size_bytes);
    // Shows the bytes already on disk before the server answers; the total is left as it was.
    publish(resume, std::nullopt);
    Transfer t;
    t.resume = resume;
    t.partial = partial;
    t.progress = publish;
    const HttpStreamReply reply = http_stream(transfer_request(t, url, options));
    // Has to precede judge_reply, which looks at file_error: a failure to flush would otherwise
    // pass as a complete download.
    close_partial(t);
    return judge_reply(a, t, reply, url, next, spec);
}

// The mirrors in order until one gives the whole file.
Attempts fetch_from_mirrors(const ModelSpec& spec, const fs::path& partial,
                            const ModelDownloader::Options& options, const Progress& publish) {
    Attempts a;
    // Stops at the first complete file. With no addresses the loop does not run, and the initial
    // "no download location" is what the user sees.
    for (size_t i = 0; i < spec.urls.size() && !a.complete; ++i)
        a.complete = try_mirror(a, spec, i, partial, options, publish);
    return a;
}

// The state and message of a download no mirror completed.
std::pair<std::string, std::string> fetch_failure(const ModelSpec& spec, const Attempts& a) {
    // The last mirror decides here: a 404 from the first and a time-out from the second give
    // "no_internet". Otherwise an HTTP status seen from any mirror is reported ahead of
    // last_error.
    if (a.last == Outcome::Connection)
        return {"no_internet", "Couldn't reach " + spec.source_label() +
                                   " from your network, so this model can't be downloaded "
                                   "here. Your current model is unchanged."};
    if (a.last_http_status)
        return {"error", spec.source_label() + " returned HTTP " +
                             std::to_string(*a.last_http_status) +
                             ". Your current model is unchanged — tap Retry to try again."};
    return {"error", "Download failed: " + a.last_error +
                         ". Your current model is unchanged — tap Retry to try again."};
}

// Expands only "~" and a leading "~/"; "~name/x" stays as typed. The slash is dropped with the
// tilde, because joining an absolute path would replace the home folder instead of extending it.
fs::path expand_home(const std::string& path) {
    if (path == "~") return home_dir();
    if (path.rfind("~/", 0) == 0) return home_dir() / path.substr(2);
    return path;
}

}  // namespace

Json ModelStatus::to_json() const {
    return Json{{"state", state},
                {"progress_pct", progress_pct},
                {"downloaded_bytes", downloaded_bytes},
                {"total_bytes", total_bytes},
                {"error", optional_json(error)},
                {"model_path", optional_json(model_path)},
                {"active_model_id", optional_json(active_model_id)},
                {"target_model_id", optional_json(target_model_id)},
                {"started_at", optional_json(started_at)},
                {"completed_at", optional_json(completed_at)}};
}

ModelDownloader::ModelDownloader(Options options) : options_(std::move(options)) {
    http_client_global_init();
}

// A std::thread destroyed while joinable ends the program, so the worker is waited for. The worker
// must not lock thread_mutex_, here or through the reload_engine callback: this join, and the one
// in start_download, would then wait for ever.
ModelDownloader::~ModelDownloader() {
    std::lock_guard lock(thread_mutex_);
    if (thread_.joinable()) thread_.join();
}

ModelStatus ModelDownloader::get_status() {
    std::lock_guard lock(status_mutex_);
    return status_;
}

bool ModelDownloader::download_running() {
    std::lock_guard lock(status_mutex_);
    return running_;
}

// Looks at the flag about every 10 ms and tests it before the deadline, so a zero time-out still
// returns true when nothing is running.
bool ModelDownloader::wait_until_idle(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (download_running()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Settings that are absent or unreadable count as no selection, so a caller gets the default's id
// rather than an exception.
ModelDownloader::Selection ModelDownloader::selection() {
    Selection s;
    try {
        if (!options_.settings) throw std::runtime_error("no settings document");
        s.stored = read_model_selection(*options_.settings);
    } catch (const std::exception& e) {
        kLog.warning(std::string("Could not read settings.ai_model: ") + e.what());
        s.stored = {};
    }
    s.id = s.stored.model_id.empty() ? default_entry().id : s.stored.model_id;
    return s;
}

// A failed write is logged and not passed on, so callers carry on with the switch without knowing
// that the selection was not stored.
void ModelDownloader::persist(const ModelSelection& selection) {
    try {
        if (!options_.settings) throw std::runtime_error("no settings document");
        write_model_selection(*options_.settings, selection);
    } catch (const std::exception& e) {
        kLog.warning("Could not persist settings.ai_model=" + selection.model_id + ": " + e.what());
    }
}

fs::path ModelDownloader::path_of(const ModelSpec& spec) {
    return options_.models_folder() / spec.filename;
}

std::optional<ModelSpec> ModelDownloader::spec_of(const std::string& id) {
    if (id.empty()) return std::nullopt;
    for (auto& spec : options_.catalog()) {
        if (spec.id == id) return spec;
    }
    return std::nullopt;
}

// Takes the first entry when none is marked as default. The catalogue must not be empty, since
// front() has no meaning then.
ModelSpec ModelDownloader::default_entry() {
    const auto catalog = options_.catalog();
    for (const auto& spec : catalog) {
        if (spec.is_default) return spec;
    }
    return catalog.front();
}

// True only for a file of exactly the catalogue's size and digest. A file that fails either
// comparison is deleted, so a later call finds it absent; one that cannot be read is left in
// place.
bool ModelDownloader::verify_file(const fs::path& path, const std::string& sha256,
                                  int64_t size_bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const auto size = static_cast<int64_t>(fs::file_size(path, ec));
    if (ec) return false;
    const std::string name = path.filename().string();
    // The size costs almost nothing to check, and a truncated file is caught without hashing
    // gigabytes.
    if (size != size_bytes) {
        kLog.warning("Model " + name + " size mismatch: got " + std::to_string(size) +
                     ", expected " + std::to_string(size_bytes) + " — discarding.");
        fs::remove(path, ec);
        return false;
    }
    std::string digest;
    try {
        digest = sha256_file_hex(path);
    } catch (const std::exception& e) {
        kLog.warning("Model " + name + " could not be read: " + e.what());
        return false;
    }
    // A plain text comparison, which is why the catalogue's digests must be in lower case.
    if (digest != sha256) {
        kLog.warning("Model " + name + " SHA-256 mismatch — discarding.");
        fs::remove(path, ec);
        return false;
    }
    return true;
}

// Removes only names the catalogue knows, each with its partial file, and leaves anything else in
// the folder alone. An empty keep_filename spares none of them, as wanted when the user's own file
// takes over.
void ModelDownloader::delete_other_catalog_models(const std::string& keep_filename) {
    const fs::path folder = options_.models_folder();
    // A set, so a filename shared by several entries is handled once.
    std::set<std::string> names;
    for (const auto& spec : options_.catalog())
        names.insert(spec.filename);
    for (const auto& name : names) {
        if (name == keep_filename) continue;
        for (const std::string& file : {name, name + ".partial"}) {
            std::error_code ec;
            const fs::path p = folder / file;
            if (!fs::exists(p, ec)) continue;
            if (!fs::remove(p, ec)) kLog.warning("Could not remove " + file + ": " + ec.message());
        }
    }
}

// A missing callback and an exception both count as a failed load, so the callers roll back.
// Without a callback no switch can succeed.
bool ModelDownloader::reload_engine() {
    try {
        return options_.reload_engine ? options_.reload_engine() : false;
    } catch (const std::exception& e) {
        kLog.warning(std::string("LLM reload after model swap failed: ") + e.what());
        return false;
    }
}

void ModelDownloader::set_ready(const ModelSpec& spec) {
    std::lock_guard lock(status_mutex_);
    status_.state = "ready";
    status_.progress_pct = 100.0;
    status_.downloaded_bytes = spec.size_bytes;
    status_.total_bytes = spec.size_bytes;
    status_.active_model_id = spec.id;
    status_.target_model_id.reset();
    status_.model_path = path_of(spec).string();
    status_.error.reset();
    status_.completed_at = now_seconds();
}

// Leaves the byte counts alone, since a user's own file has no catalogue size to report.
void ModelDownloader::set_custom_ready(const std::string& path) {
    std::lock_guard lock(status_mutex_);
    status_.state = "ready";
    status_.progress_pct = 100.0;
    status_.active_model_id = kCustomModelId;
    status_.target_model_id.reset();
    status_.model_path = path;
    status_.error.reset();
    status_.completed_at = now_seconds();
}

// The refusal goes into this one answer and not into status_, so a rejected request does not
// disturb the progress or error that others poll.
Json ModelDownloader::reply(bool ok, const std::optional<std::string>& refusal) {
    Json out = get_status().to_json();
    if (refusal) out["error"] = *refusal;
    out["ok"] = ok;
    return out;
}

// Works down from the stored choice: the user's own file if it is still there, then the selected
// model if intact, then the default, and a download only when the default too fails the check.
// thread_mutex_ is held throughout, so another request waits for the hashing, while get_status
// still answers.
void ModelDownloader::ensure_download_in_progress() {
    std::lock_guard thread_lock(thread_mutex_);
    {
        std::lock_guard lock(status_mutex_);
        // "ready" ends the call without looking at the disk again; retry_download resets the state
        // to get past this.
        if (running_ || status_.state == "ready") return;
    }
    Selection sel = selection();
    const ModelSpec fallback = default_entry();
    if (sel.id == kCustomModelId) {
        std::error_code ec;
        if (!sel.stored.custom_path.empty() && fs::is_regular_file(sel.stored.custom_path, ec)) {
            set_custom_ready(sel.stored.custom_path);
            return;
        }
        kLog.warning("Custom model missing (" + sel.stored.custom_path +
                     ") — falling back to default.");
        // Stored at once, so the next start goes to the default without looking for the missing
        // file again.
        persist({fallback.id, ""});
        sel.id = fallback.id;
    }
    // An id that is no longer in the catalogue is treated like the default.
    ModelSpec spec = spec_of(sel.id).value_or(fallback);
    {
        std::lock_guard lock(status_mutex_);
        status_.state = "checking";
        status_.total_bytes = spec.size_bytes;
        status_.model_path = path_of(spec).string();
    }
    if (verify_file(path_of(spec), spec.sha256, spec.size_bytes)) {
        set_ready(spec);
        return;
    }
    // The default has just been checked above, so a second check is made only when another model
    // was selected.
    if (!spec.is_default) {
        kLog.warning("Active model " + spec.id + " not on disk — resetting to portable default.");
        persist({fallback.id, ""});
        spec = fallback;
        if (verify_file(path_of(spec), spec.sha256, spec.size_bytes)) {
            set_ready(spec);
            return;
        }
    }
    // No previous selection is handed over and nothing is cleaned up: this path has no working
    // model to go back to.
    start_download(spec, false, std::nullopt);
}

void ModelDownloader::start_download(const ModelSpec& spec, bool cleanup_previous,
                                     std::optional<ModelSelection> previous) {
    // A finished thread stays joinable until it is joined, and assigning over a joinable
    // std::thread ends the program. Callers have checked running_, so the wait is short.
    if (thread_.joinable()) thread_.join();  // the previous download has ended
    {
        std::lock_guard lock(status_mutex_);
        // Set before the thread exists, so a caller that polls straight after the request does not
        // see it as idle.
        running_ = true;
    }
    // The arguments are captured by value because the caller's own are gone by the time the worker
    // uses them.
    thread_ = std::thread([this, spec, cleanup_previous, previous] {
        // Linux allows thread names of 15 characters, and this one has exactly 15; a longer name
        // would be refused.
        pthread_setname_np(pthread_self(), "ModelDownloader");
        // An exception leaving a thread function ends the program, so failures such as a folder
        // that cannot be created become an "error" status here.
        try {
            download(spec, cleanup_previous, previous);
        } catch (const std::exception& e) {
            kLog.error("Unexpected error downloading " + spec.id + ": " + e.what());
            std::lock_guard lock(status_mutex_);
            status_.state = "error";
            status_.target_model_id.reset();
            status_.error = std::string("Download failed: ") + e.what() +
                            ". Your current model is unchanged — tap Retry to try again.";
        }
        std::lock_guard lock(status_mutex_);
        // The last step on both paths. The state may already read "ready" or "error" a moment
        // earlier, so idleness is judged by running_ and not by the state.
        running_ = false;
    });
}

void ModelDownloader::begin_download(const ModelSpec& spec, const fs::path& final_path) {
    std::lock_guard lock(status_mutex_);
    status_.state = "downloading";
    status_.target_model_id = spec.id;
    status_.model_path = final_path.string();
    status_.total_bytes = spec.size_bytes;
    status_.downloaded_bytes = 0;
    status_.progress_pct = 0.0;
    status_.error.reset();
    status_.started_at = now_seconds();
    status_.completed_at.reset();
}

void ModelDownloader::publish_progress(int64_t downloaded, std::optional<int64_t> total) {
    std::lock_guard lock(status_mutex_);
    // A size reported by the server replaces the catalogue's for the percentage: 500 bytes of 1000
    // show as 50.0. A call without a total keeps the last one known.
    if (total) status_.total_bytes = *total;
    status_.downloaded_bytes = downloaded;
    status_.progress_pct =
        status_.total_bytes > 0
            ? static_cast<double>(downloaded) / static_cast<double>(status_.total_bytes) * 100.0
            : 0.0;
}

void ModelDownloader::set_failed(const std::string& state, const std::string& error) {
    std::lock_guard lock(status_mutex_);
    status_.state = state;
    status_.target_model_id.reset();
    status_.error = error;
}

// The downloaded file takes the model's name only when its digest is the catalogue's.
bool ModelDownloader::install(const ModelSpec& spec, const fs::path& partial,
                              const fs::path& final_path) {
    {
        std::lock_guard lock(status_mutex_);
        status_.state = "checking";
    }
    try {
        const std::string digest = sha256_file_hex(partial);
        if (digest != spec.sha256) {
            std::error_code ec;
            // Bytes that fail the digest must not be resumed from; with them gone, a retry starts
            // at zero.
            fs::remove(partial, ec);
            set_failed("error", "Downloaded model failed verification (got " +
                                    digest.substr(0, 12) + "…, expected " +
                                    spec.sha256.substr(0, 12) +
                                    "…). Your current model is unchanged — tap Retry.");
            return false;
        }
        // Both names are in the same folder, so this renames without copying, and the final name
        // does not appear on a half-written file.
        fs::rename(partial, final_path);
    } catch (const std::exception& e) {
        set_failed("error", std::string("Verification failed: ") + e.what() +
                                ". Your current model is unchanged — tap Retry.");
        return false;
    }
    return true;
}

// The new model made the active one; when the engine cannot load it, the previous selection
// comes back.
bool ModelDownloader::activate(const ModelSpec& spec,
                               const std::optional<ModelSelection>& previous) {
    // Stored before the reload, because the callback is not told which model to load.
    persist({spec.id, ""});
    if (reload_engine()) return true;
    kLog.warning("New model " + spec.id +
                 " downloaded but failed to load — rolling back active model.");
    if (previous) {
        persist(*previous);
        // The result is not needed: the failure is reported either way, and this only brings the
        // earlier model back into memory.
        reload_engine();
    }
    set_failed("error",
               "The new model downloaded but couldn't be loaded on this computer (it may need "
               "more memory). Your previous model is still active.");
    return false;
}

// Runs on the worker thread. Each step starts only when the one before it succeeded, and the
// failing step has already set the error state.
void ModelDownloader::download(const ModelSpec& spec, bool cleanup_previous,
                               std::optional<ModelSelection> previous) {
    const fs::path folder = options_.models_folder();
    make_private_dirs(folder);
    const fs::path final_path = path_of(spec);
    const fs::path partial = final_path.string() + ".partial";
    begin_download(spec, final_path);
    const Progress publish = [this](int64_t downloaded, std::optional<int64_t> total) {
        publish_progress(downloaded, total);
    };

    const Attempts attempts = fetch_from_mirrors(spec, partial, options_, publish);
    if (!attempts.complete) {
        const auto [state, error] = fetch_failure(spec, attempts);
        set_failed(state, error);
        return;
    }
    if (!install(spec, partial, final_path)) return;
    if (!activate(spec, previous)) return;
    // Only after the new model has loaded; deleting sooner would leave activate nothing to roll
    // back to.
    if (cleanup_previous) delete_other_catalog_models(spec.filename);
    set_ready(spec);
}

// An intact file is switched to at once, without a download. Otherwise the answer is "ok" as soon
// as the worker has started, and the outcome has to be read from the status.
Json ModelDownloader::select_model(const std::string& model_id) {
    const auto spec = spec_of(model_id);
    if (!spec) return reply(false, "Unknown model '" + model_id + "'.");
    std::lock_guard thread_lock(thread_mutex_);
    if (download_running()) return reply(false, "A model download is already in progress.");

    const Selection current = selection();
    const fs::path path = path_of(*spec);
    // Choosing the active model again costs only a check, with no reload. If the file turns out
    // damaged, the request goes on to a fresh download.
    if (current.id == spec->id && verify_file(path, spec->sha256, spec->size_bytes)) {
        set_ready(*spec);
        return reply(true);
    }
    // Read before anything is stored, since persist overwrites the only record of the model to go
    // back to.
    const ModelSelection previous = current.stored;
    if (verify_file(path, spec->sha256, spec->size_bytes)) {
        persist({spec->id, ""});
        if (reload_engine()) {
            delete_other_catalog_models(spec->filename);
            set_ready(*spec);
            return reply(true);
        }
        // The file is intact but does not load here: go back to the model that worked.
        kLog.warning("Model " + spec->id + " failed to load — rolling back active model.");
        persist(previous);
        reload_engine();
        return reply(false,
                     "The new model downloaded but couldn't be loaded on this computer (it may "
                     "need more memory). Your previous model is still active.");
    }
    {
        // Shows the target at once, before the worker reaches begin_download.
        std::lock_guard lock(status_mutex_);
        status_.state = "checking";
        status_.target_model_id = spec->id;
        status_.error.reset();
    }
    start_download(*spec, true, previous);
    return reply(true);
}

// The path and extension are checked first, so a bad choice is refused without touching the
// selection. The extension is compared in lower case, so "Model.GGUF" is accepted; whether the
// content is usable shows only when the engine loads it.
Json ModelDownloader::select_custom_model(const std::string& path) {
    const fs::path expanded = expand_home(path);
    std::error_code ec;
    if (!fs::is_regular_file(expanded, ec)) return reply(false, "File not found: " + path);
    if (text::to_lower(expanded.extension().string()) != ".gguf") {
        return reply(false, "Please choose a .gguf model file.");
    }
    // Refused while a download runs: its clean-up would delete the file being written.
    std::lock_guard thread_lock(thread_mutex_);
    if (download_running()) return reply(false, "A model download is already in progress.");

    const ModelSelection previous = selection().stored;
    persist({kCustomModelId, expanded.string()});
    if (!reload_engine()) {
        persist(previous);
        reload_engine();
        return reply(false,
                     "That model couldn't be loaded (it may be incompatible or too large for this "
                     "computer). Your previous model is still active.");
    }
    // Reached only after the user's file has loaded, because a rollback would still need the old
    // catalogue model.
    delete_other_catalog_models("");
    set_custom_ready(expanded.string());
    return reply(true);
}

ModelStatus ModelDownloader::retry_download() {
    {
        // The block releases thread_mutex_ before ensure_download_in_progress locks it again; the
        // mutex is not recursive, so holding on to it would block for ever.
        std::lock_guard thread_lock(thread_mutex_);
        if (download_running()) return get_status();
        std::lock_guard lock(status_mutex_);
        // Clears "ready" as well as "error", so the check below really looks at the disk again.
        status_.state = "unknown";
        status_.error.reset();
        status_.started_at.reset();
        status_.target_model_id.reset();
    }
    ensure_download_in_progress();
    return get_status();
}

// Does not take thread_mutex_, so the list can be shown while a model is being hashed or another
// request is at work.
Json ModelDownloader::get_catalog_status() {
    const Selection sel = selection();
    Json models = Json::array();
    for (const auto& spec : options_.catalog()) {
        std::error_code ec;
        // "on_disk" means only that a file has the final name; it is not hashed here, and a
        // partial download does not count.
        models.push_back(Json{{"id", spec.id},
                              {"name", spec.name},
                              {"tier", spec.tier},
                              {"filename", spec.filename},
                              {"size_label", spec.size_label()},
                              {"size_bytes", spec.size_bytes},
                              {"ram_hint", spec.ram_hint},
                              {"description", spec.description},
                              {"source_label", spec.source_label()},
                              {"self_hosted", spec.self_hosted},
                              {"is_default", spec.is_default},
                              {"on_disk", fs::exists(path_of(spec), ec)},
                              {"active", spec.id == sel.id}});
    }
    // With the user's own file selected, sel.id is "custom" and the path comes from the stored
    // selection, not from the catalogue.
    const bool custom = sel.id == kCustomModelId;
    return Json{{"active_id", sel.id},
                {"custom", Json{{"active", custom}, {"path", sel.stored.custom_path}}},
                {"models", models},
                {"status", get_status().to_json()}};
}

}  // namespace kestrova::llm
