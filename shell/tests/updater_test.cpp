// Updates against a feed on loopback, signed with the real minisign tool: a good signature is
// installed, anything else is refused before the application folder is touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "platform/json.h"
#include "platform/minisign.h"
#include "platform/updater.h"
#include "support/test_util.h"

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;
using platform::base64_encode;
using ::testing::HasSubstr;

// Returns the exit code, or -1 when there is no status within 60 seconds, so a tool that hangs
// fails the callers' comparison with 0.
int run(const std::vector<std::string>& argv) {
    Child child(argv, {}, "/dev/null", "/dev/null");
    auto status = child.wait(60s);
    return status ? *status : -1;
}

// A minisign key pair made for the test.
struct Keys {
    // -W makes a key without a password, as a prompt would have nobody to answer it, and -f
    // overwrites existing key files. EXPECT is used because a constructor cannot hold an ASSERT.
    explicit Keys(const fs::path& dir) : pub(dir / "key.pub"), sec(dir / "key.sec") {
        EXPECT_EQ(run({"minisign", "-G", "-W", "-f", "-p", pub.string(), "-s", sec.string()}), 0);
    }
    // The setting is the Base64 of the whole public key file, its comment line included.
    std::string pubkey_setting() const { return base64_encode(read_text(pub)); }
    // The feed's form of a signature: Base64 of the signature file.
    std::string sign(const fs::path& file, bool legacy = false) const {
        // -t sets the trusted comment, which the tampering test later looks up by this exact text.
        // -l chooses minisign's legacy format, which signs the file itself and not its hash.
        std::vector<std::string> argv{"minisign", "-S",          "-s", sec.string(),
                                      "-m",       file.string(), "-t", "kestrova test"};
        if (legacy) argv.push_back("-l");
        EXPECT_EQ(run(argv), 0);
        return base64_encode(read_text(file.string() + ".minisig"));
    }
    fs::path pub, sec;
};

// An installed application at 0.3.85 beside a loopback server that offers the update. Tests call
// make_payload for the bytes, sign them, put the signature in the feed with offer, and then run an
// updater against it. The feed, its status and the payload are plain members that the server
// thread reads at each request, so a test changes them only between requests.
class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The application is a subfolder, so what the updater puts beside it (app.previous,
        // .kestrova-update-*) also lands in root_ and can be looked for there.
        app_ = root_ / "app";
        write_text(app_ / "kestrova", "#!/bin/sh\necho old\n", true);
        write_text(app_ / "VERSION", "0.3.85");
        server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            res.status = feed_status_;
            res.set_content(feed_.dump(), "application/json");
        });
        server_.Get("/update.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(payload_, "application/gzip");
        });
        // The system picks a free port here, before the thread starts, so base_url has its number
        // from then on.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Without this wait a test could send its first request, or TearDown its stop, before the
        // server is running.
        wait_until([this] { return server_.is_running(); }, 5s);
    }
    void TearDown() override {
        // Stopping makes the listen call return, which lets the join finish. The thread has to be
        // joined before its destructor runs, or the program would be terminated.
        server_.stop();
        thread_.join();
    }

    // A gzipped tarball of a new application folder, its bytes stored for the feed.
    fs::path make_payload(const std::string& version, bool with_shell = true) {
        const fs::path tree = work_ / ("tree-" + version);
        // Leaving the executable out gives a package that can be signed correctly and yet is no
        // application.
        if (with_shell) write_text(tree / "kestrova", "#!/bin/sh\necho " + version + "\n", true);
        write_text(tree / "VERSION", version);
        // The old installation has no data folder, so this file shows whether the new tree was put
        // in place.
        write_text(tree / "data" / "settings.json", "{}");
        const fs::path tarball = work_ / ("update-" + version + ".tar.gz");
        // Archiving "." from within the tree puts the files at the top of the tarball, with no
        // enclosing folder.
        EXPECT_EQ(run({"tar", "-czf", tarball.string(), "-C", tree.string(), "."}), 0);
        // The server hands out these bytes from now on, the same ones the caller signs through the
        // returned path.
        payload_ = read_text(tarball);
        return tarball;
    }
    // Builds a feed with a single platform entry, the one for the machine running the test, whose
    // address points back at this server.
    void offer(const std::string& version, const std::string& signature) {
        feed_ = {{"version", version},
                 {"notes", "Fixes"},
                 {"pub_date", "2026-01-01T00:00:00Z"},
                 {"platforms",
                  {{platform::current_target(),
                    {{"signature", signature}, {"url", base_url() + "/update.tar.gz"}}}}}};
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Each call makes a fresh updater that is told 0.3.85 is installed, whatever the VERSION file
    // says by then.
    platform::Updater updater(const std::string& pubkey) const {
        return platform::Updater(
            {base_url() + "/latest.json", pubkey, "0.3.85", app_, platform::current_target()});
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(root_.path())) {
            if (e.path().filename().string().starts_with(".kestrova-update-"))
                out.push_back(e.path().string());
        }
        return out;
    }
    void expect_untouched() {
        EXPECT_EQ(read_text(app_ / "VERSION"), "0.3.85");
        EXPECT_EQ(read_text(app_ / "kestrova"), "#!/bin/sh\necho old\n");
        EXPECT_FALSE(fs::exists(app_ / "data"));
        EXPECT_FALSE(fs::exists(root_ / "app.previous"));
        EXPECT_TRUE(leftovers().empty());
    }

    TempDir root_, work_;
    fs::path app_;
    // Members are built in the order they are declared, so work_ has to stay above keys_, which
    // writes its files there.
    Keys keys_{work_.path()};
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    int feed_status_ = 200;
    Json feed_;
    std::string payload_;
};

TEST_F(UpdaterTest, CorrectlySignedUpdateIsInstalled) {
    // Both rounds work on the same folder. The first installs 9.9.9 over 0.3.85, the second 9.9.8
    // in the legacy format over 9.9.9. The second is still offered because the updater is told
    // 0.3.85 is installed, and app.previous then holds 9.9.9.
    for (bool legacy : {false, true}) {
        // Clears the first round's backup, so that the check on app.previous sees what the second
        // round wrote.
        fs::remove_all(root_ / "app.previous");
        const fs::path tarball = make_payload(legacy ? "9.9.8" : "9.9.9");
        offer(legacy ? "9.9.8" : "9.9.9", keys_.sign(tarball, legacy));

        auto u = updater(keys_.pubkey_setting());
        auto found = u.check();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->version, legacy ? "9.9.8" : "9.9.9");
        EXPECT_EQ(found->body, "Fixes");

        std::optional<uint64_t> total;
        uint64_t received = 0;
        std::vector<std::string> order;
        platform::DownloadProgress progress{[&](std::optional<uint64_t> len) {
                                                total = len;
                                                order.push_back("Started");
                                            },
                                            [&](uint64_t n) {
                                                // The number of chunks is not fixed, so calls in a
                                                // row are recorded as one "Progress" while their
                                                // sizes are added up.
                                                received += n;
                                                if (order.back() != "Progress")
                                                    order.push_back("Progress");
                                            },
                                            [&] { order.push_back("Finished"); }};
        u.download_and_install(*found, progress);
        EXPECT_EQ(order, (std::vector<std::string>{"Started", "Progress", "Finished"}));
        EXPECT_EQ(total, payload_.size());
        EXPECT_EQ(received, payload_.size());
        EXPECT_EQ(read_text(app_ / "VERSION"), found->version);
        EXPECT_EQ(read_text(app_ / "data" / "settings.json"), "{}");
        EXPECT_EQ(read_text(root_ / "app.previous" / "VERSION"), legacy ? "9.9.9" : "0.3.85");
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(UpdaterTest, TamperedOrForeignSignaturesAreRefusedBeforeInstalling) {
    const fs::path tarball = make_payload("9.9.9");
    const std::string good = keys_.sign(tarball);
    TempDir other_dir;
    Keys other(other_dir.path());
    // This signing writes to the same .minisig file as the one before; `good` is unaffected
    // because it already holds the text.
    const std::string foreign = other.sign(tarball);
    std::string tampered_payload = payload_;
    // Flips one bit in the middle and keeps the length, so the size cannot give the change away.
    tampered_payload[tampered_payload.size() / 2] ^= 0x01;
    std::string sig_text = *platform::base64_decode(good);
    std::string edited_comment = sig_text;
    // Both texts are 13 characters long. Only the trusted comment changes, while the signature
    // over the file still fits, so the refusal has to come from the check on the comment.
    edited_comment.replace(edited_comment.find("kestrova test"), 13, "kestrova TEST");

    struct Case {
        const char* name;
        std::string payload;
        std::string signature;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"tampered payload", tampered_payload, good, "does not match the file"},
        {"another key", payload_, foreign, "another key"},
        {"altered trusted comment", payload_, base64_encode(edited_comment),
         "trusted comment was altered"},
        {"no signature", payload_, "", "malformed"},
        {"garbage", payload_, "bm90IGEgc2lnbmF0dXJl", "malformed"},
    };
    const std::string real_payload = payload_;
    for (const auto& c : cases) {
        offer("9.9.9", c.signature);
        auto u = updater(keys_.pubkey_setting());
        auto found = u.check();
        ASSERT_TRUE(found) << c.name;
        // The payload is swapped after the check, just before the download, and put back
        // afterwards so that the next case starts from the real one.
        payload_ = c.payload;
        try {
            u.download_and_install(*found, {});
            ADD_FAILURE() << c.name << " was installed";
        } catch (const std::runtime_error& e) {
            // Every refusal must speak of the signature and also give the reason of its own case,
            // so a failure of some other kind does not pass for one.
            EXPECT_THAT(e.what(), HasSubstr("signature")) << c.name;
            EXPECT_THAT(e.what(), HasSubstr(c.why)) << c.name;
        }
        payload_ = real_payload;
        expect_untouched();
    }
}

TEST_F(UpdaterTest, SignedPayloadWithoutTheApplicationIsRefused) {
    // The signature is right for these bytes, so the refusal has to come from the content: the
    // tarball has no `kestrova` file.
    offer("9.9.9", keys_.sign(make_payload("9.9.9", false)));
    auto u = updater(keys_.pubkey_setting());
    auto found = u.check();
    ASSERT_TRUE(found);
    EXPECT_THROW(u.download_and_install(*found, {}), std::runtime_error);
    expect_untouched();
}

TEST_F(UpdaterTest, OnlyANewerVersionIsAnUpdate) {
    const std::string sig = keys_.sign(make_payload("0.3.80"));
    // The same version, an older one, a prerelease of the installed one, and one that is older
    // only when compared as numbers, since 9 is less than 85. Nothing is downloaded, so one
    // signature serves for all of them.
    for (const char* version : {"0.3.85", "0.3.80", "0.3.85-beta.1", "v0.3.9"}) {
        offer(version, sig);
        EXPECT_FALSE(updater(keys_.pubkey_setting()).check()) << version;
    }
    // A prerelease ranks below its own release, but 0.3.86-beta.1 still comes after 0.3.85 because
    // 86 is greater than 85.
    offer("0.3.86-beta.1", sig);
    EXPECT_TRUE(updater(keys_.pubkey_setting()).check());
}

TEST_F(UpdaterTest, FeedProblemsAreErrors) {
    const std::string key = keys_.pubkey_setting();
    EXPECT_THROW(platform::Updater({"", key, "0.3.85", app_, "linux-x86_64"}).check(),
                 std::runtime_error);
    try {
        // Plain http is accepted for the loopback feed in the other tests, but not for a host
        // elsewhere.
        platform::Updater(
            {"http://updates.example/latest.json", key, "0.3.85", app_, "linux-x86_64"})
            .check();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("must use https"));
    }
    feed_status_ = 404;
    EXPECT_THROW(updater(key).check(), std::runtime_error);
    feed_status_ = 200;
    // A newer version with no entry for this platform is an error, not the same as having no
    // update.
    feed_ = {{"version", "9.9.9"}, {"platforms", Json::object()}};
    EXPECT_THROW(updater(key).check(), std::runtime_error);
    feed_ = {{"version", "soon"}};
    EXPECT_THROW(updater(key).check(), std::runtime_error);

    // A payload address that leaves this machine over plain http is not fetched.
    offer("9.9.9", keys_.sign(make_payload("9.9.9")));
    feed_["platforms"][platform::current_target()]["url"] = "http://updates.example/update.tar.gz";
    // The check still succeeds with such an address; the refusal comes when the download is asked
    // for.
    auto found = updater(key).check();
    ASSERT_TRUE(found);
    EXPECT_THROW(updater(key).download_and_install(*found, {}), std::runtime_error);
    expect_untouched();
}

TEST(VersionTest, SemanticOrder) {
    struct Case {
        const char *a, *b;
        int order;
    };
    // Numbers compare by value (0.10.0 after 0.9.9, beta.11 after beta.2), a prerelease comes
    // before its release, a longer prerelease after its own prefix, and a word after a number. A
    // leading v and build data after + make no difference.
    const std::vector<Case> cases = {
        {"0.3.85", "0.3.85", 0},
        {"0.3.86", "0.3.85", 1},
        {"0.10.0", "0.9.9", 1},
        {"1.0.0", "0.99.99", 1},
        {"1.0.0-alpha", "1.0.0", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha", 1},
        {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
        {"1.0.0-beta.11", "1.0.0-beta.2", 1},
        {"v1.2.3", "1.2.3", 0},
        {"1.2.3+build.5", "1.2.3", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // The swapped call must give the opposite sign, so each pair also tests the other
        // direction.
        EXPECT_EQ(platform::compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
    // Three numeric parts are required; too few, a letter, an empty text and an empty part each
    // throw.
    for (const char* bad : {"1.2", "1.2.x", "", "1..2"}) {
        EXPECT_THROW(platform::compare_versions(bad, "1.0.0"), std::invalid_argument) << bad;
    }
}

}  // namespace
}  // namespace kestrova::test
