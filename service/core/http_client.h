#pragma once
// Outgoing HTTP over libcurl for the service's small exchanges (support uploads, community
// sync): one request, the whole reply in memory, a time-out, TLS verified.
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

// True for an https address, or an http address on the loopback host (tests, local tools):
// the only places a bearer token may travel.
bool is_safe_for_credentials(const std::string& url);

}  // namespace kestrova
