#include "core/http_app.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <thread>

#include "core/http_connections.h"
#include "core/log.h"

namespace kestrova {
namespace {

constexpr const char* kAllowMethods = "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

const std::string* find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                               const std::string& name) {
    for (const auto& [k, v] : headers)
        if (lower(k) == name) return &v;
    return nullptr;
}

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

bool is_json_content_type(const std::string& value) {
    std::string v = lower(value);
    size_t semi = v.find(';');
    if (semi != std::string::npos) v = v.substr(0, semi);
    while (!v.empty() && v.back() == ' ')
        v.pop_back();
    while (!v.empty() && v.front() == ' ')
        v.erase(v.begin());
    return v == "application/json";
}

// Compares without stopping at the first difference, so the time taken tells nothing about
// how much of a guess was right.
bool same_secret(const std::string& given, const std::string& expected) {
    if (given.size() != expected.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

constexpr size_t kMiB = 1024 * 1024;

// Threads started with the server, and the most it grows to; beyond that, connections wait.
constexpr size_t kInitialThreads = 8;
constexpr size_t kMaxThreads = 1024;

struct FamilyLimit {
    const char* prefix;  // a whole path segment prefix
    size_t bytes;
};

// A statement PDF as picked, sent by the browser's file input.
constexpr size_t kUploadLimit = 512 * kMiB;
// Statements, reports and exports carry whole statements (a 10,000-line statement is about
// 6 MB as JSON) and a rendered chart.
constexpr size_t kDocumentLimit = 64 * kMiB;

constexpr FamilyLimit kFamilyLimits[] = {
    {"/upload", kUploadLimit}, {"/settings/branding", 16 * kMiB},  // a logo image
    {"/settings", 1 * kMiB},   {"/model", 64 * 1024},
    {"/parse", 1 * kMiB},      {"/parse-interactive", 1 * kMiB},
    {"/get-layout", 1 * kMiB}, {"/health", 64 * 1024},
};

bool under_prefix(const std::string& path, std::string_view prefix) {
    if (!path.starts_with(prefix)) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

}  // namespace

size_t body_limit(const std::string& path) {
    for (const FamilyLimit& f : kFamilyLimits)
        if (under_prefix(path, f.prefix)) return f.bytes;
    return kDocumentLimit;
}

struct App::Route {
    std::string method;
    std::string path;
    struct Segment {
        std::string text;
        bool param = false;
        bool rest = false;  // {name:path}
    };
    std::vector<Segment> segments;
    Handler handler;
    RouteOptions options;
};

std::string Request::param(const std::string& name) const {
    for (const auto& [k, v] : path_params)
        if (k == name) return v;
    return {};
}

std::optional<std::string> Request::query(const std::string& name) const {
    if (!raw || !raw->has_param(name.c_str())) return std::nullopt;
    return raw->get_param_value(name.c_str());
}

std::string Request::header(const std::string& name) const {
    if (!raw) return {};
    return raw->get_header_value(name.c_str());
}

Response Response::json(const Json& value, int status) {
    return json_text(dump_compact(value), status);
}

Response Response::json_text(std::string text, int status) {
    Response r;
    r.status = status;
    r.body = std::move(text);
    return r;
}

Response Response::detail(int status, const std::string& message) {
    return json(Json{{"detail", message}}, status);
}

HttpError::HttpError(int status, Json detail)
    : std::runtime_error(detail.is_string() ? detail.get<std::string>() : dump_compact(detail)),
      status_(status),
      detail_(std::move(detail)) {}

App::App() : server_(std::make_unique<httplib::Server>()) {}
App::~App() = default;

void App::add(const std::string& method, const std::string& path, Handler handler,
              RouteOptions options) {
    Route r;
    r.method = method;
    r.path = path;
    for (const auto& part : split_path(path)) {
        Route::Segment s;
        if (part.size() > 2 && part.front() == '{' && part.back() == '}') {
            s.param = true;
            s.text = part.substr(1, part.size() - 2);
            if (s.text.size() > 5 && s.text.ends_with(":path")) {
                s.text.resize(s.text.size() - 5);
                s.rest = true;
            }
        } else {
            s.text = part;
        }
        r.segments.push_back(std::move(s));
    }
    r.handler = std::move(handler);
    r.options = options;
    routes_.push_back(std::move(r));
}

std::vector<std::string> App::route_list() const {
    std::vector<std::string> out;
    for (const auto& r : routes_)
        out.push_back("{" + r.method + "} " + r.path);
    return out;
}

const App::Route* App::match(const std::string& method, const std::string& path,
                             std::vector<std::pair<std::string, std::string>>& params,
                             bool& path_matched) const {
    const auto parts = split_path(path);
    const bool trailing_slash = path.size() > 1 && path.back() == '/';
    path_matched = false;
    for (const auto& r : routes_) {
        std::vector<std::pair<std::string, std::string>> found;
        bool ok = true;
        size_t i = 0;
        for (size_t s = 0; s < r.segments.size(); ++s) {
            const auto& seg = r.segments[s];
            if (seg.rest) {
                if (i >= parts.size()) {
                    ok = false;
                    break;
                }
                std::string rest;
                for (size_t k = i; k < parts.size(); ++k)
                    rest += (k > i ? "/" : "") + parts[k];
                found.emplace_back(seg.text, rest);
                i = parts.size();
                continue;
            }
            if (i >= parts.size()) {
                ok = false;
                break;
            }
            if (seg.param)
                found.emplace_back(seg.text, parts[i]);
            else if (seg.text != parts[i]) {
                ok = false;
                break;
            }
            ++i;
        }
        if (!ok || i != parts.size() || trailing_slash) continue;
        path_matched = true;
        if (r.method == method || (method == "HEAD" && r.method == "GET")) {
            params = std::move(found);
            return &r;
        }
    }
    return nullptr;
}

Response App::handle(const std::string& method, const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& headers,
                     const std::string& body, const httplib::Request* raw) {
    // Peer checks: only our own window, the dev server and origin-less local clients, and only
    // under our own host name (a rebinding page carries a foreign Host).
    const std::string* origin = find_header(headers, "origin");
    const std::string* host = find_header(headers, "host");
    const std::string port_text = std::to_string(port_);
    if (!host || (*host != "127.0.0.1:" + port_text && *host != "localhost:" + port_text))
        return Response::detail(403, "Forbidden host");
    const bool cors = origin != nullptr;
    if (cors &&
        std::find(kAllowedOrigins.begin(), kAllowedOrigins.end(), *origin) == kAllowedOrigins.end())
        return Response::detail(403, "Forbidden origin");

    auto with_cors = [&](Response r) {
        if (cors) {
            r.headers.emplace_back("Access-Control-Allow-Origin", *origin);
            r.headers.emplace_back("Vary", "Origin");
        }
        return r;
    };

    if (method == "OPTIONS" && cors && find_header(headers, "access-control-request-method")) {
        Response r;
        r.body = "OK";
        r.content_type = "text/plain; charset=utf-8";
        r.headers.emplace_back("Access-Control-Allow-Methods", kAllowMethods);
        if (const auto* h = find_header(headers, "access-control-request-headers"))
            r.headers.emplace_back("Access-Control-Allow-Headers", *h);
        r.headers.emplace_back("Access-Control-Max-Age", "600");
        return with_cors(std::move(r));
    }

    if (!secret_.empty()) {
        const std::string* given = find_header(headers, lower(kSecretHeader));
        if (!given || !same_secret(*given, secret_))
            return with_cors(Response::detail(401, "Unauthorized"));
    }
    if (body.size() > body_limit(path))
        return with_cors(Response::detail(413, "Request body too large"));

    Request req;
    req.method = method;
    req.path = path;
    req.body = body;
    req.raw = raw;
    bool path_matched = false;
    const Route* route = match(method, path, req.path_params, path_matched);
    if (!route) {
        return with_cors(path_matched ? Response::detail(405, "Method Not Allowed")
                                      : Response::detail(404, "Not Found"));
    }

    if (route->options.json_body) {
        const std::string* ct = find_header(headers, "content-type");
        if ((ct && !is_json_content_type(*ct)) || (!ct && !body.empty()))
            return with_cors(
                Response::detail(415, "Unsupported Media Type: send application/json"));
        if (!body.empty()) {
            if (!json_depth_within(body)) {
                Json detail = Json::array({Json{
                    {"loc", Json::array({"body"})},
                    {"msg", "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"},
                    {"type", "json_too_deep"}}});
                return with_cors(Response::json(Json{{"detail", detail}}, 422));
            }
            auto parsed = parse_json(body);
            if (!parsed) {
                Json detail = Json::array({Json{{"loc", Json::array({"body", 0})},
                                                {"msg", "JSON decode error"},
                                                {"type", "json_invalid"}}});
                return with_cors(Response::json(Json{{"detail", detail}}, 422));
            }
            req.json = std::move(*parsed);
        }
    }

    auto invoke = [&]() -> Response {
        try {
            return route->handler(req);
        } catch (const ValidationError& e) {
            return Response::json(Json{{"detail", e.detail()}}, 422);
        } catch (const HttpError& e) {
            return Response::json(Json{{"detail", e.detail()}}, e.status());
        } catch (const std::exception& e) {
            Logger("http").error(std::string("Unhandled error on ") + method + " " + path + ": " +
                                 e.what());
            return Response::detail(500, "Internal Server Error");
        }
    };
    Response r = route->options.mode == RouteMode::Loop ? loop_.run(invoke) : invoke();
    return with_cors(std::move(r));
}

bool App::bind(int port) {
    port_ = port;
    // The default options add SO_REUSEPORT, which would let a second service share the port.
    server_->set_socket_options([this](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listen_fd_ = sock;
    });
    // A thread per connection: one that trickles its request in holds only its own thread.
    server_->new_task_queue = [] { return new GrowingPool(kInitialThreads, kMaxThreads); };
    watch_ = std::make_unique<ConnectionWatch>(deadlines_);
    server_->set_logger([this](const httplib::Request& in, const httplib::Response&) {
        watch_->answered(in.remote_addr, in.remote_port);
    });
    // Bodies larger than any route takes are refused before they are read into memory.
    server_->set_payload_max_length(kUploadLimit);
    server_->set_pre_routing_handler([this](const httplib::Request& in, httplib::Response& out) {
        watch_->headers_read(in.remote_addr, in.remote_port);
        if (!in.has_header("Content-Length")) return httplib::Server::HandlerResponse::Unhandled;
        const std::string length = in.get_header_value("Content-Length");
        size_t claimed = 0;
        const auto [end, ec] =
            std::from_chars(length.data(), length.data() + length.size(), claimed);
        const bool too_large = ec == std::errc::result_out_of_range ||
                               (ec == std::errc() && claimed > body_limit(in.path));
        if (!too_large) return httplib::Server::HandlerResponse::Unhandled;
        out.status = 413;
        // The unread body must not be taken for the next request on this connection.
        out.set_header("Connection", "close");
        out.set_content(dump_compact(Json{{"detail", "Request body too large"}}),
                        "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
    auto dispatch = [this](const httplib::Request& in, httplib::Response& out) {
        watch_->handling(in.remote_addr, in.remote_port);
        std::vector<std::pair<std::string, std::string>> headers(in.headers.begin(),
                                                                 in.headers.end());
        Response r = handle(in.method, in.path, headers, in.body, &in);
        out.status = r.status;
        for (const auto& [k, v] : r.headers)
            out.set_header(k.c_str(), v);
        out.set_content(r.body, r.content_type.c_str());
    };
    for (const char* pattern : {".*"}) {
        server_->Get(pattern, dispatch);
        server_->Post(pattern, dispatch);
        server_->Put(pattern, dispatch);
        server_->Patch(pattern, dispatch);
        server_->Delete(pattern, dispatch);
        server_->Options(pattern, dispatch);
    }
    if (!server_->bind_to_port("127.0.0.1", port)) return false;
    // The server listens with a backlog of 5: a burst of connections (the interface writes
    // without waiting) would overflow it and some would be reset unanswered.
    if (listen_fd_ >= 0) ::listen(listen_fd_, SOMAXCONN);
    return true;
}

bool App::listen() {
    listening_ = true;
    if (stop_requested_) {
        listening_ = false;
        return false;
    }
    if (watch_) watch_->start(listen_fd_, port_);
    const bool served = server_->listen_after_bind();
    // The server has waited for its connections to end; the watch ran until then.
    if (watch_) watch_->stop();
    listening_ = false;
    return served;
}

void App::stop() {
    // cpp-httplib's stop does nothing until its loop has begun, which would leave a listen()
    // that is just starting serving for ever: a listen() that starts later sees the request,
    // one already under way is waited for until its loop runs.
    stop_requested_ = true;
    while (listening_ && !server_->is_running())
        std::this_thread::yield();
    server_->stop();
}

}  // namespace kestrova
