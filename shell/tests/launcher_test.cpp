// The service launcher: output relay, readiness, port choice, failures and the orphan sweep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "sidecar/launcher.h"
#include "sidecar/relay.h"
#include "sidecar/service_process.h"
#include "sidecar/sweep.h"
#include "support/test_util.h"

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;
using shell::LauncherConfig;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(RelayTest, LinesAreFramedDecodedAndTrimmed) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> relayed;
    };
    const std::vector<Case> cases = {
        {{"  hello  \n"}, {"[sidecar] hello"}},
        {{"\n", "   \n", "\t\r\n"}, {}},
        {{"par", "tial li", "ne\nnext"}, {"[sidecar] partial line", "[sidecar] next"}},
        {{"crlf\r\n"}, {"[sidecar] crlf"}},
        {{"bad \xff\xfe bytes\n"}, {"[sidecar] bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"}},
        {{"cut \xE2\x82\n"}, {"[sidecar] cut \xEF\xBF\xBD"}},
        {{"\xC2\xA0 wide space \xE3\x80\x80\n"}, {"[sidecar] wide space"}},
        {{"caf\xC3\xA9 \xE2\x82\xAC\n"}, {"[sidecar] caf\xC3\xA9 \xE2\x82\xAC"}},
        {{"surrogate \xED\xA0\x80!\n"},
         {"[sidecar] surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"}},
    };
    for (const auto& c : cases) {
        shell::LineSplitter splitter;
        std::vector<std::string> out;
        auto sink = [&](std::string_view raw) {
            if (auto line = shell::relay_line(raw)) out.push_back(*line);
        };
        for (const auto& chunk : c.chunks)
            splitter.feed(chunk, sink);
        splitter.finish(sink);
        EXPECT_EQ(out, c.relayed) << ::testing::PrintToString(c.chunks);
    }
}

// Collects what the launcher writes and emits.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> err, out;
    std::vector<std::pair<std::string, Json>> events;

    shell::LauncherSink sink() {
        return {[this](std::string_view l) { add(err, l); },
                [this](std::string_view l) { add(out, l); },
                [this](const std::string& e, const Json& p) {
                    std::lock_guard lock(mutex);
                    events.emplace_back(e, p);
                }};
    }
    void add(std::vector<std::string>& to, std::string_view line) {
        std::lock_guard lock(mutex);
        to.emplace_back(line);
    }
    bool has_err(const std::string& line) {
        std::lock_guard lock(mutex);
        return std::find(err.begin(), err.end(), line) != err.end();
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex);
        return err;
    }
};

class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override { make_install_dir(install_.path(), fs::path(KESTROVA_FAKE_SIDECAR)); }
    void TearDown() override {
        for (pid_t pid : processes_running(install_.path() / "kestrova-sidecar"))
            end_process(pid);
        // The relay thread writes into the recorder until it has seen the end.
        if (child_.get())
            wait_until([&] { return rec_.has_err("[sidecar] process terminated"); }, 10s);
    }
    LauncherConfig config(int attempts = 40) {
        LauncherConfig c;
        c.service_dir = install_.path();
        c.sweep_executables = {install_.path() / "kestrova-sidecar"};
        c.record_file = record_;
        c.preferred_port = preferred_;
        c.health_attempts = attempts;
        c.health_interval = 50ms;
        c.settle = 10ms;
        return c;
    }
    void launch(const LauncherConfig& c) {
        shell::launch_analysis_service(c, port_, child_, rec_.sink());
    }

    TempDir install_, profile_;
    fs::path record_ = shell::service_record_path(profile_.path());
    uint16_t preferred_ = 0;  // any free port, so tests never depend on 8000
    shell::PortState port_;
    shell::SidecarChild child_;
    Recorder rec_;
};

TEST_F(LauncherTest, ReadyServiceIsAnnouncedAndItsOutputRelayed) {
    TempDir scratch;
    setenv("FAKE_STDERR", "  hello  \\n\\n   \\n\\xff oops\\n", 1);
    setenv("FAKE_STDOUT_BYTES", "1048576", 1);  // far beyond a pipe's buffer
    setenv("FAKE_LOG", (scratch / "log").c_str(), 1);
    launch(config());
    unsetenv("FAKE_STDERR");
    unsetenv("FAKE_STDOUT_BYTES");
    unsetenv("FAKE_LOG");

    ASSERT_EQ(rec_.events.size(), 1u);
    EXPECT_EQ(rec_.events[0].first, "sidecar-ready");
    ASSERT_TRUE(port_.get());
    EXPECT_EQ(rec_.events[0].second, *port_.get());
    ASSERT_EQ(rec_.out.size(), 1u) << "the service's own output is never shown";
    EXPECT_THAT(rec_.out[0], StartsWith("Analysis service started on port "));
    EXPECT_TRUE(rec_.out[0].ends_with(std::to_string(*port_.get())));
    EXPECT_THAT(read_text(scratch / "log"), HasSubstr("wrote 1048576"));

    ASSERT_TRUE(wait_until([&] { return rec_.has_err("[sidecar] \xEF\xBF\xBD oops"); }, 5s));
    auto err = rec_.errors();
    EXPECT_EQ(err[0], "[sidecar] {\"port\": " + std::to_string(*port_.get()) +
                          ", \"sidecar_version\": \"fake\"}");
    EXPECT_EQ(err[1], "[sidecar] hello");
    EXPECT_EQ(err[2], "[sidecar] \xEF\xBF\xBD oops");
    EXPECT_EQ(err.size(), 3u);
    // The service is left running and started with exactly "--port N".
    ASSERT_TRUE(child_.get());
    EXPECT_TRUE(process_alive(*child_.get()));
    std::string cmdline = read_text("/proc/" + std::to_string(*child_.get()) + "/cmdline");
    EXPECT_EQ(cmdline, (install_.path() / "kestrova-sidecar").string() + '\0' + "--port" + '\0' +
                           std::to_string(*port_.get()) + '\0');
}

TEST_F(LauncherTest, ReadinessNeedsAHealthyReplyFromTheService) {
    struct Case {
        const char* status;
        const char* body;
        bool ready;
    };
    const std::vector<Case> cases = {
        {"200", "{\"status\": \"ok\", \"version\": \"x\"}", true},
        {"204", "", false},
        {"503", "{\"status\": \"ok\"}", false},
        {"200", "{\"status\": \"starting\"}", false},
        {"200", "<html>ok</html>", false},
        {"200", "[\"ok\"]", false},
    };
    for (const auto& c : cases) {
        setenv("FAKE_HEALTH_STATUS", c.status, 1);
        setenv("FAKE_HEALTH_BODY", c.body, 1);
        Recorder rec;
        shell::PortState port;
        shell::SidecarChild child;
        // A refused reply ends after a few polls; a healthy one may take a loaded machine a
        // while to start, and polling ends as soon as it answers.
        shell::launch_analysis_service(config(c.ready ? 200 : 6), port, child, rec.sink());
        ASSERT_EQ(rec.events.size(), 1u);
        EXPECT_EQ(rec.events[0].first, c.ready ? "sidecar-ready" : "sidecar-error")
            << c.status << " " << c.body;
        EXPECT_EQ(port.get().has_value(), c.ready);
        if (!c.ready) {
            EXPECT_EQ(rec.events[0].second, "Analysis service did not become ready in time");
            EXPECT_THAT(
                rec.errors(),
                Contains("Analysis service failed to start: Analysis service did not become "
                         "ready in time"));
        }
        if (child.get()) {
            end_process(*child.get());
            wait_until([&] { return rec.has_err("[sidecar] process terminated"); }, 10s);
        }
    }
    unsetenv("FAKE_HEALTH_STATUS");
    unsetenv("FAKE_HEALTH_BODY");
}

TEST_F(LauncherTest, EarlyExitIsRelayedAtOnceAndFailsAfterTheAttempts) {
    setenv("FAKE_EXIT_MS", "50", 1);
    auto start = std::chrono::steady_clock::now();
    // Enough attempts for the first start to have exited even when starting a process takes a
    // second or more on a busy machine; the start after it uses every one.
    launch(config(200));
    unsetenv("FAKE_EXIT_MS");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200 * 50ms) << "every attempt is used up";
    EXPECT_TRUE(rec_.has_err("[sidecar] process terminated"));
    auto err = rec_.errors();
    auto terminated = std::find(err.begin(), err.end(), "[sidecar] process terminated");
    auto failed = std::find(
        err.begin(), err.end(),
        "Analysis service failed to start: Analysis service did not become ready in time");
    EXPECT_LT(terminated, failed);
    ASSERT_EQ(rec_.events.size(), 1u);
    EXPECT_EQ(rec_.events[0].first, "sidecar-error");
}

TEST_F(LauncherTest, MissingServiceFailsWithoutWaiting) {
    fs::remove(install_.path() / "kestrova-sidecar");
    launch(config());
    ASSERT_EQ(rec_.events.size(), 1u);
    EXPECT_EQ(rec_.events[0].first, "sidecar-error");
    const std::string message = rec_.events[0].second.get<std::string>();
    EXPECT_THAT(message, StartsWith("Sidecar not found: "));
    EXPECT_THAT(rec_.errors(), Contains("Analysis service failed to start: " + message));
    EXPECT_FALSE(port_.get());
    EXPECT_FALSE(child_.get());
}

TEST(PortChoiceTest, PreferredPortWhenFreeElseOneTheSystemAssigns) {
    int held = listen_on(0);
    ASSERT_GE(held, 0);
    const uint16_t taken = port_of(held);
    auto other = shell::choose_service_port(taken);
    ASSERT_TRUE(std::holds_alternative<uint16_t>(other));
    EXPECT_NE(std::get<uint16_t>(other), taken);
    EXPECT_GT(std::get<uint16_t>(other), 0);
    close(held);

    // Freed again, it is taken as offered (and the probe leaves it free for the service).
    auto same = shell::choose_service_port(taken);
    ASSERT_TRUE(std::holds_alternative<uint16_t>(same));
    EXPECT_EQ(std::get<uint16_t>(same), taken);
    int again = listen_on(taken);
    EXPECT_GE(again, 0);
    close(again);
}

// A program on the port that takes the connection and never answers is not our service, and
// one check of it ends within its limit: the launch goes on to its next attempt, and to its own
// error after the last, instead of waiting for ever.
TEST(HealthCheckTest, APeerThatNeverAnswersIsNotHealthyAndIsNotWaitedForEver) {
    int held = listen_on(0);  // the kernel takes connections; nobody reads or answers them
    ASSERT_GE(held, 0);
    const uint16_t port = port_of(held);
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> got = answer->get_future();
    std::thread([answer, port] {
        answer->set_value(shell::service_is_healthy(port, "secret"));
    }).detach();
    const bool ended = got.wait_for(30s) == std::future_status::ready;
    close(held);  // a check still waiting ends now, so the test never hangs
    ASSERT_TRUE(ended) << "the health check still waits for the silent peer";
    EXPECT_FALSE(got.get());
}

// The sweep ends only the service this profile recorded, while it is still that process and its
// window is gone; nothing else, however it is named or whatever binary it runs.
class SweepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        make_install_dir(ours_.path(), fs::path(KESTROVA_FAKE_SIDECAR));
        make_install_dir(other_.path(), fs::path(KESTROVA_FAKE_SIDECAR));
    }
    std::unique_ptr<Child> start_service(const TempDir& dir, bool ignore_term = false) {
        const std::string port = std::to_string(free_port());
        auto child = std::make_unique<Child>(
            std::vector<std::string>{(dir / "kestrova-sidecar").string(), "--port", port},
            std::map<std::string, std::string>{{"FAKE_IGNORE_TERM", ignore_term ? "1" : "0"}},
            "/dev/null", "/dev/null");
        // Recorded once it runs and has set up its signals, as a real leftover has.
        wait_until([&] { return shell::service_is_healthy(std::stoi(port)); }, 10s);
        return child;
    }
    // A window that has closed: this process's id with a start time it never had.
    static shell::ProcessIdentity closed_window() { return {getpid(), "1"}; }
    static shell::ProcessIdentity open_window() { return *shell::identify_process(getpid()); }
    void record(pid_t service, shell::ProcessIdentity window, const TempDir& dir) {
        auto identity = shell::identify_process(service);
        ASSERT_TRUE(identity);
        ASSERT_TRUE(shell::write_service_record(
            record_, {*identity, window, (dir / "kestrova-sidecar").string()}));
    }
    std::vector<std::string> sweep() {
        std::vector<std::string> lines;
        shell::sweep_and_log(record_, {ours_ / "kestrova-sidecar"}, 500ms,
                             [&](std::string_view l) { lines.emplace_back(l); });
        return lines;
    }
    const std::vector<std::string> kSwept{
        "[sidecar-sweep] killed orphan sidecar(s) from a previous run"};

    TempDir ours_, other_, profile_;
    const fs::path record_ = shell::service_record_path(profile_.path());
};

TEST_F(SweepTest, EndsTheRecordedServiceOfAClosedWindowAndNothingElse) {
    auto leftover = start_service(ours_);
    // Another profile's service of the same installation, another installation's, and a
    // program that merely names ours on its command line.
    auto other_profile = start_service(ours_);
    auto other_build = start_service(other_);
    write_text(ours_ / "kestrova-sidecar.log", "");
    Child namesake({"tail", "-f", (ours_ / "kestrova-sidecar.log").string()});
    record(leftover->pid(), closed_window(), ours_);

    EXPECT_EQ(sweep(), kSwept);
    EXPECT_FALSE(process_alive(leftover->pid()));
    EXPECT_TRUE(process_alive(other_profile->pid()));
    EXPECT_TRUE(process_alive(other_build->pid()));
    EXPECT_TRUE(process_alive(namesake.pid()));
    EXPECT_FALSE(fs::exists(record_)) << "the record of an ended service is removed";
    EXPECT_TRUE(sweep().empty()) << "nothing left to end writes nothing";
}

TEST_F(SweepTest, LeavesEveryRecordThatDoesNotNameALeftoverOfOurs) {
    auto service = start_service(ours_);
    auto other_build = start_service(other_);
    Child program({"sleep", "600"});
    struct Case {
        const char* name;
        std::function<void()> write;
        bool record_kept;
    };
    const std::vector<Case> cases = {
        {"its window is still open", [&] { record(service->pid(), open_window(), ours_); }, true},
        {"another installation's binary",
         [&] { record(other_build->pid(), closed_window(), other_); }, true},
        {"another program", [&] { record(program.pid(), closed_window(), ours_); }, true},
        {"the pid now belongs to a later process",
         [&] {
             shell::write_service_record(
                 record_,
                 {{service->pid(), "1"}, closed_window(), (ours_ / "kestrova-sidecar").string()});
         },
         false},
        {"a record that does not read", [&] { write_text(record_, "{\"service\": 12"); }, true},
    };
    for (const auto& c : cases) {
        c.write();
        EXPECT_TRUE(sweep().empty()) << c.name;
        EXPECT_EQ(fs::exists(record_), c.record_kept) << c.name;
        EXPECT_TRUE(process_alive(service->pid())) << c.name;
        EXPECT_TRUE(process_alive(other_build->pid())) << c.name;
        EXPECT_TRUE(process_alive(program.pid())) << c.name;
        fs::remove(record_);
    }
}

TEST_F(SweepTest, KillsALeftoverThatIgnoresTermAndOneWhoseBinaryWasReplaced) {
    auto stubborn = start_service(ours_, true);
    record(stubborn->pid(), closed_window(), ours_);
    EXPECT_EQ(sweep(), kSwept);
    EXPECT_FALSE(process_alive(stubborn->pid())) << "a service ignoring TERM is killed";

    auto leftover = start_service(ours_);
    record(leftover->pid(), closed_window(), ours_);
    // A rebuild or an update replaces the file under the running process.
    fs::remove(ours_ / "kestrova-sidecar");
    fs::copy_file(KESTROVA_FAKE_SIDECAR, ours_ / "kestrova-sidecar");
    EXPECT_EQ(sweep(), kSwept);
    EXPECT_FALSE(process_alive(leftover->pid()));
}

TEST_F(LauncherTest, TheStartedServiceIsRecordedWithItsWindow) {
    LauncherConfig c = config();
    launch(c);
    ASSERT_TRUE(child_.get());
    auto r = shell::read_service_record(c.record_file);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->service, *shell::identify_process(*child_.get()));
    EXPECT_EQ(r->shell, *shell::identify_process(getpid()));
    EXPECT_EQ(r->executable, (install_.path() / "kestrova-sidecar").string());
    // The window is still open: a sweep of the same profile leaves its service running.
    shell::sweep_orphan_services(c.record_file, {install_.path() / "kestrova-sidecar"}, 500ms);
    EXPECT_TRUE(child_.running());
    EXPECT_TRUE(child_.stop(500ms));
    EXPECT_FALSE(child_.running());
}

}  // namespace
}  // namespace kestrova::test
