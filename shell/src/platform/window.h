// The main window: a web view showing the embedded interface from kestrova://localhost/.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "lib/app_context.h"
#include "platform/bridge.h"

namespace kestrova::platform {

inline constexpr std::string_view kAppOrigin = "kestrova://localhost";

class MainWindow {
  public:
    // `dev_server` loads the interface from the development server instead of the embedded files.
    MainWindow(const shell::AppContext& context, const shell::Dispatcher& dispatcher,
               const std::filesystem::path& web_data_dir, bool dev_server);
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

    const shell::AppContext& context_;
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
