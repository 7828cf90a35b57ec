// Model download, verification and swaps against a loopback HTTP server that serves the tiny
// model's bytes, with the real engine loading what was downloaded.
#include "services/llm/model_downloader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "core/digest.h"
#include "core/paths.h"
#include "services/llm/llama_backend.h"
#include "services/llm/local_llm.h"
#include "services/settings/settings_store.h"
#include "support/sidecar_process.h"
#include "support/tiny_model.h"

namespace kestrova::llm {
namespace {

using namespace std::chrono_literals;

// What a test wants the server to answer, including ways of misbehaving. A handler fills one in
// and serve() turns it into bytes on the socket; std::string::npos in the two size fields means
// "not set".
struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    size_t declared_length = std::string::npos;  // Content-Length; the body's size by default
    // Content-Length is not lowered to match, so the client sees a body that ends before the
    // promised length.
    size_t drop_after = std::string::npos;       // close the connection after this many bytes
    int hang_ms = 0;                             // wait before answering
    int delay_per_mb_ms = 0;                     // a slow server
};

// A small HTTP/1.1 server on 127.0.0.1, one thread per connection, replies from a handler.
class FixtureServer {
  public:
    // serve() calls this on the connection's own thread without testing for an empty function,
    // which would throw, so it has to be assigned before the first request comes in.
    std::function<Reply(const std::string& path, const std::string& range)> handler;

    FixtureServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The port stays 0, which lets the kernel pick a free one; getsockname() below reads back
        // the number that url() needs. Test runs side by side therefore don't compete for a fixed
        // port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 16);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    // Stops in order: the flag first, then the acceptor, so that no worker is added to workers_
    // while that list is being joined. A std::thread destroyed while still joinable would end the
    // process.
    ~FixtureServer() {
        stop_ = true;
        acceptor_.join();
        ::close(fd_);
        std::lock_guard lock(mutex_);
        for (auto& t : workers_)
            t.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::pair<std::string, std::string>> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void accept_loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit brings the loop back to its stop_ check; a plain blocking accept()
            // would keep the destructor waiting for a connection that never comes.
            if (::poll(&p, 1, 50) <= 0) continue;
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, client] { serve(client); });
        }
    }
    void serve(int client) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<size_t>(n));
        }
        // Takes the path out of the request line: in "GET /hub/a HTTP/1.1" the spaces are at 3 and
        // 10, so six characters from position 4 give "/hub/a".
        const auto sp1 = head.find(' ');
        const auto sp2 = head.find(' ', sp1 + 1);
        const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string range;
        // The match is case-sensitive and begins with the line break, so it can't hit text inside
        // another header; 9 is the length of the searched text. Without the header, range stays
        // empty, which the tests read as a request from the start.
        const auto r = head.find("\r\nRange: ");
        if (r != std::string::npos) range = head.substr(r + 9, head.find("\r\n", r + 9) - r - 9);
        {
            // Recorded before the handler runs, so a request that is later left hanging or cut off
            // still counts. The lock ends with this block and isn't held during a slow reply.
            std::lock_guard lock(mutex_);
            requests_.emplace_back(path, range);
        }
        Reply reply = handler(path, range);
        // Waits in 10 ms slices so that the destructor can cut a long hang short; a hang of 15000
        // ms would otherwise hold up the join in full.
        for (int waited = 0; waited < reply.hang_ms && !stop_; waited += 10) {
            std::this_thread::sleep_for(10ms);
        }
        const size_t length =
            reply.declared_length == std::string::npos ? reply.body.size() : reply.declared_length;
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Fixture\r\n";
        out += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n";
        for (const auto& [k, v] : reply.headers)
            out += k + ": " + v + "\r\n";
        out += "\r\n";
        send_all(client, out.data(), out.size());
        const size_t body = std::min(reply.body.size(), reply.drop_after);
        // Sends in blocks of 1 MiB, so that stop_ and the delay take effect between blocks. A drop
        // after 5,000,000 bytes makes four full blocks and a last one of 805,696.
        for (size_t at = 0; at < body && !stop_; at += 1 << 20) {
            if (!send_all(client, reply.body.data() + at, std::min<size_t>(1 << 20, body - at))) {
                break;
            }
            if (reply.delay_per_mb_ms > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_per_mb_ms));
            }
        }
        ::close(client);
    }
    static bool send_all(int fd, const char* data, size_t n) {
        while (n > 0) {
            // send() may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a write
            // to a connection the client has closed into an error return; the default SIGPIPE
            // would end the whole test process.
            ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            n -= static_cast<size_t>(sent);
        }
        return true;
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    // Guards workers_ and requests_.
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<std::pair<std::string, std::string>> requests_;
};

// The file's bytes, honouring "bytes=<n>-" unless told to ignore it.
Reply file_reply(const std::string& bytes, const std::string& range, bool honour_range = true) {
    Reply reply;
    if (honour_range && range.rfind("bytes=", 0) == 0) {
        // For "bytes=5000000-" the text after the sixth character is "5000000-"; stoull stops at
        // the dash and gives 5000000. A start beyond the end would make substr() throw.
        const size_t start = std::stoull(range.substr(6));
        reply.status = 206;
        reply.body = bytes.substr(start);
        // Both positions are inclusive and count from zero, hence size minus one: a 10-byte file
        // resumed at 4 gives "bytes 4-9/10".
        reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                        std::to_string(bytes.size() - 1) + "/" +
                                                        std::to_string(bytes.size()));
    } else {
        reply.body = bytes;
    }
    return reply;
}

// Puts a ModelDownloader, a real engine and the loopback server around a temporary home. The
// downloader fetches from server_ and reloads the engine, which gets its path from
// active_model_path() and so from the same settings; tests then compare status, settings, disk and
// engine with one another.
class DownloaderTest : public ::testing::Test {
  protected:
    kestrova::settings::SettingsStore user_settings;
    // The order matters: HOME must point to the temporary directory before the downloader and
    // engine are built, and model_bytes_ must be read before spec() takes its digest and size.
    void SetUp() override {
        home_ = testing::make_temp_dir("kestrova-dl-");
        old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", home_.c_str(), 1);
        models_ = home_ / ".kestrova" / "models";
        model_bytes_ = read_file(testing::tiny_model_path());
        garbage_ = std::string(4096, 'g');
        catalog_ = {spec("tiny-a", {server_.url("/mirror/a"), server_.url("/hub/a")}, true),
                    spec("tiny-b", {server_.url("/hub/b")}, false)};
        // Tests change the server's behaviour by replacing serve_; the handler set below just
        // forwards to it, looking it up at each call.
        serve_ = [this](const std::string& path, const std::string& range) {
            if (path == "/mirror/a" || path == "/hub/a" || path == "/hub/b") {
                return file_reply(model_bytes_, range);
            }
            Reply r;
            r.status = 404;
            return r;
        };
        server_.handler = [this](const std::string& path, const std::string& range) {
            return serve_(path, range);
        };

        LlamaBackend::Options backend;
        backend.n_ctx = 512;
        backend.n_threads = 1;
        LocalLLMOptions engine;
        // Reads the settings and catalog_ when called, not when set up, so later changes by a test
        // count. The catalogue callback below works the same way and hands out a copy.
        engine.active_model_path = [this] {
            return active_model_path(user_settings, catalog_, models_, models_ / "tiny-a.gguf");
        };
        engine_ = std::make_unique<LocalLLM>(std::make_unique<LlamaBackend>(backend), engine);

        ModelDownloader::Options options;
        options.catalog = [this] { return catalog_; };
        options.reload_engine = [this] { return engine_->reload(); };
        options.settings = &user_settings;
        // Long enough that a loaded machine serving the model slowly is not taken for a stalled
        // mirror; dropped connections end at once whatever it is.
        options.read_timeout_s = 5;
        downloader_ = std::make_unique<ModelDownloader>(options);
    }
    // The downloader goes first because its reload callback uses engine_. HOME is put back and the
    // directory removed once neither object is left to use them.
    void TearDown() override {
        downloader_.reset();
        engine_.reset();
        ::setenv("HOME", old_home_.c_str(), 1);
        fs::remove_all(home_);
    }

    // The entries describe the same bytes, so digest and size agree, and the id, addresses and
    // default flag tell them apart. is_default also sets self_hosted, on which the wording of the
    // HTTP error messages depends.
    ModelSpec spec(const std::string& id, std::vector<std::string> urls, bool is_default) {
        ModelSpec s;
        s.id = id;
        s.name = id;
        s.filename = id + ".gguf";
        s.urls = std::move(urls);
        s.sha256 = sha256_hex(model_bytes_);
        s.size_bytes = static_cast<int64_t>(model_bytes_.size());
        s.self_hosted = is_default;
        s.is_default = is_default;
        return s;
    }
    // A run that isn't idle after 60 s is reported as a failure, yet the status is still returned
    // so that the caller's checks can show where it got stuck.
    ModelStatus run_to_end() {
        EXPECT_TRUE(downloader_->wait_until_idle(60s));
        return downloader_->get_status();
    }
    // Downloads tiny-a and makes it the active model.
    void start_ready_on_a() {
        downloader_->ensure_download_in_progress();
        ASSERT_EQ(run_to_end().state, "ready");
        ASSERT_EQ(engine_->loaded_path(), (models_ / "tiny-a.gguf").string());
    }
    static void write(const fs::path& p, const std::string& bytes) {
        // models_ need not exist yet. An existing file is replaced, and the temporary stream
        // closes at the end of its statement, so the content is complete before the next step
        // reads it.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string stored_model() { return read_model_selection(user_settings).model_id; }

    FixtureServer server_;
    std::function<Reply(const std::string&, const std::string&)> serve_;
    fs::path home_, models_;
    std::string old_home_;
    std::string model_bytes_, garbage_;
    std::vector<ModelSpec> catalog_;
    std::unique_ptr<LocalLLM> engine_;
    std::unique_ptr<ModelDownloader> downloader_;
};

TEST_F(DownloaderTest, FreshDownloadIsVerifiedActivatedAndReplacesTheOtherCatalogueModel) {
    downloader_->ensure_download_in_progress();
    const ModelStatus s = run_to_end();
    EXPECT_EQ(s.state, "ready");
    EXPECT_EQ(s.progress_pct, 100.0);
    EXPECT_EQ(s.downloaded_bytes, static_cast<int64_t>(model_bytes_.size()));
    EXPECT_EQ(s.total_bytes, s.downloaded_bytes);
    EXPECT_EQ(s.active_model_id, "tiny-a");
    EXPECT_EQ(s.target_model_id, std::nullopt);
    EXPECT_EQ(s.model_path, (models_ / "tiny-a.gguf").string());
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_TRUE(s.started_at && s.completed_at && *s.completed_at >= *s.started_at);
    EXPECT_EQ(server_.requests().at(0), (std::pair<std::string, std::string>{"/mirror/a", ""}));
    EXPECT_FALSE(fs::exists(models_ / "tiny-a.gguf.partial"));
    EXPECT_EQ(stored_model(), "tiny-a");
    EXPECT_EQ(engine_->loaded_path(), (models_ / "tiny-a.gguf").string());

    // Switching downloads the other model and removes only catalogue files.
    write(models_ / "notes.txt", "keep");
    // A .gguf file in the same folder whose name is not in the catalogue: clean-up must go by
    // catalogue names, not by extension.
    write(models_ / "own-model.gguf", "keep");
    const Json reply = downloader_->select_model("tiny-b");
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["target_model_id"], "tiny-b");
    EXPECT_EQ(run_to_end().active_model_id, "tiny-b");
    EXPECT_FALSE(fs::exists(models_ / "tiny-a.gguf"));
    EXPECT_TRUE(fs::exists(models_ / "notes.txt"));
    EXPECT_TRUE(fs::exists(models_ / "own-model.gguf"));
    EXPECT_EQ(engine_->loaded_path(), (models_ / "tiny-b.gguf").string());

    // The model already active and intact: nothing to download.
    const size_t requests = server_.requests().size();
    EXPECT_EQ(downloader_->select_model("tiny-b")["ok"], true);
    EXPECT_FALSE(downloader_->download_running());
    EXPECT_EQ(server_.requests().size(), requests);
}

TEST_F(DownloaderTest, InterruptedDownloadResumesFromThePartialFile) {
    // With a single address the run has nowhere else to go after the break, which also makes the
    // request count below exact: one per run.
    catalog_[0].urls = {server_.url("/hub/a")};
    int calls = 0;
    serve_ = [&](const std::string&, const std::string& range) {
        Reply r = file_reply(model_bytes_, range);
        if (calls++ == 0) r.drop_after = 5'000'000;
        return r;
    };
    downloader_->ensure_download_in_progress();
    ModelStatus s = run_to_end();
    EXPECT_EQ(s.state, "error");
    ASSERT_TRUE(s.error);
    EXPECT_EQ(s.error->rfind("Download failed: ", 0), 0u) << *s.error;
    EXPECT_EQ(fs::file_size(models_ / "tiny-a.gguf.partial"), 5'000'000u);

    s = downloader_->retry_download();
    s = run_to_end();
    EXPECT_EQ(s.state, "ready");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].second, "bytes=5000000-");
    // The digest covers the seam: one byte lost or repeated at offset 5,000,000 would change it.
    EXPECT_EQ(sha256_file_hex(models_ / "tiny-a.gguf"), catalog_[0].sha256);
}

TEST_F(DownloaderTest, ResumeAnsweredWithTheWholeFileStartsAfresh) {
    catalog_[0].urls = {server_.url("/hub/a")};
    // Wrong bytes on purpose: if the full reply were appended to them, the digest check would fail
    // and the state would not be "ready".
    write(models_ / "tiny-a.gguf.partial", std::string(3'000'000, '\xab'));
    serve_ = [&](const std::string&, const std::string& range) {
        return file_reply(model_bytes_, range, /*honour_range=*/false);
    };
    downloader_->ensure_download_in_progress();
    EXPECT_EQ(run_to_end().state, "ready");
    EXPECT_EQ(server_.requests().at(0).second, "bytes=3000000-");
    EXPECT_EQ(sha256_file_hex(models_ / "tiny-a.gguf"), catalog_[0].sha256);
}

TEST_F(DownloaderTest, PartialFileAsLargeAsTheModelIsDiscarded) {
    catalog_[0].urls = {server_.url("/hub/a")};
    // Same size as the model but wrong content. A resume would have to ask for bytes from the end
    // of the file onwards, where nothing is left, so the test expects a plain request for the
    // whole file.
    write(models_ / "tiny-a.gguf.partial", std::string(model_bytes_.size(), 'x'));
    downloader_->ensure_download_in_progress();
    EXPECT_EQ(run_to_end().state, "ready");
    EXPECT_EQ(server_.requests().at(0).second, "");  // no Range header
}

TEST_F(DownloaderTest, DigestMismatchDeletesThePartialFileAndKeepsTheCurrentModel) {
    start_ready_on_a();
    std::string corrupt = model_bytes_;
    // Changes a few bits of one byte and keeps the length, so that the digest alone can reveal the
    // damage.
    corrupt[corrupt.size() / 2] ^= 0x5a;
    serve_ = [&](const std::string& path, const std::string& range) {
        return file_reply(path == "/hub/b" ? corrupt : model_bytes_, range);
    };
    EXPECT_EQ(downloader_->select_model("tiny-b")["ok"], true);
    const ModelStatus s = run_to_end();
    EXPECT_EQ(s.state, "error");
    EXPECT_EQ(s.error, "Downloaded model failed verification (got " +
                           sha256_hex(corrupt).substr(0, 12) + "…, expected " +
                           catalog_[1].sha256.substr(0, 12) +
                           "…). Your current model is unchanged — tap Retry.");
    EXPECT_EQ(s.target_model_id, std::nullopt);
    EXPECT_FALSE(fs::exists(models_ / "tiny-b.gguf.partial"));
    EXPECT_FALSE(fs::exists(models_ / "tiny-b.gguf"));
    EXPECT_EQ(stored_model(), "tiny-a");
    EXPECT_TRUE(engine_->is_loaded());
    EXPECT_EQ(engine_->loaded_path(), (models_ / "tiny-a.gguf").string());
}

// Addresses are tried in order and the last failure picks the outcome: no connection or no answer
// in time means "no_internet", an HTTP status means "error". So a 404 followed by an unreachable
// address is "no_internet", while a time-out followed by a 503 is "error".
TEST_F(DownloaderTest, LastFailureDecidesBetweenNoInternetAndError) {
    const std::string closed = testing::closed_endpoint() + "/a";
    const std::string kNoInternet =
        "Couldn't reach Kestrova servers from your network, so this model can't be downloaded "
        "here. Your current model is unchanged.";
    const std::string k503 =
        "Kestrova servers returned HTTP 503. Your current model is unchanged — tap Retry to try "
        "again.";
    Reply not_found, unavailable, hang;
    not_found.status = 404;
    unavailable.status = 503;
    hang.hang_ms = 15000;  // longer than the 5 s read time-out of this test
    struct Case {
        const char* name;
        std::string mirror, hub;
        std::map<std::string, Reply> replies;
        std::string state, error;
    };
    const std::vector<Case> cases = {
        {"both unreachable", closed, closed, {}, "no_internet", kNoInternet},
        {"404 then unreachable",
         server_.url("/m"),
         closed,
         {{"/m", not_found}},
         "no_internet",
         kNoInternet},
        {"404 then time-out",
         server_.url("/m"),
         server_.url("/h"),
         {{"/m", not_found}, {"/h", hang}},
         "no_internet",
         kNoInternet},
        {"time-out then 503",
         server_.url("/m"),
         server_.url("/h"),
         {{"/m", hang}, {"/h", unavailable}},
         "error",
         k503},
        {"unreachable then 503", closed, server_.url("/h"), {{"/h", unavailable}}, "error", k503},
    };
    for (const auto& c : cases) {
        catalog_[0].urls = {c.mirror, c.hub};
        // at() throws for a path the case doesn't list. Capturing c by reference works because
        // run_to_end() waits for the run before the loop moves on.
        serve_ = [&c](const std::string& path, const std::string&) { return c.replies.at(path); };
        downloader_->retry_download();
        const ModelStatus s = run_to_end();
        EXPECT_EQ(s.state, c.state) << c.name;
        EXPECT_EQ(s.error, c.error) << c.name;
        EXPECT_EQ(s.target_model_id, std::nullopt) << c.name;
    }
    // A hub-only model names the hub.
    catalog_[1].urls = {server_.url("/m")};
    serve_ = [&](const std::string&, const std::string&) { return not_found; };
    // tiny-b was built with self_hosted false, so its error names the hub where tiny-a's names the
    // Kestrova servers.
    downloader_->select_model("tiny-b");
    EXPECT_EQ(run_to_end().error,
              "Hugging Face returned HTTP 404. Your current model is unchanged — tap Retry to try "
              "again.");
}

TEST_F(DownloaderTest, SwitchesAreRefusedWhileADownloadRuns) {
    EXPECT_EQ(downloader_->select_model("nope")["error"], "Unknown model 'nope'.");
    EXPECT_EQ(downloader_->select_model("nope")["ok"], false);

    serve_ = [&](const std::string&, const std::string& range) {
        Reply r = file_reply(model_bytes_, range);
        r.delay_per_mb_ms = 60;  // about 1.5 s for the whole file
        return r;
    };
    const fs::path own = home_ / "own.gguf";
    write(own, model_bytes_);
    downloader_->ensure_download_in_progress();
    ASSERT_TRUE(downloader_->download_running());
    // The run need not begin in "downloading", so the test waits for that state; the slowed reply
    // keeps it open long enough for the calls that follow.
    while (downloader_->get_status().state != "downloading")
        std::this_thread::sleep_for(1ms);
    // Both calls are made while the list is built, before the loop body runs, so both have to fall
    // within the download.
    for (const Json& reply :
         {downloader_->select_model("tiny-b"), downloader_->select_custom_model(own.string())}) {
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"], "A model download is already in progress.");
    }
    EXPECT_EQ(downloader_->retry_download().state, "downloading");
    const ModelStatus s = run_to_end();
    EXPECT_EQ(s.state, "ready");
    EXPECT_EQ(s.active_model_id, "tiny-a");
    EXPECT_EQ(stored_model(), "tiny-a");
}

TEST_F(DownloaderTest, ModelThatDoesNotLoadRollsBackToThePreviousOne) {
    start_ready_on_a();
    // An intact file on disk that is not a model: the switch goes back at once.
    catalog_[1].sha256 = sha256_hex(garbage_);
    // Size and digest describe the garbage itself, so the file passes verification and the load is
    // the step that fails.
    catalog_[1].size_bytes = static_cast<int64_t>(garbage_.size());
    write(models_ / "tiny-b.gguf", garbage_);
    const size_t requests = server_.requests().size();
    const Json reply = downloader_->select_model("tiny-b");
    // No download is needed, so the load is tried within the call and its failure comes back in
    // the reply.
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"],
              "The new model downloaded but couldn't be loaded on this computer (it may need more "
              "memory). Your previous model is still active.");
    EXPECT_FALSE(downloader_->download_running());
    EXPECT_EQ(server_.requests().size(), requests);
    EXPECT_EQ(stored_model(), "tiny-a");
    EXPECT_EQ(engine_->loaded_path(), (models_ / "tiny-a.gguf").string());
    EXPECT_EQ(downloader_->get_status().active_model_id, "tiny-a");

    // The same when the file that does not load was just downloaded.
    fs::remove(models_ / "tiny-b.gguf");
    serve_ = [&](const std::string& path, const std::string& range) {
        return file_reply(path == "/hub/b" ? garbage_ : model_bytes_, range);
    };
    // Now the file has to be fetched first, so the call reports a successful start and the load
    // failure appears in the final status instead.
    EXPECT_EQ(downloader_->select_model("tiny-b")["ok"], true);
    const ModelStatus s = run_to_end();
    EXPECT_EQ(s.state, "error");
    EXPECT_EQ(s.error,
              "The new model downloaded but couldn't be loaded on this computer (it may need more "
              "memory). Your previous model is still active.");
    EXPECT_TRUE(fs::exists(models_ / "tiny-b.gguf"));  // the download stays on disk
    EXPECT_EQ(stored_model(), "tiny-a");
    EXPECT_EQ(engine_->loaded_path(), (models_ / "tiny-a.gguf").string());
}

TEST_F(DownloaderTest, CustomModelFiles) {
    start_ready_on_a();
    write(models_ / "tiny-b.gguf.partial", "partial");
    write(models_ / "notes.txt", "keep");
    write(home_ / "model.bin", model_bytes_);
    write(home_ / "mine.gguf", model_bytes_);
    // The upper-case extension must pass the extension check; the error expected later is about
    // loading, not about choosing a .gguf file.
    write(home_ / "broken.GGUF", garbage_);

    struct Refusal {
        std::string path, error;
    };
    // The message repeats the path as typed, "~" included, and a directory counts as not found.
    for (const auto& r : std::vector<Refusal>{
             {(home_ / "model.bin").string(), "Please choose a .gguf model file."},
             {"~/absent.gguf", "File not found: ~/absent.gguf"},
             {home_.string(), "File not found: " + home_.string()},
         }) {
        const Json reply = downloader_->select_custom_model(r.path);
        EXPECT_EQ(reply["ok"], false) << r.path;
        EXPECT_EQ(reply["error"], r.error) << r.path;
    }

    // "~" stands for HOME, which SetUp pointed at home_; the reply and the settings hold the
    // expanded path.
    Json reply = downloader_->select_custom_model("~/mine.gguf");
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["state"], "ready");
    EXPECT_EQ(reply["active_model_id"], "custom");
    EXPECT_EQ(reply["model_path"], (home_ / "mine.gguf").string());
    EXPECT_EQ(read_model_selection(user_settings),
              (ModelSelection{"custom", (home_ / "mine.gguf").string()}));
    EXPECT_EQ(engine_->loaded_path(), (home_ / "mine.gguf").string());
    // Moving to a custom file clears the catalogue's files, finished and partial, while unrelated
    // files stay.
    EXPECT_FALSE(fs::exists(models_ / "tiny-a.gguf"));
    EXPECT_FALSE(fs::exists(models_ / "tiny-b.gguf.partial"));
    EXPECT_TRUE(fs::exists(models_ / "notes.txt"));

    // A custom file that does not load keeps the custom file that was active.
    reply = downloader_->select_custom_model((home_ / "broken.GGUF").string());
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"],
              "That model couldn't be loaded (it may be incompatible or too large for this "
              "computer). Your previous model is still active.");
    EXPECT_EQ(read_model_selection(user_settings),
              (ModelSelection{"custom", (home_ / "mine.gguf").string()}));
    EXPECT_EQ(engine_->loaded_path(), (home_ / "mine.gguf").string());

    const Json catalog = downloader_->get_catalog_status();
    EXPECT_EQ(catalog["active_id"], "custom");
    EXPECT_EQ(catalog["custom"],
              (Json{{"active", true}, {"path", (home_ / "mine.gguf").string()}}));
    EXPECT_EQ(catalog["models"][0]["active"], false);
    EXPECT_EQ(catalog["models"][0]["on_disk"], false);
}

TEST_F(DownloaderTest, StartUpCheckFollowsTheStoredSelection) {
    // An existing custom file: ready at once, no network.
    write(home_ / "mine.gguf", model_bytes_);
    write_model_selection(user_settings, {"custom", (home_ / "mine.gguf").string()});
    downloader_->ensure_download_in_progress();
    EXPECT_FALSE(downloader_->download_running());
    ModelStatus s = downloader_->get_status();
    EXPECT_EQ(s.state, "ready");
    EXPECT_EQ(s.active_model_id, "custom");
    EXPECT_TRUE(server_.requests().empty());

    // A custom file that went away: back to the default, which is downloaded.
    fs::remove(home_ / "mine.gguf");
    // retry_download() goes through the same check as the start-up call, so it is used here to
    // repeat that check without building a new downloader.
    downloader_->retry_download();
    EXPECT_EQ(run_to_end().active_model_id, "tiny-a");
    EXPECT_EQ(read_model_selection(user_settings), (ModelSelection{"tiny-a", ""}));

    // A non-default model whose file is missing: reset to the default, only that is fetched.
    fs::remove(models_ / "tiny-a.gguf");
    write_model_selection(user_settings, {"tiny-b", ""});
    const size_t before = server_.requests().size();
    downloader_->retry_download();
    EXPECT_EQ(run_to_end().active_model_id, "tiny-a");
    EXPECT_EQ(stored_model(), "tiny-a");
    for (size_t i = before; i < server_.requests().size(); ++i) {
        EXPECT_NE(server_.requests()[i].first, "/hub/b");
    }

    // A damaged file is discarded at the check and fetched again.
    write(models_ / "tiny-a.gguf", garbage_);
    // The garbage differs from the model in size and digest. "ready" alone would not prove that
    // the file was replaced, so its digest is compared as well.
    downloader_->retry_download();
    EXPECT_EQ(run_to_end().state, "ready");
    EXPECT_EQ(sha256_file_hex(models_ / "tiny-a.gguf"), catalog_[0].sha256);
}

}  // namespace
}  // namespace kestrova::llm
