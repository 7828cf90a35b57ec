// The main window: a web view showing the embedded interface from kestrova://localhost/.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.h"
#include "platform/bridge.h"
#include "platform/window_config.h"

namespace kestrova::platform {

inline constexpr std::string_view kAppOrigin = "kestrova://localhost";

// What the application above hands the window: what it serves, who answers the page, where
// errors go.
struct WindowHost {
    const EmbeddedAssets* assets = nullptr;  // served from kAppOrigin; outlives the window
    // The Content-Security-Policy header sent with a served path.
    std::function<std::string(std::string_view path)> csp_header;
    CommandRunner commands;                               // the page's bridge calls
    std::function<void(std::string_view line)> err_line;  // callable from any thread
};

class MainWindow {
  public:
    // `dev_url` loads the interface from the development server there instead of the embedded
    // files.
    MainWindow(const WindowConfig& config, WindowHost host,
               const std::filesystem::path& web_data_dir, std::optional<std::string> dev_url);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void show();
    GtkWindow* window() const { return GTK_WINDOW(window_); }
    WebKitWebView* view() const { return view_; }
    Bridge& bridge() { return *bridge_; }
    bool origin_allowed(std::string_view uri) const;

  private:
    static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                  gpointer self);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self);
    static void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint,
                             guint, gpointer self);
    void send_drop();

    WindowHost host_;
    std::string start_uri_;
    std::string dev_origin_;
    GtkWidget* window_ = nullptr;
    gulong quit_handler_ = 0;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    std::unique_ptr<Bridge> bridge_;

    struct DropState {
        GdkDragContext* context = nullptr;
        std::vector<std::string> paths;
        int x = 0, y = 0;
        bool have_data = false, dropped = false;
    } drop_;
};

}  // namespace kestrova::platform
