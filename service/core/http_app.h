#pragma once
// The service's HTTP application over cpp-httplib: a route table matched in registration
// order, path parameters, the peer checks (Host, Origin, JSON content type), CORS for the
// window and the development server, 404/405/422 replies, and the split between routes that
// run one at a time on the executor and routes served concurrently by the pool.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/executor.h"
#include "core/json.h"
#include "core/record.h"

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace kestrova {

class ConnectionRegistry;
class ServiceServer;
class IdleTrim;

struct ReadDeadlines {
    // From the connection's start, or the end of its previous answer, to its headers read.
    std::chrono::milliseconds headers = std::chrono::seconds(20);
    // From the headers read to the whole body read (a 512 MB upload over loopback takes a
    // second or two).
    std::chrono::milliseconds body = std::chrono::seconds(120);
};

struct ConnectionLimits {
    // Connections served at once, and from one peer address. Past a bound, the connection
    // idle or at its headers the longest is closed for the new one.
    size_t total = 256;
    size_t per_peer = 192;
    // How long a connection may wait before its next request.
    std::chrono::milliseconds keep_alive = std::chrono::seconds(5);
    // A request's line and headers together (ours are well under 4 KB).
    size_t head_bytes = size_t{64} * 1024;
    // A thread of the pool idle this long ends, down to the threads started with the server.
    std::chrono::milliseconds thread_linger = std::chrono::seconds(10);
};

// Origins allowed to call the service from a page: the desktop window and the dev server.
inline const std::vector<std::string> kAllowedOrigins = {
    "kestrova://localhost", "http://localhost:1420", "http://127.0.0.1:1420"};

// The header that carries the launch secret, when the service was started with one.
inline constexpr const char* kSecretHeader = "X-Kestrova-Secret";

// The largest body a route takes: per family of routes, generous for a 10,000-line statement
// or report request; larger bodies are answered 413.
size_t body_limit(const std::string& path);

// Its members' moves are noexcept: clang-tidy 14 blames a throw it finds in the JSON member's
// value construction on the implicit special members.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Request {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> path_params;
    std::string body;
    // The parsed body of a JSON route: a large one read by the fast reader (`fast`), a small
    // or odd one as a JSON tree (`json`); both null when the body was empty.
    Json json;
    std::shared_ptr<const FastDocument> fast;
    const httplib::Request* raw = nullptr;  // multipart files and anything else unusual

    // A path parameter by name (empty when absent).
    std::string param(const std::string& name) const;
    std::optional<std::string> query(const std::string& name) const;
    std::string header(const std::string& name) const;

    // The body as a record; throws ValidationError (answered 422).
    template <class T>
    T body_as() const {
        return fast ? from_fast<T>(fast->root()) : from_json<T>(json);
    }
    // The body as a JSON tree, for a route that reads it loosely.
    const Json& body_json() const;

  private:
    mutable std::optional<Json> fast_tree_;
};

struct Response {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;

    static Response json(const Json& value, int status = 200);
    // A JSON reply whose text is already written (to_json_text of a record).
    static Response json_text(std::string text, int status = 200);
    // {"detail": message}
    static Response detail(int status, const std::string& message);
};

// Thrown by handlers for an HTTP error reply {"detail": detail}.
class HttpError : public std::runtime_error {
  public:
    HttpError(int status, Json detail);
    int status() const { return status_; }
    const Json& detail() const { return detail_; }

  private:
    int status_;
    Json detail_;
};

enum class RouteMode {
    Loop,  // one at a time on the executor thread
    Pool,  // concurrently on the server's threads
};

struct RouteOptions {
    RouteMode mode = RouteMode::Pool;
    // The body must be JSON (Content-Type application/json) and is parsed into Request::json.
    bool json_body = false;
};

using Handler = std::function<Response(const Request&)>;

class App {
  public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Paths may hold parameters: "/workspace/entities/{entity_id}"; "{name:path}" takes the
    // rest of the path. Routes match in the order they were added.
    void add(const std::string& method, const std::string& path, Handler handler,
             RouteOptions options = {});
    void get(const std::string& path, Handler h, RouteMode mode = RouteMode::Pool) {
        add("GET", path, std::move(h), {mode, false});
    }
    void post(const std::string& path, Handler h, RouteMode mode = RouteMode::Pool) {
        add("POST", path, std::move(h), {mode, true});
    }
    void patch(const std::string& path, Handler h, RouteMode mode = RouteMode::Pool) {
        add("PATCH", path, std::move(h), {mode, true});
    }
    void put(const std::string& path, Handler h, RouteMode mode = RouteMode::Pool) {
        add("PUT", path, std::move(h), {mode, true});
    }
    void del(const std::string& path, Handler h, RouteMode mode = RouteMode::Pool) {
        add("DELETE", path, std::move(h), {mode, false});
    }

    // Each route as "{METHOD} /path", in order.
    std::vector<std::string> route_list() const;

    // Answers one request as the server would (peer checks, CORS, routing, errors). `headers`
    // are the request's headers; used by the server and by tests.
    Response handle(const std::string& method, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    std::string body, const httplib::Request* raw = nullptr);

    Executor& loop() { return loop_; }

    // From now on every request must carry `secret` in kSecretHeader (401 otherwise); an
    // empty secret asks for none. Preflights, which a browser sends without it, still answer.
    void require_secret(std::string secret) { secret_ = std::move(secret); }

    // How long a connection may take to send a request's headers and then its body; a slower
    // one is shut. Set before bind().
    void set_read_deadlines(ReadDeadlines deadlines) { deadlines_ = deadlines; }
    void set_connection_limits(ConnectionLimits limits) { limits_ = limits; }

    // Binds 127.0.0.1:port without SO_REUSEPORT (a busy port fails). Returns false on failure.
    bool bind(int port);
    // Serves until stop(); returns false when the server failed or was stopped first.
    bool listen();
    // Ends listen() whether it is serving, about to serve or not yet called.
    void stop();
    int port() const { return port_; }

  private:
    struct Route;
    const Route* match(const std::string& method, const std::string& path,
                       std::vector<std::pair<std::string, std::string>>& params,
                       bool& path_matched) const;
    // The refusal a request gets from its line and headers alone (host, origin, launch
    // secret, declared size), or nullopt; a preflight is answered here as well.
    std::optional<Response> screen(const std::string& method, const std::string& path,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   const std::string* origin) const;
    // Called by the server once a request's headers are read, before its body.
    bool refuse_before_body(const httplib::Request& in, httplib::Response& out);
    // Reads the body (when `reader` is given) within its route family's cap, then answers.
    void dispatch(const httplib::Request& in, httplib::Response& out,
                  const httplib::ContentReader* reader);

    std::vector<Route> routes_;
    FastParsers parsers_;  // outlives the requests and the trim that use it
    std::unique_ptr<ConnectionRegistry> registry_;
    std::unique_ptr<IdleTrim> idle_trim_;  // outlives the server that reports to it
    std::unique_ptr<ServiceServer> server_;
    Executor loop_;
    int port_ = 0;
    int listen_fd_ = -1;
    std::string secret_;
    ReadDeadlines deadlines_;
    ConnectionLimits limits_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> listening_{false};
};

}  // namespace kestrova
