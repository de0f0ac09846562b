/*
 * Builds the launcher's single GTK window around a WebKit view. create sets up, in order, a data
 * store under the data folder, a web context with the asset scheme and optional extra
 * certificates, a user script limited to the app origin and any dev server, the view, and then the
 * window with size hints, icons and signal handlers. Since the window may lack decorations, button
 * and motion handlers on the view provide edge resizing and cursors, and record the last press for
 * start_dragging. on_destroy clears window_ and view_, which each public method tests first, so
 * later calls do nothing.
 */
#include "shell/launcher_window.h"

#include <cmath>
#include <cstdio>

#include <gdk/gdkx.h>

#include "context/asset_server.h"
#include "context/dev_server.h"
#include "context/request_gate.h"
#include "context/security_policy.h"
#include "shell/asset_scheme.h"
#include "shell/content_host_trust.h"
#include "shell/web_view_settings.h"

namespace vorlen::shell {

namespace {

// Width, in pixels, of the band along the window's edges that resizes it.
constexpr double kResizeBorder = 6.0;

// The window's icon list, from the PNG images; images that do not decode are
// left out.
GObjectList icon_list(const std::vector<context::IconImage>& icons) {
    GObjectList list;
    for (const auto& icon : icons) {
        // Each image gets a fresh loader, so one bad PNG cannot spoil the next; a loader that
        // cannot be made just skips that icon.
        auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
        if (!loader) continue;
        if (gdk_pixbuf_loader_write(loader.get(), icon.png.data(), icon.png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader.get(), nullptr)) {
            // The pixbuf belongs to the loader, so the list takes a reference of its own, which
            // g_list_free_full drops later.
            if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.get()))
                list.reset(g_list_append(list.release(), g_object_ref(image)));
        } else {
            // The loader is still closed after a failed write, with its error ignored, before the
            // reference is released.
            gdk_pixbuf_loader_close(loader.get(), nullptr);
        }
    }
    return list;
}

const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    }
    // Reached only for an edge value outside the eight listed.
    return "default";
}

}  // namespace

Expected<std::unique_ptr<LauncherWindow>> LauncherWindow::create(const WindowOptions& options,
                                                                 const context::AppContext& app) {
    std::unique_ptr<LauncherWindow> self(new LauncherWindow());
    const auto& settings = options.settings;
    // Both are kept for later: the page address is loaded only by load_page, after create returns.
    self->label_ = settings.label;
    self->page_address_ = context::window_page_address(settings, app.dev_server);

    // A data folder "D" gives "D/webview" for stored data and "D/webview/cache" for the cache.
    std::string data_dir = options.data_folder + "/webview";
    std::string cache_dir = options.data_folder + "/webview/cache";
    auto data_manager = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    // A null from either constructor ends create with an error before any widget is made.
    if (!data_manager) return Error("Could not create the web view's data store.");
    self->web_context_ =
        GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    if (!self->web_context_) return Error("Could not create the web view's context.");
    tune_web_context(self->web_context_.get());
    register_asset_scheme(self->web_context_.get(), app);
    if (options.extra_certificates) {
        // Without them only the content host's images fail to show; the
        // launcher's own downloads read the file again and report it.
        auto trusted = trust_content_host_certificates(self->web_context_.get(), *options.extra_certificates,
                                                       context::content_origin());
        // The failure is only printed to stderr; create carries on and still succeeds.
        if (!trusted) std::fprintf(stderr, "%s\n", trusted.error().text().c_str());
    }

    self->content_manager_ = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The pattern covers every path under the app origin, which is where the asset scheme serves
    // the page.
    const std::string origin_pattern = std::string(context::kAppOrigin) + "/*";
    // WebKit's script patterns name no port; the page bridge still compares
    // the dev server's whole origin, port included.
    const std::string dev_pattern =
        app.dev_server ? app.dev_server->scheme + "://" + app.dev_server->host.value_or("") + "/*" : std::string();
    // A null entry ends the allow list, so with no dev server the second slot ends it and only the
    // app origin gets the script.
    const char* allow_list[] = {origin_pattern.c_str(), app.dev_server ? dev_pattern.c_str() : nullptr, nullptr};
    // Released at the end of create, after the content manager has taken the script.
    const GLibPtr<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(options.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(self->content_manager_.get(), script.get());

    // Developer tools decide these settings and, further down, whether the page's context menu is
    // kept.
    auto web_settings = launcher_web_settings(options.developer_tools);
    // The view is created floating and sunk by the window that packs it.
    self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->web_context_.get(),
                                               "user-content-manager", self->content_manager_.get(), "settings",
                                               web_settings.get(), nullptr));

    self->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(self->window_, settings.title.c_str());
    gtk_window_set_decorated(self->window_, settings.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(self->window_, settings.resizable ? TRUE : FALSE);
    gtk_window_set_default_size(self->window_, static_cast<int>(settings.width), static_cast<int>(settings.height));
    GdkGeometry geometry{};
    int hints = 0;
    // Hints are set only when a limit is given; a missing side of the pair becomes 0, so min_width
    // 780 without min_height sets 780 by 0.
    if (settings.min_width || settings.min_height) {
        geometry.min_width = static_cast<int>(settings.min_width.value_or(0));
        geometry.min_height = static_cast<int>(settings.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (settings.max_width || settings.max_height) {
        // A missing maximum side becomes G_MAXSHORT, so only the side that was given is capped.
        geometry.max_width = static_cast<int>(settings.max_width.value_or(G_MAXSHORT));
        geometry.max_height = static_cast<int>(settings.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(self->window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    // When no icon decodes the list is null and the window keeps its default icon.
    if (const GObjectList icons = icon_list(options.icons)) gtk_window_set_icon_list(self->window_, icons.get());
    if (settings.background_color) paint_background(self->window_, self->view_, *settings.background_color);
    gtk_container_add(GTK_CONTAINER(self->window_), GTK_WIDGET(self->view_));

    // The view must receive these events for the press, release and motion handlers below to be
    // called.
    gtk_widget_add_events(GTK_WIDGET(self->view_),
                          GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    // Handlers get the raw LauncherWindow pointer; the destructor disconnects them by that same
    // pointer.
    g_signal_connect(self->view_, "button-press-event", G_CALLBACK(&LauncherWindow::on_press), self.get());
    g_signal_connect(self->view_, "button-release-event", G_CALLBACK(&LauncherWindow::on_release), self.get());
    g_signal_connect(self->view_, "motion-notify-event", G_CALLBACK(&LauncherWindow::on_motion), self.get());
    g_signal_connect(self->view_, "decide-policy", G_CALLBACK(&LauncherWindow::on_decide_policy), self.get());
    // No second window, ever: links that ask for one are refused outright.
    g_signal_connect(
        self->view_, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    // Script dialogs would block the page's thread under a window the player
    // cannot see around; the page never needs them.
    g_signal_connect(self->view_, "script-dialog",
                     G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    if (!options.developer_tools) {
        g_signal_connect(self->view_, "context-menu",
                         G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                        gpointer) -> gboolean { return TRUE; }),
                         nullptr);
    }
    // on_destroy runs whenever GTK destroys the window, however that comes about, and clears the
    // pointers the other methods test.
    g_signal_connect(self->window_, "destroy", G_CALLBACK(&LauncherWindow::on_destroy), self.get());
    return self;
}

LauncherWindow::~LauncherWindow() {
    // Skipped once on_destroy has run, because the widgets are already gone then.
    if (window_) {
        // Handlers are disconnected first, so destroying the window does not call on_destroy on an
        // object being torn down.
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

void LauncherWindow::load_page() {
    if (!window_) return;
    webkit_web_view_load_uri(view_, page_address_.c_str());
}

void LauncherWindow::show() {
    if (!window_) return;
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
}

void LauncherWindow::minimize() {
    if (window_) gtk_window_iconify(window_);
}

void LauncherWindow::toggle_maximize() {
    if (!window_) return;
    if (gtk_window_is_maximized(window_))
        gtk_window_unmaximize(window_);
    else
        gtk_window_maximize(window_);
}

void LauncherWindow::close() {
    if (window_) gtk_window_close(window_);
}

void LauncherWindow::start_dragging() {
    // A move begun after the button was let go would leave the window manager
    // moving the window until the next click.
    if (!window_ || !last_press_.held) return;
    // Uses the recorded press: its button, root position rounded to whole pixels, and event time.
    gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), last_press_.x_root, last_press_.y_root,
                               last_press_.time);
}

void LauncherWindow::bring_to_front() {
    if (!window_) return;
    // Each request is made even when the one before had no effect.
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    // With the X server's own time, the window manager sees a request as
    // recent as the second start, not a stale one it may ignore.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    if (surface && GDK_IS_X11_WINDOW(surface))
        gtk_window_present_with_time(window_, gdk_x11_get_server_time(surface));
    else
        gtk_window_present(window_);
}

bool LauncherWindow::edge_at(double x, double y, GdkWindowEdge* edge) const {
    // No edges while maximized or when resizing is off, so those presses go to the page.
    if (!window_ || gtk_window_is_maximized(window_) || !gtk_window_get_resizable(window_)) return false;
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(view_), &area);
    // With a view 1180 pixels wide, x below 6 is west and x from 1174 up is east; likewise for y
    // and the height.
    const bool west = x < kResizeBorder, east = x >= area.width - kResizeBorder;
    const bool north = y < kResizeBorder, south = y >= area.height - kResizeBorder;
    // Corners are tested first, so a point in both bands picks the diagonal edge.
    if (north && west)
        *edge = GDK_WINDOW_EDGE_NORTH_WEST;
    else if (north && east)
        *edge = GDK_WINDOW_EDGE_NORTH_EAST;
    else if (south && west)
        *edge = GDK_WINDOW_EDGE_SOUTH_WEST;
    else if (south && east)
        *edge = GDK_WINDOW_EDGE_SOUTH_EAST;
    else if (north)
        *edge = GDK_WINDOW_EDGE_NORTH;
    else if (south)
        *edge = GDK_WINDOW_EDGE_SOUTH;
    else if (west)
        *edge = GDK_WINDOW_EDGE_WEST;
    else if (east)
        *edge = GDK_WINDOW_EDGE_EAST;
    else
        return false;
    return true;
}

gboolean LauncherWindow::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<LauncherWindow*>(data);
    // Double and triple clicks arrive as other event types; they pass to the page and are not
    // recorded.
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    // Recorded for every button before the edge test, so start_dragging can reuse its position and
    // time.
    self->last_press_ = {event->button, static_cast<int>(std::lround(event->x_root)),
                         static_cast<int>(std::lround(event->y_root)), event->time, true};
    GdkWindowEdge edge;
    // Only the primary button resizes; returning TRUE keeps that press from the page.
    if (event->button == GDK_BUTTON_PRIMARY && self->edge_at(event->x, event->y, &edge)) {
        gtk_window_begin_resize_drag(self->window_, edge, static_cast<gint>(event->button),
                                     static_cast<gint>(std::lround(event->x_root)),
                                     static_cast<gint>(std::lround(event->y_root)), event->time);
        return TRUE;
    }
    return FALSE;
}

gboolean LauncherWindow::on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<LauncherWindow*>(data);
    // Only releasing the recorded button clears `held`; releasing another button leaves a drag
    // possible.
    if (event->button == self->last_press_.button) self->last_press_.held = false;
    return FALSE;
}

gboolean LauncherWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<LauncherWindow*>(data);
    GdkWindowEdge edge;
    GdkWindow* target = gtk_widget_get_window(widget);
    // With button 1 held no edge cursor is set, so during a drag an edge cursor set earlier is
    // cleared below.
    if (!(event->state & GDK_BUTTON1_MASK) && self->edge_at(event->x, event->y, &edge)) {
        const auto cursor =
            GObjectRef<GdkCursor>::adopt(gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(edge)));
        gdk_window_set_cursor(target, cursor.get());
        self->edge_cursor_set_ = true;
        // TRUE keeps the motion from the page while the pointer is over a border band.
        return TRUE;
    }
    if (self->edge_cursor_set_) {
        // Hand the pointer back to the page, which sets its own cursors.
        gdk_window_set_cursor(target, nullptr);
        self->edge_cursor_set_ = false;
    }
    return FALSE;
}

gboolean LauncherWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            // Everything outside our origin is refused, dropped files
            // (file:// addresses) included.
            const char* target = webkit_uri_request_get_uri(request);
            // is_app_origin decides; a null URI counts as outside and is refused.
            if (target && context::is_app_origin(target))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            // Every navigation is decided here, so WebKit's default handling never applies to one.
            return TRUE;
        }
        // New-window requests are refused here as well as by the create handler.
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
        // Other decision types, such as responses, fall to WebKit's default handling.
        default: return FALSE;
    }
}

void LauncherWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<LauncherWindow*>(data);
    // The widgets are gone; nulling the pointers turns every later method, and the destructor,
    // into a no-op.
    self->window_ = nullptr;
    self->view_ = nullptr;
    // The callback is moved into a local first, so it runs at most once and stays alive even if it
    // destroys this LauncherWindow.
    if (auto callback = std::move(self->on_destroyed_)) callback();
}

}  // namespace vorlen::shell
