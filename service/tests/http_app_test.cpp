#include "core/http_app.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "core/executor.h"
#include "core/idle_trim.h"
#include "support/service_client.h"

using namespace kestrova;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using kestrova::testing::Reply;

class HttpAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.get("/items/{item_id}", [](const Request& r) {
            return Response::json(Json{{"id", r.param("item_id")}});
        });
        app.post("/items", [](const Request& r) {
            auto p = r.body_as<ParseRequestLike>();
            return Response::json(Json{{"got", p.file_path}});
        });
        app.get("/files/{rest:path}", [](const Request& r) {
            return Response::json(Json{{"rest", r.param("rest")}});
        });
        app.get("/boom",
                [](const Request&) -> Response { throw HttpError(404, "Entity 'x' not found"); });
        ASSERT_TRUE(app.bind(kestrova::testing::free_port()));
    }

    struct ParseRequestLike {
        std::string file_path;
        static const Schema<ParseRequestLike>& schema() {
            static const Schema<ParseRequestLike> s =
                Schema<ParseRequestLike>().field("file_path", &ParseRequestLike::file_path, req());
            return s;
        }
    };

    App app;
    kestrova::testing::ServiceClient client{app};
};

TEST_F(HttpAppTest, RoutesWithParametersAndErrors) {
    EXPECT_EQ(client.get("/items/42").text, R"({"id":"42"})");
    EXPECT_EQ(client.get("/files/a/b/c.pdf").text, R"({"rest":"a/b/c.pdf"})");
    EXPECT_EQ(client.get("/nope").status, 404);
    EXPECT_EQ(client.del("/items/42").status, 405);
    const Reply boom = client.get("/boom");
    EXPECT_EQ(boom.status, 404);
    EXPECT_EQ(boom.text, R"({"detail":"Entity 'x' not found"})");
    // A path parameter that looks like SQL is only text.
    EXPECT_EQ(client.get("/items/' OR '1'='1").text, R"({"id":"' OR '1'='1"})");
}

TEST_F(HttpAppTest, JsonBodies) {
    EXPECT_EQ(client.post_text("/items", R"({"file_path":"/a.pdf","x":1})").text,
              R"({"got":"/a.pdf"})");
    const Reply missing = client.post_text("/items", "{}");
    EXPECT_EQ(missing.status, 422);
    EXPECT_EQ(
        missing.text,
        R"({"detail":[{"loc":["body","file_path"],"msg":"Field required","type":"missing"}]})");
    EXPECT_EQ(client.post_text("/items", "").status, 422);
    const Reply broken = client.post_text("/items", "{bad");
    EXPECT_EQ(broken.status, 422);
    EXPECT_NE(broken.text.find("json_invalid"), std::string::npos);
    // A page could send a "simple" form post without a preflight: refused.
    EXPECT_EQ(client.post_text("/items", R"({"file_path":"/a"})", "text/plain").status, 415);
    EXPECT_EQ(client.post_text("/items", R"({"file_path":"/a"})", "").status, 415);
    EXPECT_EQ(client.post_text("/items", R"({"file_path":"/a"})", "application/json; charset=utf-8")
                  .status,
              200);
}

TEST(JsonDepthTest, CountsNestingOutsideStringsOnly) {
    struct Case {
        std::string text;
        bool within;
    };
    const std::vector<Case> cases = {
        {std::string(256, '[') + std::string(256, ']'), true},
        {std::string(257, '[') + std::string(257, ']'), false},
        {"{\"a\":\"" + std::string(1000, '[') + "\"}", true},
        {"[\"\\\"" + std::string(1000, '{') + "\"]", true},  // an escaped quote stays inside
        {std::string(300, '[') + "1", false},                // unclosed counts as well
        {"[1]" + std::string(100, ']'), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_depth_within(c.text), c.within) << c.text.substr(0, 40);
    EXPECT_FALSE(parse_json(std::string(100000, '[')).has_value());
}

TEST_F(HttpAppTest, PeerChecksAndCors) {
    struct Case {
        const char* name;
        Headers headers;
        int status;
        std::string allow_origin;
    };
    const std::vector<Case> cases = {
        {"no origin", {}, 200, ""},
        {"window", {{"Origin", "kestrova://localhost"}}, 200, "kestrova://localhost"},
        {"dev server", {{"Origin", "http://localhost:1420"}}, 200, "http://localhost:1420"},
        {"dev server by address",
         {{"Origin", "http://127.0.0.1:1420"}},
         200,
         "http://127.0.0.1:1420"},
        {"foreign page", {{"Origin", "http://evil.example"}}, 403, ""},
        {"null origin", {{"Origin", "null"}}, 403, ""},
        {"dev port lookalike", {{"Origin", "http://localhost:14200"}}, 403, ""},
    };
    for (const auto& c : cases) {
        const Reply r = client.get("/items/1", c.headers);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), c.allow_origin) << c.name;
        EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), "") << c.name;
    }
    // DNS rebinding: the right port under a foreign name.
    Headers foreign = {{"Host", "evil.example:" + std::to_string(app.port())}};
    EXPECT_EQ(app.handle("GET", "/items/1", foreign, "").status, 403);
    EXPECT_EQ(app.handle("GET", "/items/1", {}, "").status, 403);
    Headers localhost = {{"Host", "localhost:" + std::to_string(app.port())}};
    EXPECT_EQ(app.handle("GET", "/items/1", localhost, "").status, 200);

    const Reply pre = client.send("OPTIONS", "/items", "", "",
                                  {{"Origin", "kestrova://localhost"},
                                   {"Access-Control-Request-Method", "DELETE"},
                                   {"Access-Control-Request-Headers", "content-type"}});
    EXPECT_EQ(pre.status, 200);
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), "kestrova://localhost");
    EXPECT_NE(pre.header("Access-Control-Allow-Methods").find("DELETE"), std::string::npos);
    EXPECT_EQ(pre.header("Access-Control-Allow-Headers"), "content-type");
    EXPECT_EQ(
        client
            .send("OPTIONS", "/items", "", "",
                  {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}})
            .status,
        403);
}

TEST(ExecutorTest, LoopRoutesRunOneAtATime) {
    App app;
    std::atomic<int> inside{0}, most{0};
    app.get(
        "/slow",
        [&](const Request&) {
            int now = ++inside;
            most = std::max(most.load(), now);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --inside;
            return Response::json(Json::object());
        },
        RouteMode::Loop);
    ASSERT_TRUE(app.bind(kestrova::testing::free_port()));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { kestrova::testing::ServiceClient(app).get("/slow"); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(most.load(), 1);
    // A failure inside a loop route still answers.
    app.get(
        "/fail", [](const Request&) -> Response { throw std::runtime_error("x"); },
        RouteMode::Loop);
    EXPECT_EQ(kestrova::testing::ServiceClient(app).get("/fail").status, 500);
}

TEST(ExecutorTest, QueueOutlivesItsFailingTasksAndLogsThem) {
    ::testing::internal::CaptureStderr();
    {
        Executor queue("test-queue");
        queue.post([] { throw std::runtime_error("the statement file vanished"); });
        queue.post([] { throw 42; });
        EXPECT_EQ(queue.run([] { return 7; }), 7);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("test-queue failed: the statement file vanished"), std::string::npos) << err;
    EXPECT_NE(err.find("test-queue failed with an unknown error"), std::string::npos) << err;
}

// ---------------------------------------------------------------- slow clients

// A connection to the app's port that writes what it is told and reports when the service
// has closed it.
class RawConnection {
  public:
    // `from` is the local address to connect from (any of 127.0.0.0/8 is this machine).
    explicit RawConnection(int port, const char* from = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // This end's address and port as /proc/net/tcp writes them ("0200007F:9C40").
    std::string proc_address() const {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
        char text[16];
        std::snprintf(text, sizeof text, "%08X:%04X", local.sin_addr.s_addr, ntohs(local.sin_port));
        return text;
    }
    bool send(const std::string& s) {
        return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    // Waits up to `ms` for something to read; returns what came, empty when nothing did.
    // `closed` is set once the service ended the connection.
    std::string receive(int ms, bool& closed) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return "";
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            closed = true;
            return "";
        }
        return std::string(buf, static_cast<size_t>(n));
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

class ServedApp {
  public:
    explicit ServedApp(ReadDeadlines deadlines = {}, ConnectionLimits limits = {},
                       std::string secret = "") {
        app.set_read_deadlines(deadlines);
        app.set_connection_limits(limits);
        app.require_secret(std::move(secret));
        app.get("/ping", [](const Request&) { return Response::json(Json{{"ok", true}}); });
        // The settings family takes bodies up to 1 MiB.
        app.post("/settings", [](const Request& r) {
            return Response::json(Json{{"bytes", r.body.size()}});
        });
        // A document route: the body back as it came.
        app.post("/echo", [](const Request& r) { return Response::json_text(r.body); });
        app.post("/slow", [](const Request&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return Response::json(Json{{"ok", true}});
        });
        bound = app.bind(kestrova::testing::free_port());
        if (bound) thread = std::thread([this] { app.listen(); });
    }
    ~ServedApp() {
        app.stop();
        if (thread.joinable()) thread.join();
    }
    std::string head() const { return "Host: 127.0.0.1:" + std::to_string(app.port()) + "\r\n"; }
    int port() const { return app.port(); }

    App app;
    bool bound = false;
    std::thread thread;
};

// A stop that comes before the listening thread has started its loop still ends it: without
// that the thread serves for ever and joining it hangs (seen on loaded machines).
TEST(AppStopTest, StopBeforeOrWhileListeningStartsEndsListen) {
    {
        App app;
        ASSERT_TRUE(app.bind(kestrova::testing::free_port()));
        app.stop();
        EXPECT_FALSE(app.listen());
    }
    for (int i = 0; i < 50; ++i) {
        App app;
        ASSERT_TRUE(app.bind(kestrova::testing::free_port()));
        std::thread t([&] {
            // The loaded machine: the thread reaches listen() late, or at the same moment.
            if (i % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            app.listen();
        });
        app.stop();
        t.join();
    }
}

// Writes `piece` to the connection every 100 ms until the service closes it or `limit` passes.
// Returns whether it was closed.
bool trickle_until_closed(RawConnection& c, const std::string& piece, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < end) {
        if (!c.send(piece)) return true;
        c.receive(100, closed);
    }
    return closed;
}

TEST(SlowClientTest, TricklingConnectionsDoNotHoldTheOthers) {
    ServedApp served;
    ASSERT_TRUE(served.bound);
    // More trickling connections than the server once had threads, each kept alive by a
    // header line now and then, well within the per-read time-out.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 80; ++i) {
        slow.push_back(std::make_unique<RawConnection>(served.app.port()));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->send("GET /ping HTTP/1.1\r\n" + served.head()));
    }
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        while (!done) {
            for (auto& c : slow)
                c->send("X-Slow: 1\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    httplib::Client client("127.0.0.1", served.app.port());
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(10));
    auto r = client.Get("/ping");
    done = true;
    trickler.join();
    ASSERT_TRUE(r) << "a plain request waited behind the trickling connections";
    EXPECT_EQ(r->status, 200);
}

TEST(SlowClientTest, ConnectionsPastTheirReadDeadlineAreShut) {
    ServedApp served({std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
    ASSERT_TRUE(served.bound);
    struct Case {
        const char* name;
        std::string start;
        std::string piece;
    };
    const std::vector<Case> cases = {
        {"headers", "GET /ping HTTP/1.1\r\n" + served.head(), "X-Slow: 1\r\n"},
        {"body",
         "POST /slow HTTP/1.1\r\n" + served.head() +
             "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{\"a\":\"",
         "x"},
    };
    for (const Case& c : cases) {
        RawConnection conn(served.app.port());
        ASSERT_TRUE(conn.connected()) << c.name;
        ASSERT_TRUE(conn.send(c.start)) << c.name;
        EXPECT_TRUE(trickle_until_closed(conn, c.piece, std::chrono::seconds(15))) << c.name;
    }
    // A handler that takes longer than both deadlines still answers: only reading is timed.
    RawConnection conn(served.app.port());
    ASSERT_TRUE(conn.send("POST /slow HTTP/1.1\r\n" + served.head() +
                          "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"));
    std::string answer;
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!closed && answer.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        answer += conn.receive(200, closed);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
}

// True once `got` holds a whole reply with its body of Content-Length bytes.
bool whole_reply(const std::string& got) {
    const size_t end = got.find("\r\n\r\n");
    const size_t at = got.find("Content-Length: ");
    if (end == std::string::npos || at == std::string::npos || at > end) return false;
    return got.size() - end - 4 >= std::stoul(got.substr(at + 16));
}

// What came back on `c` within `ms`: until the service closed the connection, or when
// `until_closed` is false, until a whole reply came.
std::string receive_all(RawConnection& c, int ms, bool& closed, bool until_closed = true) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!closed && std::chrono::steady_clock::now() < end && (until_closed || !whole_reply(got)))
        got += c.receive(50, closed);
    return got;
}

std::string chunk(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

TEST(BodyReadingTest, RefusalsComeFromTheHeadersBeforeAnyBodyIsSent) {
    const std::string secret(64, 's');
    ServedApp served({}, {}, secret);
    ASSERT_TRUE(served.bound);
    const std::string host = served.head();
    const std::string key = "X-Kestrova-Secret: " + secret + "\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    struct Case {
        const char* name;
        std::string head;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"no secret, long body",
         "POST /settings HTTP/1.1\r\n" + host + json + "Content-Length: 400000000\r\n\r\n",
         "HTTP/1.1 401"},
        {"no secret, chunked",
         "POST /settings HTTP/1.1\r\n" + host + json + "Transfer-Encoding: chunked\r\n\r\n" +
             chunk("{\"a\":"),
         "HTTP/1.1 401"},
        {"no secret, waiting to continue",
         "POST /settings HTTP/1.1\r\n" + host + json +
             "Expect: 100-continue\r\n"
             "Content-Length: 400000000\r\n\r\n",
         "HTTP/1.1 401"},
        {"no secret, body on a route without one",
         "POST /ping HTTP/1.1\r\n" + host + json + "Transfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 401"},
        {"foreign host",
         "POST /settings HTTP/1.1\r\nHost: evil.example\r\n" + key + json +
             "Transfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 403"},
        {"foreign origin",
         "POST /settings HTTP/1.1\r\n" + host + key + json +
             "Origin: http://evil.example\r\nContent-Length: 5000\r\n\r\n",
         "HTTP/1.1 403"},
        {"declared above the cap",
         "POST /settings HTTP/1.1\r\n" + host + key + json + "Content-Length: 2000000\r\n\r\n",
         "HTTP/1.1 413"},
    };
    for (const Case& c : cases) {
        RawConnection conn(served.port());
        ASSERT_TRUE(conn.send(c.head)) << c.name;
        bool closed = false;
        const std::string reply = receive_all(conn, 3000, closed);
        EXPECT_TRUE(reply.starts_with(c.status)) << c.name << ": " << reply;
        EXPECT_TRUE(closed) << c.name << ": the unread body must not stay on the connection";
    }
}

TEST(BodyReadingTest, ChunkedBodiesMeetTheCapOfTheirRoute) {
    const std::string secret(64, 's');
    ServedApp served({}, {}, secret);
    ASSERT_TRUE(served.bound);
    const std::string head = "POST /settings HTTP/1.1\r\n" + served.head() +
                             "X-Kestrova-Secret: " + secret +
                             "\r\nContent-Type: application/json\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
    // Within the cap: joined and served.
    {
        RawConnection conn(served.port());
        ASSERT_TRUE(conn.send(head + chunk("{\"a\":\"") + chunk(std::string(1000, 'x')) +
                              chunk("\"}") + "0\r\n\r\n"));
        bool closed = false;
        const std::string reply = receive_all(conn, 3000, closed, false);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
        EXPECT_NE(reply.find(R"({"bytes":1008})"), std::string::npos) << reply;
    }
    // Past the cap: refused as soon as the bytes read pass it, with the body not yet ended.
    RawConnection conn(served.port());
    ASSERT_TRUE(conn.send(head));
    const std::string piece = chunk(std::string(size_t{64} * 1024, 'x'));
    for (int i = 0; i < 17; ++i)
        ASSERT_TRUE(conn.send(piece)) << i;
    bool closed = false;
    const std::string reply = receive_all(conn, 3000, closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 413")) << reply;
    EXPECT_NE(reply.find(R"({"detail":"Request body too large"})"), std::string::npos) << reply;
    EXPECT_TRUE(closed);
}

// A declared body reaches its handler byte for byte however the peer cuts it (within the
// headers' last read, in pieces, past the stream's buffer), a request sent right behind it on
// the connection is read as a request of its own, and a body the peer ends short is answered
// 400 without the connection staying open.
TEST(BodyReadingTest, DeclaredBodiesArriveWholeHoweverTheyAreCut) {
    ServedApp served;
    ASSERT_TRUE(served.bound);
    auto request = [&](const std::string& body) {
        return "POST /echo HTTP/1.1\r\n" + served.head() +
               "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    std::string large = "\"";
    for (int i = 0; large.size() < size_t{300} * 1024; ++i)
        large += std::to_string(i) + ",";
    large += "\"";
    const std::string small = R"({"a":"b"})";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // sent one after another with a pause
        std::vector<std::string> bodies;  // the replies' bodies in order
    };
    const std::string whole = request(large);
    const size_t head = whole.size() - large.size();
    const std::vector<Case> cases = {
        {"with its headers", {whole}, {large}},
        {"in pieces",
         {whole.substr(0, head - 2), whole.substr(head - 2, 3), whole.substr(head + 1, 70000),
          whole.substr(head + 70001)},
         {large}},
        {"a second request right behind", {request(large) + request(small)}, {large, small}},
        {"a second request in the same piece as the end of the body",
         {whole.substr(0, head + 1000), whole.substr(head + 1000) + request(small)},
         {large, small}},
    };
    for (const Case& c : cases) {
        RawConnection conn(served.port());
        for (const std::string& piece : c.pieces) {
            ASSERT_TRUE(conn.send(piece)) << c.name;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        bool closed = false;
        std::string got;
        std::vector<std::string> bodies;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!closed && bodies.size() < c.bodies.size() &&
               std::chrono::steady_clock::now() < end) {
            got += conn.receive(50, closed);
            // Each whole reply taken off the front.
            while (whole_reply(got)) {
                EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << c.name << ": " << got;
                const size_t start = got.find("\r\n\r\n") + 4;
                const size_t length = std::stoul(got.substr(got.find("Content-Length: ") + 16));
                bodies.push_back(got.substr(start, length));
                got.erase(0, start + length);
            }
        }
        EXPECT_EQ(bodies, c.bodies) << c.name;
        EXPECT_FALSE(closed) << c.name;
    }
    RawConnection short_body(served.port());
    ASSERT_TRUE(short_body.send(request(large).substr(0, head + 100)));
    ::shutdown(short_body.fd(), SHUT_WR);
    bool closed = false;
    const std::string reply = receive_all(short_body, 5000, closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 400")) << reply;
    EXPECT_NE(reply.find(R"({"detail":"Request body not read"})"), std::string::npos) << reply;
    EXPECT_TRUE(closed);
}

TEST(BodyReadingTest, RequestLineAndHeadersAreBounded) {
    ServedApp served;
    ASSERT_TRUE(served.bound);
    struct Case {
        const char* name;
        std::string start;
        std::string piece;
    };
    const std::vector<Case> cases = {
        {"request line", "GET /", std::string(size_t{16} * 1024, 'a')},
        {"one header", "GET /ping HTTP/1.1\r\n" + served.head() + "X-Long: ",
         std::string(size_t{16} * 1024, 'a')},
        {"many headers", "GET /ping HTTP/1.1\r\n" + served.head(),
         [] {
             std::string lines;
             for (int i = 0; i < 500; ++i)
                 lines += "X-" + std::to_string(i) + ": 1\r\n";
             return lines;
         }()},
    };
    for (const Case& c : cases) {
        RawConnection conn(served.port());
        ASSERT_TRUE(conn.send(c.start)) << c.name;
        // Well within the read deadline, a fast sender is stopped by the size alone.
        EXPECT_TRUE(trickle_until_closed(conn, c.piece, std::chrono::seconds(5))) << c.name;
    }
    RawConnection fine(served.port());
    ASSERT_TRUE(fine.send("GET /ping HTTP/1.1\r\n" + served.head() + "\r\n"));
    bool closed = false;
    EXPECT_TRUE(receive_all(fine, 3000, closed, false).starts_with("HTTP/1.1 200"));
}

size_t thread_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Whether the service has read all that `c` sent, waiting up to five seconds: the service's end
// of the connection (a socket of this process) has nothing left in its receive queue.
bool read_by_service(const RawConnection& c, int service_port) {
    char service_end[8];
    std::snprintf(service_end, sizeof service_end, ":%04X", service_port);
    const std::string peer = c.proc_address();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the column names
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues;
            if (!local.ends_with(service_end) || remote != peer) continue;
            // "tx_queue:rx_queue" in hex
            if (queues.substr(queues.find(':') + 1) == std::string(8, '0')) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(SlowClientTest, ConnectionsAreBoundedPerPeerAndInTotalAndThreadsEndAfterwards) {
    const size_t threads_before = thread_count();
    ConnectionLimits limits;
    limits.total = 16;
    limits.per_peer = 6;
    limits.thread_linger = std::chrono::milliseconds(200);
    auto served = std::make_unique<ServedApp>(ReadDeadlines{}, limits);
    ASSERT_TRUE(served->bound);
    const std::string start = "GET /ping HTTP/1.1\r\n" + served->head();
    auto open_slow = [&](const char* from, size_t n) {
        std::vector<std::unique_ptr<RawConnection>> conns;
        for (size_t i = 0; i < n; ++i) {
            conns.push_back(std::make_unique<RawConnection>(served->port(), from));
            EXPECT_TRUE(conns.back()->connected());
            conns.back()->send(start);
            // Each one at its headers before the next comes, so the oldest are known: on a
            // busy machine a later connection could otherwise still look idle, and go first.
            EXPECT_TRUE(read_by_service(*conns.back(), served->port()));
        }
        return conns;
    };
    auto closed_count = [](std::vector<std::unique_ptr<RawConnection>>& conns, size_t from,
                           size_t to) {
        size_t n = 0;
        for (size_t i = from; i < to; ++i) {
            bool closed = false;
            conns[i]->receive(300, closed);
            n += closed ? 1 : 0;
        }
        return n;
    };
    // One peer past its bound: its oldest half-sent connections make room.
    auto peer = open_slow("127.0.0.2", 9);
    EXPECT_EQ(closed_count(peer, 0, 3), 3u);
    EXPECT_EQ(closed_count(peer, 3, 9), 0u);
    // Many peers past the total: the longest waiting go, whoever sent them.
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"})
        for (auto& c : open_slow(from, 5))
            crowd.push_back(std::move(c));
    EXPECT_LE(thread_count(), threads_before + limits.total + 32 + 2);
    EXPECT_EQ(closed_count(peer, 3, 9), 6u) << "the oldest of all went first";
    // A plain request still gets its answer.
    httplib::Client client("127.0.0.1", served->port());
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(5));
    auto r = client.Get("/ping");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Once they are gone, so are the threads that served them.
    peer.clear();
    crowd.clear();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (thread_count() > threads_before + 8 + 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(thread_count(), threads_before + 8 + 2);
}

// Memory goes back once the service is quiet, not while large requests keep coming.
TEST(IdleTrimTest, TrimsOnceQuietAndNeverWhileARequestIsRecent) {
    std::mutex m;
    std::condition_variable cv;
    int trims = 0;
    auto count = [&] {
        std::lock_guard<std::mutex> lock(m);
        ++trims;
        cv.notify_all();
    };
    {
        // Each quiet spell after a large request trims once, the second after the first
        // trim's thread has ended.
        IdleTrim soon(std::chrono::milliseconds(1), count);
        for (int want = 1; want <= 2; ++want) {
            soon.large_request_ended();
            std::unique_lock<std::mutex> lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return trims == want; }));
        }
    }
    {
        // Still within its quiet time when the service ends: no trim, and no wait for it.
        IdleTrim later(std::chrono::hours(1), count);
        later.large_request_ended();
        later.large_request_ended();
    }
    EXPECT_EQ(trims, 2);
}

}  // namespace
