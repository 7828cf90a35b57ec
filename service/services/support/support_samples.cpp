/*
 * Makes an anonymised clone of a PDF, opens it for viewing and uploads it. The steps share no
 * state in memory: anonymise_sample writes the clone under a fresh token and returns that token,
 * and open_sample and submit_sample find the file again from it. The clone stays on disk until an
 * upload succeeds or a later anonymisation finds it too old. Expected failures come back as a
 * reason or error text in the outcome.
 */
#include "services/support/support_samples.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/digest.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "services/forensics/anonymiser.h"
#include "services/pdf/pdf_document.h"

extern char** environ;

namespace kestrova::support {
using namespace text;
namespace {

const Logger kLog("support");

// The maker's upload endpoint when the deployment names none.
constexpr const char* kDefaultSupportApi =
    "https://europe-west1-kestrova-cloud.cloudfunctions.net/submit_support_sample";

}  // namespace

SupportOptions SupportOptions::service_defaults() {
    SupportOptions o;
    const char* url = std::getenv("KESTROVA_SUPPORT_API");
    // A variable that is set but empty counts as unset, for the address here and for the key
    // below.
    o.submit_url = url != nullptr && *url != '\0' ? url : kDefaultSupportApi;
    if (const char* key = std::getenv("KESTROVA_SUPPORT_KEY"); key != nullptr && *key != '\0')
        o.submit_key = key;
    return o;
}

namespace {

// Age is counted from the last write: with the limit of 7200 seconds, a clone written 7201 seconds
// ago goes and one of exactly 7200 stays. A file whose time cannot be read is skipped, and an
// error in the listing itself ends the purge quietly.
void purge_old_clones(const fs::path& dir) {
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".pdf") continue;
        std::error_code e;
        const auto mtime = fs::last_write_time(p, e);
        if (e) continue;
        if (now - mtime > std::chrono::seconds(kCloneMaxAgeSeconds)) fs::remove(p, e);
    }
}

bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool needs_password(const std::string& path) {
    try {
        return pdf::Document::open(path).needs_password();
    } catch (const std::exception&) {
        // A file that does not open is not reported as locked, so anonymise_sample then answers
        // "cannot_anonymise" instead of asking for a password.
        return false;
    }
}

fs::path clone_path(const std::string& token) {
    return support_dir() / (token + ".pdf");
}

Json text_or_null(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json();
}

// xdg-open from the PATH, never through a shell; reaped on a thread of its own so that it
// leaves no zombie.
void launch_viewer(const fs::path& file) {
    const std::string program = "xdg-open";
    const std::string arg = file.string();
    // posix_spawnp wants pointers to non-const char, hence the casts; both strings outlive the
    // call. The path is one argument of its own, so blanks in it need no quoting.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(arg.c_str()),
                               nullptr};
    pid_t pid = 0;
    // The error is the return value, not errno.
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) throw std::runtime_error("cannot start xdg-open: " + std::string(strerror(rc)));
    // The pid is captured by value because this function returns while the viewer may still be
    // running.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
}

}  // namespace

fs::path support_dir() {
    return data_root() / "support_tmp";
}

// The token becomes a file name in clone_path. Hexadecimal digits leave no room for a dot or a
// slash, so a token that passes cannot name a file outside support_dir; callers check it before
// building the path.
bool is_valid_token(std::string_view token) {
    if (token.size() != 32) return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

AnonymiseOutcome anonymise_sample(const std::string& file_path,
                                  const std::optional<std::string>& password) {
    AnonymiseOutcome out;
    const fs::path dir = support_dir();
    try {
        make_private_dirs(dir);
        ::chmod(dir.c_str(), 0700);  // private even when something else made it first
        purge_old_clones(dir);
    } catch (const std::exception&) {
        // A failed purge never stops a new clone; the write below reports a real failure.
    }
    if (!is_regular_file(file_path)) {
        out.reason = "file_missing";
        return out;
    }
    std::optional<std::string> bytes;
    try {
        bytes = forensics::anonymise_pdf(file_path, password);
    } catch (const std::exception& e) {
        kLog.warning(std::string("anonymise_pdf raised: ") + e.what());
    }
    if (!bytes) {
        // A password is asked for only when none was given. A wrong one ends as
        // "cannot_anonymise".
        const bool no_password = !password || password->empty();
        out.reason =
            no_password && needs_password(file_path) ? "password_required" : "cannot_anonymise";
        return out;
    }
    std::string token = uuid4();
    // A UUID has 36 characters, four of them dashes; without these it has the 32 that
    // is_valid_token demands.
    std::erase(token, '-');
    const fs::path target = clone_path(token);
    try {
        write_file_atomic(target, *bytes);
        ::chmod(target.c_str(), 0600);
    } catch (const std::exception& e) {
        kLog.error(std::string("failed writing support clone: ") + e.what());
        out.reason = "cannot_anonymise";
        return out;
    }
    out.ok = true;
    out.token = token;
    out.preview_path = fs::absolute(target).string();
    // The clone is already written at this point, so a failed page count gives 0 and not a failed
    // outcome.
    try {
        out.page_count = pdf::Document::open_memory(*bytes).page_count();
    } catch (const std::exception&) {
        out.page_count = 0;
    }
    out.size_bytes = static_cast<int64_t>(bytes->size());
    return out;
}

Outcome open_sample(const std::string& token) {
    Outcome out;
    if (!is_valid_token(token)) {
        out.error = "invalid token";
        return out;
    }
    const fs::path file = clone_path(token);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        out.error = "anonymised copy not found";
        return out;
    }
    try {
        launch_viewer(file);
        out.ok = true;
    } catch (const std::exception& e) {
        kLog.error(std::string("support open failed: ") + e.what());
        out.error = e.what();
    }
    return out;
}

std::string meta_header(const SubmitMetadata& meta) {
    std::optional<std::string> note;
    // An empty note is sent as null, like a missing one; a long one is cut, not refused.
    if (meta.note && !meta.note->empty()) note = truncate(*meta.note, kMaxNoteChars);
    Json j = Json::object();
    j["original_filename"] = text_or_null(meta.original_filename);
    j["app_version"] = text_or_null(meta.app_version);
    j["platform"] = text_or_null(meta.platform);
    j["contact_email"] = text_or_null(meta.contact_email);
    j["note"] = text_or_null(note);
    j["uid"] = text_or_null(meta.uid);
    j["parser_error"] = text_or_null(meta.parser_error);
    j["parser_error_code"] = text_or_null(meta.parser_error_code);
    // Base64 keeps the header value plain ASCII whatever the note or file name contains.
    return base64_encode(dump_default(j));
}

Outcome submit_sample(const SupportOptions& options, const std::string& token,
                      const SubmitMetadata& meta) {
    Outcome out;
    if (!is_valid_token(token)) {
        out.error = "invalid token";
        return out;
    }
    const fs::path file = clone_path(token);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        out.error = "anonymised copy expired — please re-create it";
        return out;
    }
    std::string bytes;
    try {
        bytes = read_file(file);
    } catch (const std::exception& e) {
        out.error = std::string("could not read clone: ") + e.what();
        return out;
    }
    // With position 0, rfind tests the start only, so a PDF marker further on does not count.
    if (bytes.rfind("%PDF-", 0) != 0) {
        out.error = "clone is not a PDF";
        return out;
    }
    // The limit is 8 × 1024 × 1024 bytes; a clone of exactly that size still goes out.
    if (bytes.size() > kMaxUploadBytes) {
        out.error = "clone too large";
        return out;
    }
    HttpClientRequest req;
    req.method = "POST";
    req.url = options.submit_url;
    req.timeout_s = kUploadTimeoutSeconds;
    req.headers = {{"Content-Type", "application/pdf"}, {"x-meta", meta_header(meta)}};
    if (options.submit_key) req.headers.emplace_back("x-support-key", *options.submit_key);
    req.body = std::move(bytes);
    const HttpClientReply reply = http_request(req);
    if (!reply.ok) {
        kLog.warning("support submit network error: " + reply.error);
        out.error = "network error — please try again";
        return out;
    }
    // Only 200 counts as stored. After any other status the clone stays, so the same token can be
    // submitted again.
    if (reply.status != 200) {
        kLog.warning("support submit HTTP " + std::to_string(reply.status) + ": " +
                     truncate(reply.body, 300));
        out.error = "server error (" + std::to_string(reply.status) + ")";
        return out;
    }
    // The id is optional: a 200 whose body is not JSON, or has no text id, is still a success.
    if (auto body = parse_json(reply.body);
        body && body->is_object() && body->contains("id") && (*body)["id"].is_string())
        out.id = (*body)["id"].get<std::string>();
    // The result of the removal is not checked, since the upload has succeeded; a clone left
    // behind falls to the age purge.
    fs::remove(file, ec);
    out.ok = true;
    return out;
}

}  // namespace kestrova::support
