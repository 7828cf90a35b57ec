#pragma once
// How a test talks to the service: over loopback HTTP to a running sidecar, or straight into an
// in-process App with the headers a local client would send. Paths go out as written (a test
// that wants a percent-encoded id writes it so); JSON bodies go with their content type.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "core/json.h"
#include "support/sidecar_process.h"

namespace kestrova {
class App;
}

namespace kestrova::testing {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// Where the library's std::source_location needs a compiler builtin the reader lacks (clang 14
// reading libstdc++ 12, as clang-tidy does): failures are then reported without the line.
struct SourceLocation {
    static constexpr SourceLocation current() noexcept { return {}; }
    constexpr const char* file_name() const noexcept { return "unknown"; }
    constexpr unsigned line() const noexcept { return 0; }
};
#endif

// One reply as it came, whatever its status.
// Its members' moves are noexcept: clang-tidy 14 blames a throw it finds in the JSON member's
// value construction on the implicit special members.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Reply {
    std::string request;                             // "POST /parse", for failure messages
    int status = 0;                                  // 0: no reply came
    httplib::Error error = httplib::Error::Success;  // why no reply came
    std::string text;                                // the body as sent, or "no reply: <why>"
    Json body;                                       // the body as JSON; null when it is not JSON
    bool is_json = false;
    httplib::Headers headers;

    explicit operator bool() const { return status != 0; }  // a reply came
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
    // The body, after checking that the reply came with `status` and a JSON body; otherwise
    // the test fails at the caller's line with the request and the reply's text.
    Json expect(int status, SourceLocation where = SourceLocation::current()) const;
};

using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

class ServiceClient {
  public:
    // Over loopback HTTP, with the service's launch secret when it has one. A scanned
    // statement can take minutes to parse on a machine busy with other builds.
    explicit ServiceClient(const SidecarProcess& sidecar,
                           std::chrono::seconds read_timeout = std::chrono::seconds(120));
    // In-process: each request is answered by app.handle, as the server would answer it.
    explicit ServiceClient(App& app);

    Reply get(const std::string& path, const RequestHeaders& headers = {});
    Reply del(const std::string& path, const RequestHeaders& headers = {});
    Reply post(const std::string& path, const Json& body);
    Reply patch(const std::string& path, const Json& body);
    // Text goes out through post_text: here it would be sent as a JSON string.
    Reply post(const std::string& path, const char* text) = delete;
    Reply post(const std::string& path, const std::string& text) = delete;
    // A body exactly as written (broken JSON, a wrong or no content type).
    Reply post_text(const std::string& path, const std::string& text,
                    const std::string& content_type = "application/json");
    // A multipart form, as the interface uploads a file.
    Reply upload(const std::string& path, const httplib::MultipartFormDataItems& items);
    // Any method; `content_type` names the body's type (none when empty).
    Reply send(const std::string& method, const std::string& path, const std::string& body = "",
               const std::string& content_type = "", const RequestHeaders& headers = {},
               const httplib::MultipartFormDataItems& items = {});

  private:
    Reply over_http(const std::string& method, const std::string& path, const std::string& body,
                    const std::string& content_type, const RequestHeaders& headers,
                    const httplib::MultipartFormDataItems& items);
    Reply in_process(const std::string& method, const std::string& path, const std::string& body,
                     const std::string& content_type, const RequestHeaders& headers,
                     const httplib::MultipartFormDataItems& items);

    std::optional<httplib::Client> http_;
    App* app_ = nullptr;
};

// A test suite that shares one service: started before its first test, ended after its last.
// `Suite` is the deriving fixture, so that each suite has a service of its own. A suite that
// needs its own options or neighbours (a mock backend, a folder) defines its own
// SetUpTestSuite and TearDownTestSuite around start() and stop().
template <class Suite>
class SidecarSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { start(); }
    static void TearDownTestSuite() { stop(); }

    static void start(SidecarOptions options = {}) {
        sidecar_ = std::make_unique<SidecarProcess>(std::move(options));
    }
    static void stop() { sidecar_.reset(); }
    static SidecarProcess& sidecar() { return *sidecar_; }
    static ServiceClient service() { return ServiceClient(*sidecar_); }
    static void expect_healthy() {
        EXPECT_EQ(service().get("/health").expect(200)["status"], "ok");
    }

  private:
    static inline std::unique_ptr<SidecarProcess> sidecar_;
};

}  // namespace kestrova::testing
