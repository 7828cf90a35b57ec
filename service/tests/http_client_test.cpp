// The redirect policy every outgoing request shares, seen from a loopback peer whose redirect
// points at plain http (the only scheme a loopback test can serve).
#include "core/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>

#include "support/loopback_server.h"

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

}  // namespace
}  // namespace kestrova
