#pragma once
// Outgoing HTTP over libcurl for the service's small exchanges (support uploads, community
// sync): one request, the whole reply in memory, a time-out, TLS verified. The redirect policy
// here is the one every outgoing request follows (these, model downloads, the update feed).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

struct HttpClientRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    long timeout_s = 10;
};

struct HttpClientReply {
    bool ok = false;  // a reply arrived (any status)
    long status = 0;
    std::string body;
    std::string error;            // why no reply arrived
    bool connect_failed = false;  // the host could not be resolved or reached
};

HttpClientReply http_request(const HttpClientRequest& request);

// A GET whose body is handed over piece by piece, for downloads of any size (a model, an
// update) and for small loopback checks: http and https only, TLS verified.
struct HttpStreamRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string range;       // "1024-": the bytes from 1024 on; empty: the whole body
    std::string user_agent;  // empty: libcurl's
    long connect_timeout_s = 30;
    // Slower than stall_bytes_per_second for stall_seconds: a stalled peer, the transfer ends.
    long stall_bytes_per_second = 1;
    long stall_seconds = 60;
    long timeout_ms = 0;            // the whole transfer; 0: no limit
    bool follow_redirects = true;   // by the one redirect policy; false: a 3xx is the reply
    bool direct = false;            // no proxy: the peer is on this machine
    long receive_buffer_bytes = 0;  // bytes taken per read; 0: libcurl's own
    // Each header line as it arrives (a status line starts every reply, redirects included);
    // false ends the transfer.
    std::function<bool(std::string_view line)> on_header;
    // Each piece of the body with the length its reply announced (-1 when it announced none);
    // false ends the transfer.
    std::function<bool(std::string_view data, int64_t announced)> on_body;
};

struct HttpStreamReply {
    bool completed = false;       // the transfer ran to its end (any status)
    bool stopped = false;         // a callback ended it
    long status = 0;              // the last reply's status, once one arrived
    int64_t announced = -1;       // the body length the last reply announced; -1: none
    std::string error;            // why it did not complete
    bool connect_failed = false;  // the host could not be resolved or reached
    bool timed_out = false;       // the connect time-out, the stall limit or timeout_ms
};

HttpStreamReply http_stream(const HttpStreamRequest& request);

// Readies libcurl for the process, once, whichever thread asks first; every libcurl user of the
// service calls it before its first handle.
void http_client_global_init();

// Redirects a GET follows: a mirror hands over to its content network once or twice.
inline constexpr long kMaxRedirects = 10;

// The one redirect policy, set on a libcurl handle (a `CURL*`): a GET follows at most
// kMaxRedirects redirects, each to https only, so no hop falls back to plain text; a POST follows
// none, so its body and headers reach only the address asked for and a 3xx is its reply.
enum class RedirectsFor { Get, Post };
void apply_redirect_policy(void* curl, RedirectsFor method);

// True for an https address, or an http address on the loopback host (tests, local tools):
// the only places a bearer token may travel.
bool is_safe_for_credentials(const std::string& url);

}  // namespace kestrova
