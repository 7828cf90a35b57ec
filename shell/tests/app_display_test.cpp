// The `kestrova` executable as a user starts it, on a virtual display: the service beside it is
// started, relayed and recorded in the profile, ends with its window, and a leftover of this
// profile's earlier start is swept while other profiles' services are left alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <regex>

#include "core/paths.h"
#include "platform/json.h"
#include "support/test_util.h"

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override { make_install_dir(install_.path(), service_binary()); }
    void TearDown() override {
        shell_.reset();
        for (pid_t pid : processes_running(service()))
            end_process(pid);
    }
    fs::path service() const { return install_.path() / "kestrova-sidecar"; }
    void start_shell() {
        shell_ = std::make_unique<Child>(
            std::vector<std::string>{(install_.path() / "kestrova").string()},
            std::map<std::string, std::string>{{"HOME", home_.path().string()}}, logs_ / "out.log",
            logs_ / "err.log");
    }
    std::string err() const { return read_text(logs_ / "err.log"); }
    std::string out() const { return read_text(logs_ / "out.log"); }
    // The port of the ready line on standard output, once it is there.
    std::optional<int> ready_port(std::chrono::milliseconds limit = 60s) const {
        static const std::regex ready("Analysis service started on port ([0-9]+)\n");
        std::smatch m;
        std::string text;
        if (!wait_until(
                [&] {
                    text = out();
                    return std::regex_search(text, m, ready);
                },
                limit)) {
            return std::nullopt;
        }
        return std::stoi(m[1]);
    }
    // A service this shell started wants the launch secret of its environment (which a
    // process of the same user may read, as this test does); one started by the test, none.
    static std::optional<std::string> health(int port, const std::string& secret = {}) {
        httplib::Client client("127.0.0.1", port);
        httplib::Headers headers;
        if (!secret.empty()) headers.emplace("X-Kestrova-Secret", secret);
        auto res = client.Get("/health", headers);
        if (!res || res->status != 200) return std::nullopt;
        return res->body;
    }

    static std::string secret_of(pid_t pid) {
        const std::string environ = read_text("/proc/" + std::to_string(pid) + "/environ");
        static const std::regex entry("(?:^|\\0)KESTROVA_SIDECAR_SECRET=([0-9a-f]{64})\\0");
        std::smatch m;
        return std::regex_search(environ, m, entry) ? m[1].str() : std::string();
    }
    TempDir home_, install_, logs_;
    std::unique_ptr<Child> shell_;
};

TEST_F(AppTest, StartsTheServiceBesideItAndRelaysItsStartLine) {
    start_shell();
    auto port = ready_port();
    ASSERT_TRUE(port) << out() << err();
    // The service's start line reaches the shell's standard error through the relay.
    EXPECT_THAT(err(), HasSubstr("[sidecar] {\"port\": " + std::to_string(*port) +
                                 ", \"sidecar_version\""));
    auto services = processes_running(service());
    ASSERT_EQ(services.size(), 1u);
    // The secret reaches the service through its environment, never its command line.
    const std::string environ = read_text("/proc/" + std::to_string(services[0]) + "/environ");
    static const std::regex secret_entry("(?:^|\\0)KESTROVA_SIDECAR_SECRET=([0-9a-f]{64})\\0");
    std::smatch secret;
    ASSERT_TRUE(std::regex_search(environ, secret, secret_entry));
    // Under test the service's outside endpoints are closed loopback ports: it never reaches
    // the network, and a refused connection answers at once.
    for (const char* name :
         {"KESTROVA_COMMUNITY_API", "KESTROVA_FETCH_PROFILES_API", "KESTROVA_PROFILE_API",
          "KESTROVA_RULES_API", "KESTROVA_SUPPORT_API", "KESTROVA_UPDATE_META_API",
          "KESTROVA_MODEL_MIRROR_URL", "KESTROVA_MODEL_HUB_URL"}) {
        const std::string entry = std::string(1, '\0') + name + "=http://127.0.0.1:";
        EXPECT_NE(('\0' + environ).find(entry), std::string::npos)
            << name << " is not a loopback address (ctest sets it)";
    }
    if (real_service_available()) {
        EXPECT_FALSE(health(*port)) << "a request without the secret is refused";
    }
    auto body = health(*port, secret[1]);
    ASSERT_TRUE(body);
    EXPECT_EQ(Json::parse(*body)["status"], "ok");

    EXPECT_EQ(read_text("/proc/" + std::to_string(services[0]) + "/cmdline"),
              service().string() + '\0' + "--port" + '\0' + std::to_string(*port) + '\0');
    EXPECT_TRUE(fs::is_directory(home_ / ".kestrova/webview"))
        << "web-site data lives under the data root";

    // The profile records which process serves the window.
    const Json record = Json::parse(read_text(home_ / ".kestrova/service-process.json"));
    EXPECT_EQ(record["service"]["pid"], services[0]);
    EXPECT_EQ(record["shell"]["pid"], shell_->pid());

    // Closing the application (here by TERM, as a logout does) ends its service with it.
    ASSERT_TRUE(shell_->stop()) << "the shell did not end on TERM";
    EXPECT_FALSE(process_alive(services[0]));
    EXPECT_FALSE(fs::exists(home_ / ".kestrova/service-process.json"));
}

// Two profiles of one login (two HOME folders): each window keeps its own service, the second
// start leaves the first one's alone, and closing one window ends only its own service.
TEST_F(AppTest, TwoProfilesEachKeepTheirOwnServiceAndClosingAWindowEndsOnlyItsOwn) {
    start_shell();
    const auto first_port = ready_port();
    ASSERT_TRUE(first_port) << out() << err();
    const auto first = processes_running(service());
    ASSERT_EQ(first.size(), 1u);
    const std::string first_secret = secret_of(first[0]);

    TempDir second_home;
    Child second({(install_.path() / "kestrova").string()}, {{"HOME", second_home.path().string()}},
                 logs_ / "second-out.log", logs_ / "second-err.log");
    ASSERT_TRUE(wait_until(
        [&] {
            return read_text(logs_ / "second-out.log").find("Analysis service started on port") !=
                   std::string::npos;
        },
        60s))
        << read_text(logs_ / "second-err.log");
    EXPECT_EQ(read_text(logs_ / "second-err.log").find("[sidecar-sweep]"), std::string::npos);

    auto both = processes_running(service());
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(process_alive(first[0])) << "the second profile's start ended the first's service";
    EXPECT_TRUE(health(*first_port, first_secret));
    const pid_t second_service = both[0] == first[0] ? both[1] : both[0];

    // Closing the first window ends its service; the second window's goes on.
    ASSERT_TRUE(shell_->stop()) << "the first shell did not end on TERM";
    EXPECT_FALSE(process_alive(first[0]));
    EXPECT_TRUE(process_alive(second_service));
    ASSERT_TRUE(second.stop()) << "the second shell did not end on TERM";
    EXPECT_FALSE(process_alive(second_service));
}

// A shell that dies without closing its window (a crash, a kill) leaves no service behind: the
// service sees its parent gone and ends itself within seconds.
TEST_F(AppTest, AServiceWhoseShellDiedEndsItself) {
    if (!real_service_available()) GTEST_SKIP() << "the service is not built";
    start_shell();
    ASSERT_TRUE(ready_port()) << out() << err();
    const auto services = processes_running(service());
    ASSERT_EQ(services.size(), 1u);
    ASSERT_EQ(::kill(shell_->pid(), SIGKILL), 0);
    ASSERT_TRUE(shell_->wait(10s));
    EXPECT_TRUE(wait_until([&] { return !process_alive(services[0]); }, 10s))
        << "the service outlived its shell";
}

// A second start of the application would sweep the first window's service away and leave
// that window answered 401 for everything: it brings the first window forward and exits, and
// the first window's service goes on as it was.
TEST_F(AppTest, ASecondStartBringsTheFirstWindowForwardAndLeavesItWorking) {
    start_shell();
    const auto port = ready_port();
    ASSERT_TRUE(port) << out() << err();
    const auto services = processes_running(service());
    ASSERT_EQ(services.size(), 1u);

    Child second({(install_.path() / "kestrova").string()}, {{"HOME", home_.path().string()}},
                 logs_ / "second-out.log", logs_ / "second-err.log");
    const auto status = second.wait(60s);
    ASSERT_TRUE(status) << "the second start did not exit";
    EXPECT_EQ(*status, 0);
    EXPECT_THAT(read_text(logs_ / "second-err.log"),
                HasSubstr("kestrova: already running; its window was brought to the front"));
    EXPECT_TRUE(wait_until(
        [&] {
            return err().find("[shell] another start asked for the window") != std::string::npos;
        },
        30s))
        << err();

    // The first window's service is the same process, on the same port, with the same secret.
    EXPECT_EQ(processes_running(service()), services);
    const std::string environ = read_text("/proc/" + std::to_string(services[0]) + "/environ");
    static const std::regex secret_entry("(?:^|\\0)KESTROVA_SIDECAR_SECRET=([0-9a-f]{64})\\0");
    std::smatch secret;
    ASSERT_TRUE(std::regex_search(environ, secret, secret_entry));
    EXPECT_TRUE(health(*port, secret[1]));
    EXPECT_TRUE(shell_->running());

    // Once the first window is closed the application starts again as usual.
    shell_.reset();
    Child third({(install_.path() / "kestrova").string()}, {{"HOME", home_.path().string()}},
                logs_ / "third-out.log", logs_ / "third-err.log");
    EXPECT_TRUE(wait_until(
        [&] {
            return read_text(logs_ / "third-out.log").find("Analysis service started on port") !=
                   std::string::npos;
        },
        60s))
        << read_text(logs_ / "third-err.log");
}

// A leftover of this profile (the recorded service, its window gone) is ended at start; a service
// of another profile or another installation, and a program that merely names ours, are not.
TEST_F(AppTest, TheRecordedLeftoverIsSweptAndNothingElse) {
    const std::string port = std::to_string(free_port());
    Child leftover({service().string(), "--port", port}, {{"HOME", home_.path().string()}},
                   "/dev/null", "/dev/null");
    TempDir other_home;
    const int other_profile_port = free_port();
    Child other_profile({service().string(), "--port", std::to_string(other_profile_port)},
                        {{"HOME", other_home.path().string()}}, "/dev/null", "/dev/null");
    TempDir elsewhere;
    make_install_dir(elsewhere.path(), service_binary());
    const int other_port = free_port();
    Child other_build(
        {(elsewhere / "kestrova-sidecar").string(), "--port", std::to_string(other_port)},
        {{"HOME", home_.path().string()}}, "/dev/null", "/dev/null");
    write_text(install_ / "kestrova-sidecar.log", "");
    Child namesake({"tail", "-f", (install_ / "kestrova-sidecar.log").string()});
    ASSERT_TRUE(wait_until([&] { return health(std::stoi(port)).has_value(); }, 60s));
    ASSERT_TRUE(wait_until([&] { return health(other_port).has_value(); }, 60s));
    ASSERT_TRUE(wait_until([&] { return health(other_profile_port).has_value(); }, 60s));
    // As an earlier start of this profile whose window is gone would have left it.
    const Json window_gone = {{"pid", ::getpid()}, {"start_time", "1"}};
    write_text(home_ / ".kestrova/service-process.json",
               Json{{"service",
                     {{"pid", leftover.pid()},
                      {"start_time", *process_start_time(std::to_string(leftover.pid()))}}},
                    {"shell", window_gone},
                    {"executable", service().string()}}
                   .dump());

    start_shell();
    ASSERT_TRUE(ready_port()) << err();
    EXPECT_THAT(err(), HasSubstr("[sidecar-sweep] killed orphan sidecar(s) from a previous run\n"));
    EXPECT_FALSE(process_alive(leftover.pid()));
    EXPECT_TRUE(health(other_profile_port));
    EXPECT_TRUE(health(other_port));
    EXPECT_TRUE(process_alive(namesake.pid()));
    EXPECT_EQ(processes_running(service()).size(), 2u) << "this window's and the other profile's";
}

TEST_F(AppTest, MissingServiceIsReportedOnStandardError) {
    fs::remove(service());
    start_shell();
    ASSERT_TRUE(
        wait_until([&] { return err().find("Sidecar not found: ") != std::string::npos; }, 30s));
    EXPECT_THAT(err(), HasSubstr("Analysis service failed to start: Sidecar not found: " +
                                 service().string()));
    EXPECT_TRUE(shell_->running()) << "the window stays open";
}

}  // namespace
}  // namespace kestrova::test
