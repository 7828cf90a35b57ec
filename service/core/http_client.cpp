/*
 * Runs blocking HTTP transfers on libcurl easy handles, either collecting the reply body in a
 * string or passing header lines and body pieces to the caller's callbacks. Both forms build a
 * Transfer, which owns the handle, the header list and the error text, then add their own options,
 * perform it on the calling thread and copy the outcome into a reply before the Transfer is
 * destroyed. Results travel back through pointers given to libcurl, so the objects behind them
 * must live until the transfer returns. The redirect rules and the check on where credentials may
 * go are kept here too.
 */
#include "core/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace kestrova {
namespace {

size_t on_body(char* data, size_t size, size_t n, void* user) {
    // Called once per piece, so the body builds up over calls; libcurl takes a return value other
    // than the byte count as a write error.
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Changes ASCII letters only, so the result does not depend on the process's locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The user pointer of both streaming callbacks. It lives on the stack of http_stream(), which
// outlasts the transfer.
struct Stream {
    const HttpStreamRequest* request = nullptr;
    CURL* curl = nullptr;
    bool stopped = false;
};

size_t on_stream_header(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Stream*>(user);
    if (!s->request->on_header) return size * n;
    if (s->request->on_header(std::string_view(data, size * n))) return size * n;
    // Returning 0 for a non-empty line makes libcurl fail with a write error; this flag lets the
    // reply tell a caller's stop from a real failure.
    s->stopped = true;
    return 0;
}

size_t on_stream_body(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Stream*>(user);
    if (!s->request->on_body) return size * n;
    // Stays -1 when the reply gave no length, as with a chunked body.
    curl_off_t announced = -1;
    curl_easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (s->request->on_body(std::string_view(data, size * n), announced)) return size * n;
    s->stopped = true;
    return 0;
}

// One transfer's handle, header lines and error text, with the options every request sets: the
// address, http and https only, no signals, the error text and the header lines.
class Transfer {
  public:
    // libcurl copies the address and each header string, but keeps bare pointers to the header
    // list and the error buffer. Both are therefore members that live as long as the handle, and
    // the class cannot be copied.
    Transfer(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
             bool no_expect) {
        http_client_global_init();
        curl_ = curl_easy_init();
        if (curl_ == nullptr) return;
        for (const auto& [name, value] : fields)
            headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
        // libcurl would otherwise add "Expect: 100-continue" to large bodies.
        if (no_expect) headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for time-outs, which does not suit a process with
        // several threads.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errbuf_);
        if (headers_ != nullptr) curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        curl_slist_free_all(headers_);
        if (curl_ != nullptr) curl_easy_cleanup(curl_);
    }

    // Null when libcurl could not start one.
    CURL* handle() const { return curl_; }

    CURLcode perform() { return curl_easy_perform(curl_); }

    // Why a transfer that ended with `rc` did not complete.
    std::string error(CURLcode rc) const {
        // The buffer stays empty when libcurl had no detail to give; the general text for the code
        // is used then.
        return errbuf_[0] != '\0' ? errbuf_ : curl_easy_strerror(rc);
    }

  private:
    CURL* curl_ = nullptr;
    curl_slist* headers_ = nullptr;
    char errbuf_[CURL_ERROR_SIZE] = {0};
};

constexpr const char* kCannotStart = "cannot start the HTTP client";

// A time-out while connecting has its own code and is not counted here; http_stream() reports it
// as timed_out.
bool is_connect_failure(CURLcode rc) {
    return rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
           rc == CURLE_COULDNT_RESOLVE_PROXY;
}

void set_stream_options(CURL* curl, const HttpStreamRequest& r, Stream& s) {
    if (r.follow_redirects) apply_redirect_policy(curl, RedirectsFor::Get);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, r.connect_timeout_s);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, r.stall_bytes_per_second);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, r.stall_seconds);
    if (r.timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, r.timeout_ms);
    // "*" matches every host, so a proxy named in the environment is bypassed as well.
    if (r.direct) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (!r.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, r.user_agent.c_str());
    if (r.receive_buffer_bytes > 0)
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, r.receive_buffer_bytes);
    if (!r.range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, r.range.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_stream_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_stream_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &s);
}

}  // namespace

HttpStreamReply http_stream(const HttpStreamRequest& request) {
    HttpStreamReply reply;
    // No "Expect:" line is needed, since a stream request is a GET without a body.
    Transfer transfer(request.url, request.headers, false);
    CURL* curl = transfer.handle();
    if (curl == nullptr) {
        reply.error = kCannotStart;
        return reply;
    }
    Stream s{&request, curl, false};
    set_stream_options(curl, request, s);
    const CURLcode rc = transfer.perform();
    // Read even after a failure, so a transfer that broke off or was stopped in its body still
    // reports its status; it is 0 when no reply arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_off_t announced = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    reply.announced = announced;
    reply.completed = rc == CURLE_OK;
    reply.stopped = s.stopped;
    // A stop by a callback also comes through here: completed is false, stopped is true and the
    // error holds libcurl's write error.
    if (!reply.completed) {
        reply.error = transfer.error(rc);
        reply.connect_failed = is_connect_failure(rc);
        reply.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    }
    return reply;
}

void http_client_global_init() {
    // Threads that arrive during the first call wait until it has finished, so none creates a
    // handle too early.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClientReply http_request(const HttpClientRequest& request) {
    HttpClientReply reply;
    Transfer transfer(request.url, request.headers, true);
    CURL* curl = transfer.handle();
    if (curl == nullptr) {
        reply.error = kCannotStart;
        return reply;
    }
    // A method other than "POST" goes out as a GET, and its request body is not sent.
    apply_redirect_policy(curl, request.method == "POST" ? RedirectsFor::Post : RedirectsFor::Get);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeout_s);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps only this pointer, so the request must stay unchanged until perform()
        // returns. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }
    const CURLcode rc = transfer.perform();
    if (rc == CURLE_OK) {
        reply.ok = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    } else {
        reply.error = transfer.error(rc);
        reply.connect_failed = is_connect_failure(rc);
        // Drops the part that had arrived, so a cut-off body cannot be taken for a whole one.
        reply.body.clear();
    }
    return reply;
}

void apply_redirect_policy(void* curl, RedirectsFor method) {
    if (method == RedirectsFor::Post) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        return;
    }
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Applies to the hops only: a first address on http is still allowed, but a redirect from it
    // or from https to another http address ends the transfer with an error.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
}

bool is_safe_for_credentials(const std::string& url) {
    // Judged on the parsed address: a prefix test would pass "http://localhost:1@host/".
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return false;
    char* scheme = nullptr;
    char* host = nullptr;
    bool safe = false;
    // The chain stops at the first failure and leaves the remaining pointers null, which
    // curl_free() accepts. An address without a scheme fails to parse and gives false.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        const std::string s = lower(scheme);
        const std::string h = lower(host);
        safe =
            s == "https" || (s == "http" && (h == "127.0.0.1" || h == "localhost" || h == "[::1]"));
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return safe;
}

}  // namespace kestrova
