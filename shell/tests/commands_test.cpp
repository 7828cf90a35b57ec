// The application's commands, the capability that limits the plug-ins, and the embedded
// application context.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "commands/app_commands.h"
#include "commands/dispatcher.h"
#include "commands/plugins.h"
#include "lib/app_context.h"
#include "platform/assets.h"
#include "platform/links.h"
#include "support/test_util.h"

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;
using shell::CommandResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Sends commands through a dispatcher and checks the answers, then checks the application context,
// dropped links and a start without a display. The helper call() turns the callback style into a
// plain return value: the responder fulfils a promise, and the caller waits on its future for at
// most 20 seconds. Tests that open links put a stub in place of the system opener and read its
// log, so they see what reached it and not just what was answered. The capability tests register
// more commands than they allow, to show that registration alone is not enough.
CommandResult call(const shell::Dispatcher& d, const std::string& command,
                   const Json& args = Json::object()) {
    std::promise<CommandResult> promise;
    auto future = promise.get_future();
    // Shared ownership keeps the callback copyable and keeps the promise alive for an answer that
    // arrives after call() has given up.
    auto shared = std::make_shared<std::promise<CommandResult>>(std::move(promise));
    // A handler must answer once only: a second set_value on the same promise throws.
    d.dispatch(command, args, [shared](CommandResult r) { shared->set_value(std::move(r)); });
    if (future.wait_for(20s) != std::future_status::ready)
        return CommandResult::failure("no answer");
    return future.get();
}

class AppCommandsTest : public ::testing::Test {
  protected:
    // The commands see later changes to port_, so it must outlive the dispatcher. Members are
    // destroyed in reverse order, which is why port_ is declared first. The empty capability does
    // not affect these commands, as they are not plug-in commands.
    AppCommandsTest() : dispatcher_({}) { shell::register_app_commands(dispatcher_, port_); }
    shell::PortState port_;
    shell::Dispatcher dispatcher_;
};

TEST_F(AppCommandsTest, VersionAndPort) {
    EXPECT_EQ(call(dispatcher_, "get_app_version").value, "0.1.0");
    auto before = call(dispatcher_, "get_sidecar_port");
    EXPECT_TRUE(before.ok);
    // Having no port yet is a successful answer with a null value, not an error, so a caller can
    // tell it from a failed command.
    EXPECT_TRUE(before.value.is_null());
    port_.set(41234);
    EXPECT_EQ(call(dispatcher_, "get_sidecar_port").value, 41234);
    auto unknown = call(dispatcher_, "get_sidecar_ports");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.error, "Unknown command: get_sidecar_ports");
}

TEST_F(AppCommandsTest, OpenUrlRunsTheOpenerWithTheUrlAsItsOnlyArgument) {
    TempDir dir;
    const fs::path log = dir / "opener.log";
    install_stub_opener(dir / "bin", log);
    struct Case {
        Json url;
        bool opens;
    };
    // The scheme must stand in lower case at the very start, so "HTTPS:" and a leading space are
    // refused, as is a value that is not a string. Shell characters after the scheme are allowed,
    // because the text is passed on as a single argument.
    const std::vector<Case> cases = {
        {"https://example.org", true},
        {"http://127.0.0.1:1/a b?c=$(touch x);d", true},
        {"HTTPS://x", false},
        {"Http://x", false},
        {"file:///etc/passwd", false},
        {"mailto:a@b.example", false},
        {"javascript:alert(1)", false},
        {" https://example.org", false},
        {"", false},
        {42, false},
    };
    for (const auto& c : cases) {
        // A log left by the previous case would hide an opener that did not run, or look like one
        // that did.
        fs::remove(log);
        auto r = call(dispatcher_, "open_url_in_browser", {{"url", c.url}});
        if (c.opens) {
            EXPECT_TRUE(r.ok) << c.url << ": " << r.error;
            // The count of one shows that the space in the second address did not split it into
            // two arguments.
            EXPECT_EQ(read_text(log), "argc=1\n" + c.url.get<std::string>() + "\n");
        } else {
            EXPECT_FALSE(r.ok) << c.url;
            EXPECT_EQ(r.error, "Only http/https URLs are allowed");
            EXPECT_FALSE(fs::exists(log)) << c.url << " reached the opener";
        }
    }
    // Had a shell interpreted the second address, its $(touch x) would have left a file named x in
    // the working folder.
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(AppCommandsTest, OpenerFailuresAreErrors) {
    TempDir dir;
    // The last argument is the stub's exit status, which must turn up in the error text.
    install_stub_opener(dir / "bin", dir / "opener.log", 3);
    auto failed = call(dispatcher_, "open_url_in_browser", {{"url", "https://example.org"}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "xdg-open exited with status 3");

    const char* saved = std::getenv("PATH");
    // Copied before setenv, since changing the variable may invalidate the pointer getenv
    // returned.
    const std::string path = saved ? saved : "";
    // The folder "empty" is never created, so no opener can be found on this path. The old value
    // is put back before the checks, so a failing one cannot leave later tests without it.
    setenv("PATH", (dir / "empty").c_str(), 1);
    auto missing = call(dispatcher_, "open_url_in_browser", {{"url", "https://example.org"}});
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(missing.ok);
    EXPECT_THAT(missing.error, HasSubstr("Failed to run xdg-open"));
}

TEST(DispatcherTest, PluginCommandsNeedTheCapability) {
    shell::Dispatcher d({"plugin:app|version"});
    // One handler serves both commands, so the different answers below can only come from the
    // capability. The command left out of it gets the same error as one that does not exist.
    auto answer = [](const Json&, shell::Responder r) { r(CommandResult::success("yes")); };
    d.add_plugin_command("app", "version", answer);
    d.add_plugin_command("app", "name", answer);
    EXPECT_EQ(call(d, "plugin:app|version").value, "yes");
    EXPECT_EQ(call(d, "plugin:app|name").error, "Unknown command: plugin:app|name");
    // A command that fails by throwing still answers.
    shell::Dispatcher allowed({"plugin:app|boom"});
    // The responder is never called here, so the answer has to come from the dispatcher, with the
    // exception's text as the error.
    allowed.add_plugin_command("app", "boom", [](const Json&, shell::Responder) -> void {
        throw std::runtime_error("broken");
    });
    EXPECT_EQ(call(allowed, "plugin:app|boom").error, "broken");
}

TEST(AppContextTest, EmbeddedConfigurationGivesIdentityWindowPolicyAndCapability) {
    shell::AppContext ctx =
        shell::generate_app_context(generated::app_config_json(), generated::ui_assets(),
                                    {"sha256-shell"}, {"https://feed", "key", false, false});
    EXPECT_EQ(ctx.product_name, "Kestrova");
    EXPECT_EQ(ctx.version, "0.3.85");
    EXPECT_EQ(ctx.identifier, "com.kestrova.app");
    EXPECT_EQ(ctx.description, "Forensic bank statement analyser");
    EXPECT_EQ(ctx.window.label, "main");
    EXPECT_EQ(ctx.window.url, "index.html");
    EXPECT_EQ(ctx.window.title, "Kestrova");
    EXPECT_EQ(ctx.window.width, 1280);
    EXPECT_EQ(ctx.window.height, 800);
    EXPECT_EQ(ctx.window.min_width, 960);
    EXPECT_EQ(ctx.window.min_height, 600);
    EXPECT_EQ(ctx.updater.feed_url, "https://feed");
    EXPECT_TRUE(ctx.updater.active);
    EXPECT_THAT(ctx.external_bins, ElementsAre("kestrova-sidecar"));

    std::vector<std::string> directives;
    for (const auto& [name, sources] : ctx.csp)
        directives.push_back(name);
    // The order is checked as well as the names; it is not alphabetical, which would put
    // connect-src first.
    EXPECT_THAT(directives, ElementsAre("default-src", "connect-src", "img-src", "script-src",
                                        "style-src", "font-src"));
    // The match runs from one separator to the next, so an additional source in script-src would
    // fail it. The hash given without quotes above appears quoted in the header.
    EXPECT_THAT(ctx.csp_header("/index.html"),
                HasSubstr("; script-src 'self' 'sha256-shell'; style-src"));

    // Exactly the plug-in operations the interface uses.
    EXPECT_EQ(ctx.capability,
              (std::set<std::string>{"plugin:dialog|open", "plugin:dialog|save",
                                     "plugin:opener|open_url", "plugin:app|version",
                                     "plugin:updater|check", "plugin:updater|download_and_install",
                                     "plugin:process|restart", "plugin:resources|close"}));
}

TEST(AppContextTest, BrokenConfigurationIsRefusedWithTheReason) {
    // Malformed JSON must surface as a std::runtime_error; a parser exception not derived from it
    // would fail this check.
    EXPECT_THROW(shell::generate_app_context("{", generated::ui_assets(), {}, {}),
                 std::runtime_error);
    try {
        shell::generate_app_context(R"({"productName": "Kestrova"})", generated::ui_assets(), {},
                                    {});
        // Reached only if nothing was thrown. FAIL returns from the test, so a configuration that
        // is wrongly accepted cannot pass.
        FAIL();
    } catch (const std::runtime_error& e) {
        // The message must name the missing key in quotes, so the reader knows which entry to add.
        EXPECT_THAT(e.what(), HasSubstr("\"version\""));
    }
}

TEST(PluginsTest, OpenerTakesBrowserMailAndPhoneLinksOnly) {
    TempDir dir;
    const fs::path log = dir / "opener.log";
    install_stub_opener(dir / "bin", log);
    // open_url must be in the capability, or the refusals below would pass merely because the
    // command was unknown.
    shell::Dispatcher d({"plugin:opener|open_url", "plugin:app|version"});
    shell::PluginHost host;
    host.app_version = "0.3.85";
    shell::register_plugins(d, host);
    EXPECT_EQ(call(d, "plugin:app|version").value, "0.3.85");
    // This command takes mail and phone links too, unlike open_url_in_browser, which refuses
    // mailto.
    for (const char* url : {"https://example.org/a?b", "mailto:a@b.example", "tel:+3112345"}) {
        fs::remove(log);
        EXPECT_TRUE(call(d, "plugin:opener|open_url", {{"url", url}}).ok) << url;
        EXPECT_EQ(read_text(log), std::string("argc=1\n") + url + "\n");
    }
    // Removed once before the loop and checked once after it: if any refused link reached the
    // opener, the log would exist again.
    fs::remove(log);
    for (const char* url :
         {"file:///etc/passwd", "/usr/bin/xterm", "HTTPS://x", "smb://host/share"}) {
        EXPECT_FALSE(call(d, "plugin:opener|open_url", {{"url", url}}).ok) << url;
    }
    EXPECT_FALSE(fs::exists(log));
}

TEST(DropTest, OnlyLocalFilesBecomePaths) {
    // Only file links with an empty host or localhost give a path; a named server, another scheme
    // or a relative path is dropped without an error. Percent codes are decoded to bytes: %C3%A4
    // becomes the two UTF-8 bytes of one letter, and %20 a space.
    EXPECT_THAT(platform::local_paths_from_uris({
                    "file:///home/ana/Statements/M%C3%A4rz%202024.pdf",
                    "file://localhost/tmp/a.pdf",
                    "file://fileserver/share/b.pdf",
                    "https://example.org/c.pdf",
                    "file:relative.pdf",
                    "not a uri",
                }),
                ElementsAre("/home/ana/Statements/M\xC3\xA4rz 2024.pdf", "/tmp/a.pdf"));
}

TEST(ShellStartTest, WithoutADisplayItSaysSoInOneLine) {
    TempDir dir;
    // Both display variables are emptied, so the test also works on a desktop, and HOME points to
    // the temporary folder to keep the run out of the user's own.
    Child shell({KESTROVA_SHELL_EXE},
                {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"HOME", dir.path().string()}},
                dir / "out", dir / "err");
    auto status = shell.wait(20s);
    // No status means the shell was still running after 20 seconds, for instance waiting for a
    // display instead of giving up.
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    const std::string err = read_text(dir / "err");
    // Exactly one line break means that the reason and the suggested command checked below share a
    // single line, with no toolkit warnings around it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_THAT(err, HasSubstr("no display available"));
    EXPECT_THAT(err, HasSubstr("xvfb-run -a"));
}

}  // namespace
}  // namespace kestrova::test
