#include "core/http_app.h"

#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <thread>

#include "core/http_connections.h"
#include "core/idle_trim.h"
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

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;

// Bodies from this size on are read by the fast reader; smaller ones gain nothing from it.
constexpr size_t kFastBodyBytes = 16 * kKiB;
// A request whose body or reply reaches this size leaves memory worth handing back.
constexpr size_t kLargeRequestBytes = 4 * kMiB;
// The pages resend the case one after another as the user moves between them; two quiet seconds
// mean the user is reading, and the memory can go back.
constexpr std::chrono::milliseconds kTrimWhenQuietFor{2000};
// Parts of one form; the upload sends one file.
constexpr size_t kMaxFormParts = 16;

Response with_cors(Response r, const std::string* origin) {
    if (origin) {
        r.headers.emplace_back("Access-Control-Allow-Origin", *origin);
        r.headers.emplace_back("Vary", "Origin");
    }
    return r;
}

Response too_large() {
    Response r = Response::detail(413, "Request body too large");
    // The unread rest of the body must not be taken for the next request.
    r.headers.emplace_back("Connection", "close");
    return r;
}

// Threads started with the server; the pool grows with the connections, with a few more for
// connections that are being refused or closed while their successors arrive.
constexpr size_t kInitialThreads = 8;
constexpr size_t kSpareThreads = 32;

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
    {"/settings", 1 * kMiB},   {"/model", 64 * kKiB},
    {"/parse", 1 * kMiB},      {"/parse-interactive", 1 * kMiB},
    {"/get-layout", 1 * kMiB}, {"/health", 64 * kKiB},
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

const Json& Request::body_json() const {
    if (!fast) return json;
    if (!fast_tree_) fast_tree_ = fast->root().to_json();
    return *fast_tree_;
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

App::App() = default;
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

std::optional<Response> App::screen(const std::string& method, const std::string& path,
                                    const std::vector<std::pair<std::string, std::string>>& headers,
                                    const std::string* origin) const {
    // Peer checks: only our own window, the dev server and origin-less local clients, and only
    // under our own host name (a rebinding page carries a foreign Host).
    const std::string* host = find_header(headers, "host");
    const std::string port_text = std::to_string(port_);
    if (!host || (*host != "127.0.0.1:" + port_text && *host != "localhost:" + port_text))
        return Response::detail(403, "Forbidden host");
    if (origin &&
        std::find(kAllowedOrigins.begin(), kAllowedOrigins.end(), *origin) == kAllowedOrigins.end())
        return Response::detail(403, "Forbidden origin");

    if (method == "OPTIONS" && origin && find_header(headers, "access-control-request-method")) {
        Response r;
        r.body = "OK";
        r.content_type = "text/plain; charset=utf-8";
        r.headers.emplace_back("Access-Control-Allow-Methods", kAllowMethods);
        if (const auto* h = find_header(headers, "access-control-request-headers"))
            r.headers.emplace_back("Access-Control-Allow-Headers", *h);
        r.headers.emplace_back("Access-Control-Max-Age", "600");
        return with_cors(std::move(r), origin);
    }

    if (!secret_.empty()) {
        const std::string* given = find_header(headers, lower(kSecretHeader));
        if (!given || !same_secret(*given, secret_))
            return with_cors(Response::detail(401, "Unauthorized"), origin);
    }
    if (const std::string* length = find_header(headers, "content-length")) {
        size_t claimed = 0;
        const auto [end, ec] =
            std::from_chars(length->data(), length->data() + length->size(), claimed);
        if (ec == std::errc::result_out_of_range ||
            (ec == std::errc() && claimed > body_limit(path)))
            return with_cors(too_large(), origin);
    }
    return std::nullopt;
}

Response App::handle(const std::string& method, const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& headers,
                     std::string body, const httplib::Request* raw) {
    const std::string* origin = find_header(headers, "origin");
    if (auto refusal = screen(method, path, headers, origin)) return std::move(*refusal);
    if (body.size() > body_limit(path)) return with_cors(too_large(), origin);

    Request req;
    req.method = method;
    req.path = path;
    req.body = std::move(body);
    req.raw = raw;
    bool path_matched = false;
    const Route* route = match(method, path, req.path_params, path_matched);
    if (!route) {
        return with_cors(path_matched ? Response::detail(405, "Method Not Allowed")
                                      : Response::detail(404, "Not Found"),
                         origin);
    }

    if (route->options.json_body) {
        const std::string* ct = find_header(headers, "content-type");
        if ((ct && !is_json_content_type(*ct)) || (!ct && !req.body.empty()))
            return with_cors(Response::detail(415, "Unsupported Media Type: send application/json"),
                             origin);
        if (!req.body.empty()) {
            // A body the fast reader takes needs no scan for its depth.
            if (req.body.size() >= kFastBodyBytes) req.fast = parsers_.parse(req.body);
            if (!req.fast && !json_depth_within(req.body)) {
                Json detail = Json::array({Json{
                    {"loc", Json::array({"body"})},
                    {"msg", "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"},
                    {"type", "json_too_deep"}}});
                return with_cors(Response::json(Json{{"detail", detail}}, 422), origin);
            }
        }
        if (!req.body.empty() && !req.fast) {
            auto parsed = parse_json(req.body);
            if (!parsed) {
                Json detail = Json::array({Json{{"loc", Json::array({"body", 0})},
                                                {"msg", "JSON decode error"},
                                                {"type", "json_invalid"}}});
                return with_cors(Response::json(Json{{"detail", detail}}, 422), origin);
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
    return with_cors(std::move(r), origin);
}

namespace {

std::vector<std::pair<std::string, std::string>> headers_of(const httplib::Request& in) {
    return {in.headers.begin(), in.headers.end()};
}

void write_reply(Response r, httplib::Response& out) {
    out.status = r.status;
    for (const auto& [k, v] : r.headers)
        out.set_header(k.c_str(), v);
    if (r.body.empty()) {
        out.set_header("Content-Type", r.content_type);
        return;
    }
    // Given with its length, the reply goes out as it is: the library would otherwise compress
    // a JSON or text body for a client that accepts it (at brotli's slowest setting, tens of
    // milliseconds for a statement), which on loopback only costs time.
    auto body = std::make_shared<std::string>(std::move(r.body));
    out.set_content_provider(body->size(), r.content_type,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, length);
                             });
}

bool declares_body(const httplib::Request& in) {
    if (in.has_header("Transfer-Encoding")) return true;
    const std::string length = in.get_header_value("Content-Length");
    return !length.empty() && length != "0";
}

struct BodyRead {
    bool ok = true;
    bool too_large = false;
    std::string body;
    httplib::MultipartFormDataMap files;
};

// The length of a body sent as it is: declared, neither chunked nor compressed.
std::optional<size_t> plain_length(const httplib::Request& in) {
    if (in.has_header("Transfer-Encoding") || in.has_header("Content-Encoding"))
        return std::nullopt;
    const std::string length = in.get_header_value("Content-Length");
    size_t declared = 0;
    const char* end = length.data() + length.size();
    const auto [stop, ec] = std::from_chars(length.data(), end, declared);
    if (length.empty() || ec != std::errc() || stop != end) return std::nullopt;
    return declared;
}

// The body as it arrives, decoded (chunks joined, compression undone), counted against the
// route family's cap as it comes: a chunked or compressed body cannot pass it unseen. The
// buffer is sized once from the declared length. A body sent as it is goes from the socket
// straight into that buffer, in reads as large as what is left of it: the library would pass
// it through two more buffers and a call of ours for every 4 KiB.
BodyRead read_body(const httplib::Request& in, const httplib::ContentReader& reader,
                   ConnectionStream* stream) {
    BodyRead got;
    const size_t limit = body_limit(in.path);
    size_t total = 0;
    auto counted = [&](size_t n) {
        if (n > limit - total) {
            got.too_large = true;
            return false;
        }
        total += n;
        return true;
    };
    if (in.is_multipart_form_data()) {
        auto current = got.files.end();
        got.ok = reader(
            [&](const httplib::MultipartFormData& part) {
                if (got.files.size() >= kMaxFormParts) return false;
                current = got.files.emplace(part.name, part);
                return true;
            },
            [&](const char* data, size_t n) {
                if (!counted(n)) return false;
                current->second.content.append(data, n);
                return true;
            });
        return got;
    }
    const std::optional<size_t> plain = plain_length(in);
    if (plain && stream) {
        got.ok = counted(*plain);
        if (!got.ok) return got;
        // With the fast reader's padding, which lets it parse the buffer in place.
        got.body.reserve(*plain + FastDocument::padding());
        got.body.resize(*plain);
        got.ok = stream->read_exact(got.body.data(), *plain);
        return got;
    }
    size_t declared = 0;
    const std::string length = in.get_header_value("Content-Length");
    std::from_chars(length.data(), length.data() + length.size(), declared);
    got.body.reserve(std::min(declared, limit) + FastDocument::padding());
    got.ok = reader([&](const char* data, size_t n) {
        if (!counted(n)) return false;
        got.body.append(data, n);
        return true;
    });
    return got;
}

}  // namespace

bool App::refuse_before_body(const httplib::Request& in, httplib::Response& out) {
    Connection* c = registry_->find(in.remote_addr, in.remote_port);
    if (c) {
        registry_->set_phase(*c, Connection::Phase::kBody);
        c->declares_body = declares_body(in);
    }
    const auto headers = headers_of(in);
    std::optional<Response> refusal =
        screen(in.method, in.path, headers, find_header(headers, "origin"));
    if (!refusal) return false;
    write_reply(std::move(*refusal), out);
    return true;
}

void App::dispatch(const httplib::Request& in, httplib::Response& out,
                   const httplib::ContentReader* reader) {
    Connection* c = registry_->find(in.remote_addr, in.remote_port);
    const auto headers = headers_of(in);
    const std::string* origin = find_header(headers, "origin");
    BodyRead got;
    httplib::Request with_files;
    const httplib::Request* raw = &in;
    if (reader) {
        got = read_body(in, *reader, c ? c->stream : nullptr);
        if (!got.ok) {
            write_reply(with_cors(got.too_large ? too_large()
                                                : Response::detail(400, "Request body not read"),
                                  origin),
                        out);
            return;
        }
        // A DELETE without a length is answered without its body being read.
        const bool unread_delete = in.method == "DELETE" && !in.has_header("Content-Length");
        if (c && !unread_delete) c->body_read = true;
        if (!got.files.empty()) {
            with_files = in;
            with_files.files = std::move(got.files);
            raw = &with_files;
        }
    }
    if (c) registry_->set_phase(*c, Connection::Phase::kHandling);
    const size_t body_bytes = got.body.size();
    Response r = handle(in.method, in.path, headers, std::move(got.body), raw);
    if (c && std::max(body_bytes, r.body.size()) >= kLargeRequestBytes) c->large = true;
    write_reply(std::move(r), out);
}

bool App::bind(int port) {
    port_ = port;
    registry_ = std::make_unique<ConnectionRegistry>(limits_);
    // Large bodies leave their pages in the allocator's free lists and in the kept parsers:
    // hand them back once the service is quiet, so that a case sent again at once finds them
    // still mapped.
    idle_trim_ = std::make_unique<IdleTrim>(kTrimWhenQuietFor, [this] {
        parsers_.release();
        ::malloc_trim(0);
    });
    server_ =
        std::make_unique<ServiceServer>(*registry_, deadlines_, limits_, [this](Connection& c) {
            if (c.large) idle_trim_->large_request_ended();
        });
    // The default options add SO_REUSEPORT, which would let a second service share the port.
    // A reply goes out as its headers and then its body; with Nagle's rule the body would wait
    // for the client's delayed acknowledgement of the headers (about 40 ms).
    server_->set_tcp_nodelay(true);
    server_->set_socket_options([this](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listen_fd_ = sock;
    });
    // A thread per connection, up to the connection bound.
    const ConnectionLimits limits = limits_;
    server_->new_task_queue = [limits] {
        return new GrowingPool(kInitialThreads, limits.total + kSpareThreads, limits.thread_linger);
    };
    // Bodies larger than any route takes are refused before they are read into memory.
    server_->set_payload_max_length(kUploadLimit);
    // The launch secret, the peer and the declared size are checked on the headers alone, both
    // for a client waiting for "100 Continue" and for one that sends its body at once.
    server_->set_expect_100_continue_handler(
        [this](const httplib::Request& in, httplib::Response& out) {
            return refuse_before_body(in, out) ? out.status : 100;
        });
    server_->set_pre_routing_handler([this](const httplib::Request& in, httplib::Response& out) {
        return refuse_before_body(in, out) ? httplib::Server::HandlerResponse::Handled
                                           : httplib::Server::HandlerResponse::Unhandled;
    });
    auto plain = [this](const httplib::Request& in, httplib::Response& out) {
        dispatch(in, out, nullptr);
    };
    auto with_body = [this](const httplib::Request& in, httplib::Response& out,
                            const httplib::ContentReader& reader) { dispatch(in, out, &reader); };
    server_->Get(".*", plain);
    server_->Options(".*", plain);
    server_->Post(".*", with_body);
    server_->Put(".*", with_body);
    server_->Patch(".*", with_body);
    server_->Delete(".*", with_body);
    if (!server_->bind_to_port("127.0.0.1", port)) return false;
    // The server listens with a backlog of 5: a burst of connections (the interface writes
    // without waiting) would overflow it and some would be reset unanswered.
    if (listen_fd_ >= 0) ::listen(listen_fd_, SOMAXCONN);
    return true;
}

bool App::listen() {
    listening_ = true;
    if (stop_requested_ || !server_) {
        listening_ = false;
        return false;
    }
    const bool served = server_->listen_after_bind();
    listening_ = false;
    return served;
}

void App::stop() {
    // cpp-httplib's stop does nothing until its loop has begun, which would leave a listen()
    // that is just starting serving for ever: a listen() that starts later sees the request,
    // one already under way is waited for until its loop runs.
    stop_requested_ = true;
    if (!server_) return;
    while (listening_ && !server_->is_running())
        std::this_thread::yield();
    server_->stop();
}

}  // namespace kestrova
