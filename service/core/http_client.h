#pragma once
// Outgoing HTTP over libcurl for the service's small exchanges (support uploads, community
// sync): one request, the whole reply in memory, a time-out, TLS verified. The redirect policy
// here is the one every outgoing request follows (these, model downloads, the update feed).
#include <string>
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
