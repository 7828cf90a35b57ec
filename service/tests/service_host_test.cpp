/*
 * Tests the service at two levels: the command line and start line by direct calls, and the rest
 * against a real sidecar process reached over loopback. Most process tests start their own
 * SidecarProcess, which takes a port, environment and arguments from SidecarOptions, and then talk
 * to it through a ServiceClient. Where the client would hide or add something, such as the launch
 * secret or an unsent body, a bare httplib client or a raw socket is used instead. The test of a
 * lost parent builds its own process tree with fork and a shell.
 */
#include "core/service_host.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/json.h"
#include "support/service_client.h"

using namespace kestrova;
using kestrova::testing::Reply;
using kestrova::testing::ServiceClient;
using kestrova::testing::SidecarOptions;
using kestrova::testing::SidecarProcess;

namespace {

// Gives the whole text when there is no newline, because substr then takes everything up to npos.
std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(CommandLineTest, PortOption) {
    struct Case {
        std::vector<const char*> args;
        int port;  // 0: refused
        int exit_code;
    };
    // No option and port 0 both mean 8000, so 0 doesn't ask for a port chosen by the system.
    // Refused input gives no port at all, which value_or(0) below turns into the 0 of these rows.
    const std::vector<Case> cases = {
        {{}, 8000, 0},
        {{"--port", "0"}, 8000, 0},
        {{"--port", "8123"}, 8123, 0},
        {{"--port=8124"}, 8124, 0},
        {{"--port", "65535"}, 65535, 0},
        {{"--port", "abc"}, 0, 2},
        {{"--port", "70000"}, 0, 2},
        {{"--port", "-1"}, 0, 2},
        {{"--port", "12.5"}, 0, 2},
        {{"--port"}, 0, 2},
        {{"--bogus"}, 0, 2},
        {{"extra"}, 0, 2},
    };
    for (const auto& c : cases) {
        // argv[0] is the program's name, as in main. The array has no closing null, so the parser
        // has to go by the count.
        std::vector<const char*> argv = {"kestrova-sidecar"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = parse_command_line(static_cast<int>(argv.size()), argv.data());
        std::string label = c.args.empty() ? "(none)" : std::string(c.args[0]);
        EXPECT_EQ(r.port.value_or(0), c.port) << label;
        EXPECT_EQ(r.exit_code, c.exit_code) << label;
        if (c.exit_code == 2) {
            // rfind from position 0 can only match at the start, so this asks whether the message
            // begins with the usage text.
            EXPECT_EQ(r.message.rfind("usage: kestrova-sidecar", 0), 0u) << label;
        }
    }
    // Compared byte for byte, with the spaces after colons and commas that the /health reply
    // doesn't have.
    EXPECT_EQ(
        start_line(8000),
        R"({"port": 8000, "sidecar_version": "v27.19-AGNOSTIC-HARVESTER", "build_time": "2026-05-02 1:20 PM"})");
}

TEST(ServiceHostTest, StartLineThenHealthOnLoopbackOnly) {
    SidecarProcess sidecar;
    // The default options wait for the service to answer, so its startup lines are already in this
    // copy of stderr.
    std::string err = sidecar.stderr_text();
    EXPECT_EQ(first_line(err), start_line(sidecar.port()));
    ServiceClient c(sidecar);
    const Reply r = c.get("/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text, R"({"status":"ok","version":"v16.0-NATIVE-TEXT-ALPHA"})");

    // The hook's lines come in order, before any serving.
    const std::vector<std::string> in_order = {"[sidecar] Initializing local database schema...",
                                               "[sidecar] Registered routes: [{GET} /health",
                                               "[sidecar] Verifying / downloading Qwen AI model…"};
    // Each search starts where the last line was found, so a line that is present but too early
    // counts as missing. Once one is missing, pos is npos and the later ones fail as well.
    size_t pos = 0;
    for (const auto& line : in_order) {
        size_t at = err.find(line, pos);
        EXPECT_NE(at, std::string::npos) << line;
        pos = at;
    }
    // No line per request.
    c.get("/health");
    // Reads stderr again, since the copy in `err` was taken before these requests.
    EXPECT_EQ(sidecar.stderr_text().find("GET /health HTTP"), std::string::npos);

    // Only 127.0.0.1 listens: the same port on another local address is free to bind.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(sidecar.port()));
    inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

// A service whose parent is gone (its shell crashed or was killed) ends itself within seconds,
// as if asked to stop, instead of running on unattached with the workspace open.
TEST(ServiceHostTest, EndsItselfWhenItsParentIsGone) {
    // Orphans of the middle process come to this test, which can then see how they ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string home = kestrova::testing::make_temp_dir();
    // The port is picked beforehand, because the service turns 0 into 8000 and can't report a
    // choice through its discarded output.
    const std::string port = std::to_string(kestrova::testing::free_port());
    // The pipe carries one line, the service's pid, which only the shell knows.
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    // The parent: a shell that starts the service, tells its pid and waits.
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    // In the shell script $0 is the service, $1 its home and $2 its port. The service's output
    // goes to /dev/null, so it doesn't hold the pipe. `exec` turns the shell itself into the
    // sleep, so killing `parent` kills the service's real parent and leaves no extra process.
    // Status 127 is reached only if the shell can't be started.
    if (parent == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        ::execl("/bin/sh", "sh", "-c",
                "HOME=\"$1\" \"$0\" --port \"$2\" </dev/null >/dev/null 2>&1 & echo $!; "
                "exec sleep 600",
                KESTROVA_SIDECAR_PATH, home.c_str(), port.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(pipefd[1]);
    std::string line;
    char c = 0;
    // Stops at the newline and doesn't wait for the end of the pipe, since the sleeping process
    // keeps the write end open and that end would not come while it lives.
    while (::read(pipefd[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(pipefd[0]);
    const pid_t service = static_cast<pid_t>(std::stol(line));
    httplib::Client client("127.0.0.1", std::stoi(port));
    bool healthy = false;
    // Up to 200 tries with 100 ms between them allow about 20 seconds for the start. Killing the
    // parent earlier would test an unfinished startup.
    for (int i = 0; i < 200 && !healthy; ++i) {
        auto r = client.Get("/health");
        healthy = r && r->status == 200;
        if (!healthy) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(healthy);

    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    // With the parent killed and reaped, the service is handed to this process as subreaper, and
    // only that makes waitpid work on a grandchild. WNOHANG lets the loop give up after 100 × 100
    // ms, ten seconds.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = ::waitpid(service, &status, WNOHANG) == service;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A service that is still running is killed, so that it doesn't outlast the test. `status`
    // then shows SIGKILL, and both checks below fail.
    if (!ended) {
        ::kill(service, SIGKILL);
        ::waitpid(service, &status, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(ended) << "the service outlived its parent by ten seconds";
    // The service has to be seen ending by SIGTERM itself, the usual request to stop, and not by
    // an exit code or a crash signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

// The port conflict must end the newcomer and leave the first service answering.
TEST(ServiceHostTest, SecondServiceOnABusyPortFails) {
    SidecarProcess first;
    SidecarOptions o;
    o.port = first.port();
    // Waiting for health would mislead here, as the first service answers on that port.
    o.wait_for_health = false;
    SidecarProcess second(o);
    int status = second.wait_exit(std::chrono::seconds(20));
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    const Reply r = ServiceClient(first).get("/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r.status, 200);
}

// Repeats some refusals from the parser test on the real program, where the exit code and stderr
// are what a launcher sees. The start line must be absent, since it would announce a port that
// nobody serves.
TEST(ServiceHostTest, BadPortExitsTwoWithoutStartLine) {
    for (const char* value : {"abc", "70000", "-1"}) {
        SidecarOptions o;
        o.args = {"--port", value};
        o.wait_for_health = false;
        SidecarProcess p(o);
        EXPECT_EQ(p.wait_exit(), 2) << value;
        std::string err = p.stderr_text();
        EXPECT_EQ(err.find("{\"port\""), std::string::npos) << value;
        EXPECT_NE(err.find("usage: kestrova-sidecar"), std::string::npos) << value;
    }
}

TEST(ServiceHostTest, CrossOriginOverTheWire) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    // The allowed origin is echoed back exactly; the preflight below shows the same for a second
    // one.
    const Reply ok = c.get("/health", {{"Origin", "kestrova://localhost"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("Access-Control-Allow-Origin"), "kestrova://localhost");
    // The OPTIONS request with Access-Control-Request-Method is the question a browser asks before
    // the real call, and it must be answered with 200.
    const Reply pre =
        c.send("OPTIONS", "/health", "", "",
               {{"Origin", "http://localhost:1420"}, {"Access-Control-Request-Method", "GET"}});
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre.status, 200);
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), "http://localhost:1420");
    // A foreign origin is refused with 403 and gets no allow header, so the page can't read even
    // the refusal.
    const Reply evil = c.get("/health", {{"Origin", "http://evil.example"}});
    ASSERT_TRUE(evil);
    EXPECT_EQ(evil.status, 403);
    EXPECT_FALSE(evil.has_header("Access-Control-Allow-Origin"));
    const Reply rebound = c.get("/health", {{"Host", "evil.example"}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound.status, 403);
}

// A browser accepts compressed replies; over loopback compressing only costs time (a
// statement's reply took tens of milliseconds to compress), so every body goes out as it is.
TEST(ServiceHostTest, RepliesAreNotCompressedForClientsThatAcceptIt) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    for (const char* encoding : {"br", "gzip, deflate, br, zstd", "gzip"}) {
        const Reply health = c.get("/health", {{"Accept-Encoding", encoding}});
        ASSERT_TRUE(health) << encoding;
        EXPECT_EQ(health.status, 200) << encoding;
        EXPECT_FALSE(health.has_header("Content-Encoding")) << encoding;
        // Content-Length counts the bytes sent and `text` is what the client holds after any
        // decoding. If the two agree, the body travelled as it is.
        EXPECT_EQ(health.header("Content-Length"), std::to_string(health.text.size())) << encoding;
        EXPECT_EQ(health.body.value("status", ""), "ok") << encoding;
    }
}

// Sends `request` as it is and reads the reply until the service closes the connection.
std::string raw_exchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection gives an empty reply, which a caller's check on the status line then
    // reports.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    // The limit of 30 seconds applies to each wait for data. Reading ends at 0, when the service
    // closes, or at -1, when the time is up, and what came before is still returned. MSG_NOSIGNAL
    // keeps an early close by the service from ending the test with SIGPIPE.
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        reply.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return reply;
}

TEST(ServiceHostTest, LaunchSecretIsRequiredWhenGiven) {
    const std::string secret(64, 'a');
    SidecarOptions options;
    options.env["KESTROVA_SIDECAR_SECRET"] = secret;
    SidecarProcess sidecar(options);  // its client sends the secret
    // This client adds no secret of its own, so each case decides exactly what is sent.
    httplib::Client bare("127.0.0.1", sidecar.port());
    struct Case {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    // The prefix has 63 characters and the longer one 65, so a comparison that stops at the
    // shorter length would let one of them pass. "right" stands last, and its DELETE is the only
    // one that really wipes the workspace.
    const std::vector<Case> cases = {
        {"none", {}, 401},
        {"wrong", {{"X-Kestrova-Secret", std::string(64, 'b')}}, 401},
        {"prefix", {{"X-Kestrova-Secret", secret.substr(0, 63)}}, 401},
        {"longer", {{"X-Kestrova-Secret", secret + "a"}}, 401},
        {"right", {{"X-Kestrova-Secret", secret}}, 200},
    };
    for (const auto& c : cases) {
        auto health = bare.Get("/health", c.headers);
        ASSERT_TRUE(health) << c.name;
        EXPECT_EQ(health->status, c.status) << c.name;
        // Nothing is read or wiped without it.
        auto wipe = bare.Delete("/workspace", c.headers);
        ASSERT_TRUE(wipe) << c.name;
        EXPECT_EQ(wipe->status, c.status) << c.name;
    }
    // The secret is checked before the route is looked up, otherwise this would be 404.
    EXPECT_EQ(bare.Get("/no-such-route")->status, 401) << "no route is revealed either";
    // A browser's preflight carries no secret; it only learns what it may send.
    auto pre = bare.Options("/health", {{"Origin", "kestrova://localhost"},
                                        {"Access-Control-Request-Method", "GET"},
                                        {"Access-Control-Request-Headers", "x-kestrova-secret"}});
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 200);
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Headers"), "x-kestrova-secret");
    auto refused = bare.Get("/health", {{"Origin", "kestrova://localhost"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    // Without this header the browser would hide the 401 from the page and show only a network
    // error.
    EXPECT_EQ(refused->get_header_value("Access-Control-Allow-Origin"), "kestrova://localhost")
        << "the window can read why it was refused";

    // The secret is never shown in the service's output.
    EXPECT_EQ(sidecar.stderr_text().find(secret), std::string::npos);
    // Checked after both refused and accepted requests, so lines written while serving are covered
    // too.
    EXPECT_EQ(sidecar.stdout_text().find(secret), std::string::npos);
}

TEST(ServiceHostTest, OversizedAndDeepBodiesAreRefusedAndTheServiceStaysUp) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    // Nested ninety thousand levels deep: members followed by another member, and arrays.
    std::string members;
    // With two levels the text would be {"a":{"a":1,"b":2},"b":2}: the parser has to go on with
    // another member after coming back from each level. The arrays only open and close.
    for (int i = 0; i < 90000; ++i)
        members += R"({"a":)";
    members += "1";
    for (int i = 0; i < 90000; ++i)
        members += R"(,"b":2})";
    const std::string arrays = std::string(90000, '[') + "1" + std::string(90000, ']');
    struct Case {
        const char* path;
        // A reference, so the long strings aren't copied for each case. They have to outlive the
        // loop, as `members` and `arrays` do.
        const std::string& body;
    };
    for (const Case& k : {Case{"/workspace/statement", members}, Case{"/workspace/scope", arrays},
                          Case{"/settings", arrays}, Case{"/parse", arrays}}) {
        // Such depth can exhaust the stack of a recursive parser, so a reply with 422 also shows
        // that the process is still alive after each body.
        const Reply r = c.post_text(k.path, k.body);
        ASSERT_TRUE(r) << k.path;
        EXPECT_EQ(r.status, 422) << k.path;
        EXPECT_NE(r.text.find("json_too_deep"), std::string::npos) << k.path;
    }
    // Above a family's cap the body is refused before it is read (413): the headers alone
    // get the answer. A body within the cap is served.
    const std::string reply = raw_exchange(
        sidecar.port(),
        "POST /settings HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(sidecar.port()) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(2 << 20) +
            "\r\n\r\n");
    // 2 << 20 announces 2097152 bytes, of which none are sent. A service that waited for them
    // would leave the reply empty until the socket's 30 seconds ran out.
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
    EXPECT_NE(reply.find(R"({"detail":"Request body too large"})"), std::string::npos) << reply;
    // A small body on another route shows that ordinary requests still get through after the
    // refusals.
    const Reply fine = c.post_text("/workspace/scope", R"({"uid":"abc"})");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine.status, 200);
    const Reply health = c.get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health.status, 200);
}

// Guards the upper end of normal use: the cap for statements must not stop a very long but real
// one.
TEST(ServiceHostTest, TenThousandLineStatementFitsItsCap) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    // The order matters for the data: the account names entity c1, and the statement below names
    // account a1.
    ASSERT_EQ(c.post_text("/workspace/entities", R"({"id":"c1","holderName":"A"})").status, 200);
    ASSERT_EQ(c.post_text("/workspace/account",
                          R"({"id":"a1","entity_id":"c1","bankName":"ING","accountNumber":"NL1",)"
                          R"("accountType":"personal"})")
                  .status,
              200);
    Json lines = Json::array();
    for (int i = 0; i < 10000; ++i) {
        // A line takes about 180 bytes as compact JSON, so the 10000 of them make a body of
        // roughly 1.8 MB. The counter keeps the ids distinct.
        lines.push_back(
            {{"id", "txn_" + std::to_string(i)},
             {"date", "2024-01-02"},
             {"amount", "-12.34"},
             {"balance", "1000.00"},
             {"description", "Albert Heijn 1234 Amsterdam NLD card payment " + std::to_string(i)},
             {"category", "Groceries"},
             {"page_number", 1}});
    }
    Json body = {{"account_id", "a1"},
                 {"statement",
                  {{"id", "s1"},
                   {"file_hash", "h1"},
                   {"file_name", "s1.pdf"},
                   {"period_start", "2024-01-01"},
                   {"period_end", "2024-01-31"},
                   {"opening_balance", "100.00"},
                   {"transactions", lines}}},
                 {"verification", {{"is_clean", true}}}};
    const Reply r = c.post("/workspace/statement", body);
    ASSERT_TRUE(r);
    // Only the first 200 characters of the reply are shown, in case it is as long as the
    // statement.
    EXPECT_EQ(r.status, 200) << r.text.substr(0, 200);
}

// Follows the temporary folders through a service's life: leftovers are sorted out at the start,
// its own folder is used while it runs, and that folder is removed at the stop.
TEST(ServiceHostTest, FilesArePrivateAndTemporaryFoldersAreCleanedUp) {
    namespace fs = std::filesystem;
    const std::string tmp = kestrova::testing::make_temp_dir("kestrova-tmp-");
    // A folder of a service killed before it could clean up, one whose owner still runs (this
    // test), and one that is not ours.
    const fs::path dead = fs::path(tmp) / "kestrova-sidecar-dead01";
    const fs::path alive = fs::path(tmp) / "kestrova-sidecar-alive1";
    const fs::path foreign = fs::path(tmp) / "kestrova-sidecar-other1";
    for (const auto& d : {dead, alive, foreign}) {
        fs::create_directories(d / "kestrova_temp_uploads");
        std::ofstream(d / "kestrova_temp_uploads" / "statement.pdf") << "%PDF-";
    }
    // The owner file holds a pid and that process's start time. The pid 999999999 is above the
    // highest that Linux gives out, so this owner can't be running.
    std::ofstream(dead / ".owner") << "999999999 12345\n";
    std::string start;
    {
        // The second field is the program name in brackets and may itself hold spaces or brackets,
        // so counting starts after the last ")". The next field is then number 3, and the loop
        // overwrites `start` until it holds number 22, the start time.
        std::ifstream stat("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 1));
        for (int i = 3; i <= 22; ++i)
            fields >> start;
    }
    // The start time goes with the pid because pids are reused: a later process with the same
    // number would have another start time. The third folder gets no owner file.
    std::ofstream(alive / ".owner") << ::getpid() << " " << start << "\n";

    SidecarOptions options;
    options.env["TMPDIR"] = tmp;
    SidecarProcess sidecar(options);
    // The service has answered by now, so its cleanup at startup is done. A folder with a running
    // owner and one without an owner file both stay, contents included.
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive / "kestrova_temp_uploads" / "statement.pdf"));
    EXPECT_TRUE(fs::exists(foreign / "kestrova_temp_uploads" / "statement.pdf"));

    // Every file of the data root is the user's alone.
    ServiceClient c(sidecar);
    // Saving an entity makes the service write to its data root, so that the walk below has
    // something to look at.
    ASSERT_EQ(c.post_text("/workspace/entities", R"({"id":"c1","holderName":"A"})").status, 200);
    for (const auto& e : fs::recursive_directory_iterator(fs::path(sidecar.home()) / ".kestrova")) {
        // lstat looks at the entry itself and doesn't follow a link. The mask 077 takes the bits
        // for group and others: mode 0600 gives 0 and passes, 0640 gives 040 and fails.
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << e.path();
    }

    // An upload lives in the service's own folder until the service stops.
    Reply up =
        c.upload("/upload", httplib::MultipartFormDataItems{{"file", "%PDF-x", "a.pdf", ""}});
    ASSERT_TRUE(up);
    ASSERT_EQ(up.status, 200) << up.text;
    // The reply names the stored file by its path on disk, so the test can look for it directly.
    const fs::path uploaded = up.body["file_path"].get<std::string>();
    ASSERT_TRUE(fs::exists(uploaded));
    // The service's own folder is the one in the temporary folder that holds the upload.
    fs::path own = uploaded.parent_path();
    // Climbs from the upload until the parent is the temporary folder. The root is its own parent,
    // so stopping there ends the loop for an upload stored elsewhere, and the next check then
    // fails.
    while (own.parent_path() != fs::path(tmp) && own != own.root_path())
        own = own.parent_path();
    EXPECT_EQ(own.parent_path(), fs::path(tmp));
    sidecar.stop();
    // A normal stop takes away only the service's own folder. The one that belongs to this running
    // test must still be there.
    EXPECT_FALSE(fs::exists(own)) << "removed at exit";
    EXPECT_TRUE(fs::exists(alive));
    fs::remove_all(tmp);
}

}  // namespace
