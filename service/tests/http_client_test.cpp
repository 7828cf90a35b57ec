// The redirect policy every outgoing request shares, seen from a loopback peer whose redirect
// points at plain http (the only scheme a loopback test can serve), and the streamed GET the
// downloads use.
#include "core/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"
#include "support/sidecar_process.h"

namespace kestrova {
namespace {

class RedirectPolicy : public ::testing::Test {
  protected:
    std::atomic<int> target_hits_{0};
    kestrova::testing::LoopbackServer server_{[this](httplib::Server& s) {
        const auto moved = [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/target");
        };
        s.Get("/moved", moved);
        s.Post("/moved", moved);
        const auto target = [this](const httplib::Request&, httplib::Response& res) {
            ++target_hits_;
            res.set_content("reached", "text/plain");
        };
        s.Get("/target", target);
        s.Post("/target", target);
    }};

    HttpClientReply send(const std::string& method) {
        HttpClientRequest req;
        req.method = method;
        req.url = server_.url("/moved");
        req.body = "{}";
        return http_request(req);
    }
};

TEST_F(RedirectPolicy, GetRefusesARedirectToPlainHttp) {
    const HttpClientReply reply = send("GET");
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(reply.connect_failed);
    EXPECT_EQ(target_hits_.load(), 0);
}

TEST_F(RedirectPolicy, PostNeverFollowsAndAnswersTheRedirect) {
    const HttpClientReply reply = send("POST");
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(target_hits_.load(), 0);
}

// The streamed GET: what the peer sent arrives in pieces with its announced length, a range is
// asked for, a callback ends it, and each way of failing is told apart.
class Stream : public ::testing::Test {
  protected:
    // The slow reply waits until the test lets it go: the client's time-out comes first on any
    // machine.
    std::atomic<bool> release_{false};
    std::string range_;  // the Range header the peer was sent
    kestrova::testing::LoopbackServer server_{[this](httplib::Server& s) {
        // cpp-httplib answers a Range itself (206 and the bytes asked for).
        s.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.has_header("Range")) range_ = req.get_header_value("Range");
            res.set_content(std::string(100000, 'x'), "application/octet-stream");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/file");
        });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            while (!release_)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
    }};
    ~Stream() override { release_ = true; }  // before the server waits for its handlers

    struct Got {
        HttpStreamReply reply;
        std::string body;
        std::vector<int64_t> announced;
        std::vector<std::string> status_lines;
    };

    static Got get(HttpStreamRequest r, size_t stop_after = 0) {
        Got g;
        r.on_header = [&g](std::string_view line) {
            if (line.starts_with("HTTP/")) g.status_lines.emplace_back(line);
            return true;
        };
        r.on_body = [&g, stop_after](std::string_view data, int64_t announced) {
            g.body.append(data);
            g.announced.push_back(announced);
            return stop_after == 0 || g.body.size() < stop_after;
        };
        g.reply = http_stream(r);
        return g;
    }
};

TEST_F(Stream, PiecesRangesStopsAndFailures) {
    HttpStreamRequest whole;
    whole.url = server_.url("/file");
    whole.direct = true;
    const Got all = get(whole);
    ASSERT_TRUE(all.reply.completed) << all.reply.error;
    EXPECT_EQ(all.reply.status, 200);
    EXPECT_EQ(all.body, std::string(100000, 'x'));
    EXPECT_EQ(all.reply.announced, 100000);
    for (int64_t a : all.announced)
        EXPECT_EQ(a, 100000);

    HttpStreamRequest ranged = whole;
    ranged.range = "99990-";
    const Got tail = get(ranged);
    EXPECT_EQ(range_, "bytes=99990-");
    EXPECT_EQ(tail.reply.status, 206);
    EXPECT_EQ(tail.body, std::string(10, 'x'));

    const Got stopped = get(whole, 1);
    EXPECT_FALSE(stopped.reply.completed);
    EXPECT_TRUE(stopped.reply.stopped);
    EXPECT_FALSE(stopped.reply.connect_failed);
    EXPECT_EQ(stopped.reply.status, 200);

    // Not followed, a redirect is the reply; followed, only to https (never this plain peer).
    HttpStreamRequest moved = whole;
    moved.url = server_.url("/moved");
    moved.follow_redirects = false;
    const Got answered = get(moved);
    EXPECT_TRUE(answered.reply.completed);
    EXPECT_EQ(answered.reply.status, 302);
    moved.follow_redirects = true;
    const Got refused = get(moved);
    EXPECT_FALSE(refused.reply.completed);
    EXPECT_FALSE(refused.reply.connect_failed);
    EXPECT_EQ(refused.status_lines.size(), 1u);

    HttpStreamRequest slow = whole;
    slow.url = server_.url("/slow");
    slow.timeout_ms = 200;
    const Got late = get(slow);
    release_ = true;
    EXPECT_FALSE(late.reply.completed);
    EXPECT_TRUE(late.reply.timed_out);
    EXPECT_TRUE(late.body.empty());

    HttpStreamRequest closed = whole;
    closed.url = "http://127.0.0.1:" + std::to_string(kestrova::testing::free_port()) + "/file";
    const Got nobody = get(closed);
    EXPECT_FALSE(nobody.reply.completed);
    EXPECT_TRUE(nobody.reply.connect_failed);
}

}  // namespace
}  // namespace kestrova
