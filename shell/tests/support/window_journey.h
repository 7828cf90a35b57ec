// What the window tests with the real service share: a private HOME and installation, the
// service's own address and secret, the tiny model, generated statements, and the page and
// dialog steps a user takes (fill, click, pick a file in the native dialog, take a screenshot).
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/app.h"
#include "platform/json.h"
#include "support/test_util.h"

namespace kestrova::test {

using namespace std::chrono_literals;

// The folder the real service and its build tools (statement-fixtures, the tiny model) are in.
fs::path real_bin_dir();

// The service's outside peers, sent to a loopback port where nothing listens.
void close_outside_peers();
void reopen_outside_peers();

// A window test on the real service and the built interface: HOME and the installation are
// private folders, and every service the installation started is ended afterwards. Skipped
// where either is not built.
class RealWindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // An empty workspace: the service's first start would otherwise add the demo case.
    void start_without_demo_case();
    // The shell's options for this installation, on whatever port is free.
    shell::ShellOptions shell_options() const;
    // The tiny model, written into files_; empty when the tool failed.
    fs::path make_tiny_model();
    // Generated statements (by preset name) written into files_ as <name>.pdf.
    bool make_statements(const std::vector<std::string>& names);

    TempDir home_, install_, files_;
};

// Page helpers: fill a field by its label or accessible name as typing does, click a button
// by its text (inside an element when a selector is given), move between screens the way the
// analysis bar does, and keep every page error in window.__errors.
extern const char* const kPageHelpers;

std::string text_of(WebKitWebView* view);
bool page_shows(WebKitWebView* view, const std::string& needle, std::chrono::milliseconds limit);
// True once an element matching the selector is in the page.
bool page_has(WebKitWebView* view, const std::string& selector, std::chrono::milliseconds limit);
// The text of the first element matching the selector once it is drawn, else empty.
std::string text_at(WebKitWebView* view, const std::string& selector);
int count_of(WebKitWebView* view, const std::string& selector);
// True when the script (run once) returned true.
bool page_true(WebKitWebView* view, const std::string& script);
// Clicks the button with this text (needs kPageHelpers) once it is there and enabled.
bool click(WebKitWebView* view, const std::string& text, const std::string& within = "",
           std::chrono::milliseconds limit = 15s);
void go_to(WebKitWebView* view, const std::string& path);

// The native file dialog once it shows, else null.
GtkFileChooser* open_file_chooser(std::chrono::milliseconds limit = 15s);
bool file_chooser_gone();
// Answers the open dialog with the given file (a save dialog: its folder and name).
void answer_chooser(GtkFileChooser* chooser, const fs::path& file, bool save);
// Clicks the drop zone of the card-th account card and picks the file in the native dialog.
::testing::AssertionResult pick_on_card(WebKitWebView* view, int card, const fs::path& file);

// The window's service as the page knows it: a client on its port carrying its secret.
std::unique_ptr<httplib::Client> window_service(WebKitWebView* view);
// Has the service run the given model and waits until it is ready.
::testing::AssertionResult use_model(httplib::Client& service, const fs::path& model);

// Fields by their label (or accessible name) and the text typed into each.
using Fields = std::vector<std::pair<std::string, std::string>>;

// The first start as a new user meets it: the greeting (shown once the service's port is
// known), the model made the service's, the page helpers, and a case from the new-case form's
// fields, up to its first account card. `on_form` runs while the empty form shows. `service`
// is the window's service.
::testing::AssertionResult start_first_case(WebKitWebView* view, const fs::path& model,
                                            const Fields& fields,
                                            std::unique_ptr<httplib::Client>& service,
                                            const std::function<void()>& on_form = {});
// "Add another bank" on Home, with the tile's fields, until the case has one card more.
::testing::AssertionResult add_account(WebKitWebView* view, const Fields& fields);

// The window at the smallest size the product supports, 1280 x 720.
void fit_window(WebKitWebView* view);

// Screenshots of the window at the smallest size the product supports, 1280 x 720; numbered
// in the order taken when asked.
class Screenshots {
  public:
    explicit Screenshots(fs::path dir, bool numbered = false);
    void take(WebKitWebView* view, const std::string& name);

  private:
    fs::path dir_;
    bool numbered_;
    int step_ = 0;
};

}  // namespace kestrova::test
