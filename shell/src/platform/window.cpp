/*
 * Builds the GTK window around a WebKit view and answers what the page asks of it. The constructor
 * sets up the web context, the scheme handler, the bridge, the view and the window in that order,
 * and show() then loads the start address. Requests for the embedded interface come to
 * serve_asset, and navigations to decide_policy, which shares origin_allowed with the bridge. File
 * drops arrive as two separate signals, are gathered in drop_ and leave through the bridge as one
 * event. The static callbacks reach the object through the pointer passed at registration.
 */
#include "platform/window.h"

#include <libsoup/soup.h>

#include "platform/dialogs.h"
#include "platform/links.h"
#include "platform/spawn.h"

namespace kestrova::platform {

namespace {

// The callback copies both the address and the error function, so it stays valid if it runs after
// this function has returned.
void open_externally(const std::string& uri,
                     const std::function<void(std::string_view)>& err_line) {
    run_detached({"xdg-open", uri}, [uri, err_line](std::optional<std::string> error) {
        if (error) err_line("Could not open " + uri + ": " + *error);
    });
}

// WebKit does not take over the error, so it is freed here after the request has been finished.
void finish_not_found(WebKitURISchemeRequest* request, const char* path) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, WindowHost host,
                       const std::filesystem::path& web_data_dir,
                       std::optional<std::string> dev_url)
    : host_(std::move(host)) {
    const bool dev_server = dev_url.has_value();
    const std::string data_dir = (web_data_dir / "data").string();
    const std::string cache_dir = (web_data_dir / "cache").string();
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    // The context holds its own reference to the data manager, so the local one can go.
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    // The view treats pages of a custom scheme as insecure and refuses cross-origin requests to it
    // unless the scheme is registered for both.
    webkit_security_manager_register_uri_scheme_as_secure(security, "kestrova");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kestrova");
    // The handler keeps a bare pointer to this object, which must therefore stay at its address
    // while the context can still call it.
    webkit_web_context_register_uri_scheme(web_context_, "kestrova", serve_asset, this, nullptr);

    if (dev_server) {
        dev_origin_ = std::move(*dev_url);
        while (!dev_origin_.empty() && dev_origin_.back() == '/')
            dev_origin_.pop_back();
        start_uri_ = dev_origin_ + "/";
    } else {
        start_uri_ = std::string(kAppOrigin) + "/" + config.url;
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge comes before the view because the view takes its content manager at construction;
    // attach() follows once the view exists.
    bridge_ = std::make_unique<Bridge>(
        content, host_.commands, [this](std::string_view uri) { return origin_allowed(uri); });

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, dev_server);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                         "user-content-manager", content, "settings", settings,
                                         nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    bridge_->attach(view_);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable);
    if (config.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    // The container takes over the view's floating reference, so view_ is a borrowed pointer that
    // depends on window_.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), window_);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
    // The handler's id is kept for the destructor, which must be able to remove the window without
    // ending the main loop.
    quit_handler_ = g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
}

MainWindow::~MainWindow() {
    if (window_) {
        g_signal_handler_disconnect(window_, quit_handler_);
        gtk_widget_destroy(window_);
    }
    if (web_context_) g_object_unref(web_context_);
}

void MainWindow::show() {
    webkit_web_view_load_uri(view_, start_uri_.c_str());
    gtk_widget_show_all(window_);
}

bool MainWindow::origin_allowed(std::string_view uri) const {
    auto under = [&](std::string_view origin) {
        return !origin.empty() && uri.starts_with(origin) && uri.size() > origin.size() &&
               uri[origin.size()] == '/';
    };
    return under(kAppOrigin) || under(dev_origin_);
}

void MainWindow::serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed || g_strcmp0(g_uri_get_host(parsed), "localhost") != 0) {
        if (parsed) g_uri_unref(parsed);
        finish_not_found(request, uri);
        return;
    }
    // The result is null when the text holds an escaped slash or a malformed escape. The path is
    // then empty and goes through the same lookup and fallback as any other.
    char* decoded = g_uri_unescape_string(g_uri_get_path(parsed), "/");
    g_uri_unref(parsed);
    std::string path = decoded ? decoded : "";
    g_free(decoded);

    const EmbeddedAssets& assets = *self->host_.assets;
    auto body = assets.get_asset(path);
    // Routes of the interface are paths too: anything that is not a file is the page.
    if (!body) {
        // The path changes along with the body, because the content type and the policy header
        // below are derived from it: a route such as "/settings" must be sent as the page, not as
        // a file of unknown type.
        path = "/index.html";
        body = assets.get_asset(path);
    }
    if (!body) {
        finish_not_found(request, path.c_str());
        return;
    }
    const gsize size = body->size();
    // The stream gets its own copy of the body, since WebKit may read it after this function has
    // returned. For an empty file g_memdup2 gives null, which GBytes accepts with size 0.
    GBytes* bytes = g_bytes_new_take(g_memdup2(body->data(), size), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    const std::string type(mime_type_for(path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                self->host_.csp_header(path).c_str());
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The response takes ownership of the headers, so they are not released here, unlike the
    // response itself.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

gboolean MainWindow::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // Only navigation and new-window decisions carry a navigation action, so responses must leave
    // before the cast below. FALSE hands them to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Links meant for a new window go to the system's handler, never into an in-app window.
        if (is_external_link(target)) open_externally(target, self->host_.err_line);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The window never leaves the interface (a dropped file must not replace it, for one).
    if (self->origin_allowed(target) || target == "about:blank" || target == "about:srcdoc") {
        // Navigations inside frames are decided here too; about:srcdoc is the address of a frame
        // with inline content and belongs to no origin.
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

// The drop and its data can come in either order, so whichever handler runs second sends the
// event. A different drag context means a new drag, and what was gathered for the earlier one is
// discarded. The context is only compared, never dereferenced.
gboolean MainWindow::on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint,
                                  gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (self->drop_.context != context) self->drop_ = DropState{context};
    self->drop_.dropped = true;
    self->drop_.x = x;
    self->drop_.y = y;
    if (self->drop_.have_data) self->send_drop();
    return FALSE;  // the page still sees its own drop events
}

void MainWindow::on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint,
                              GtkSelectionData* selection, guint, guint, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (self->drop_.context != context) self->drop_ = DropState{context};
    std::vector<std::string> uris;
    // A selection without addresses gives null. The data still counts as received, with no paths,
    // and send_drop then emits nothing.
    if (char** list = gtk_selection_data_get_uris(selection)) {
        for (char** u = list; *u; ++u)
            uris.emplace_back(*u);
        g_strfreev(list);
    }
    self->drop_.paths = local_paths_from_uris(uris);
    self->drop_.have_data = true;
    if (self->drop_.dropped) self->send_drop();
}

// Takes the gathered state and resets it before anything else, even when there are no paths, so
// one drop cannot be sent twice.
void MainWindow::send_drop() {
    DropState drop = drop_;
    drop_ = DropState{};  // data the view fetches after the drop starts a fresh state
    if (drop.paths.empty()) return;
    Json paths = Json::array();
    for (const auto& p : drop.paths)
        paths.push_back(p);
    // The position is the one from the drop signal, in the view's coordinates. Dropping one file
    // at 10, 20 sends {"paths": ["/tmp/a.csv"], "x": 10, "y": 20}.
    bridge_->emit("file-drop", Json{{"paths", paths}, {"x", drop.x}, {"y", drop.y}});
}

}  // namespace kestrova::platform
