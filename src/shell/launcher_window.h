#pragma once

// The launcher's one window "main": an undecorated GtkWindow holding the web
// view that shows the embedded page. It draws no frame of its own, so it
// offers resizing from its edges and moving on request of the page.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/expected.h"
#include "context/app_context.h"
#include "shell/gobject_ref.h"

namespace vorlen::shell {

struct WindowOptions {
    context::WindowConfig settings;
    // The window's icon in several sizes (PNG images).
    std::vector<context::IconImage> icons;
    // Where the web view keeps local storage and its other site data.
    std::string data_folder;
    // Injected at document start into pages of our origin only.
    std::string page_script;
    // Developer tools and the context menu; a developer's explicit choice.
    bool developer_tools = false;
    // Certificates the web view accepts from the content host although no
    // authority the system trusts signed them (demo and test builds).
    std::optional<std::filesystem::path> extra_certificates;
};

class LauncherWindow {
public:
    // `app` (its assets above all) must outlive the window.
    static Expected<std::unique_ptr<LauncherWindow>> create(const WindowOptions& options,
                                                            const context::AppContext& app);
    ~LauncherWindow();
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    // Runs once when the window is gone (closed by the user or by close()).
    void on_destroyed(std::function<void()> callback) { on_destroyed_ = std::move(callback); }

    void load_page();
    void show();

    // The window commands of the page, and the hand-over of a second start.
    void minimize();
    void toggle_maximize();
    void close();
    void start_dragging();
    void bring_to_front();

    [[nodiscard]] bool alive() const { return window_ != nullptr; }
    [[nodiscard]] GtkWindow* window() const { return window_; }
    [[nodiscard]] WebKitWebView* view() const { return view_; }
    [[nodiscard]] WebKitUserContentManager* content_manager() const { return content_manager_.get(); }
    [[nodiscard]] const std::string& label() const { return label_; }

private:
    LauncherWindow() = default;

    static gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);

    // The resize edge under a point of the view, if it lies on the border.
    bool edge_at(double x, double y, GdkWindowEdge* edge) const;

    std::string label_;
    GtkWindow* window_ = nullptr;    // owned by GTK's list of toplevels
    WebKitWebView* view_ = nullptr;  // owned by window_
    GObjectRef<WebKitWebContext> web_context_;
    GObjectRef<WebKitUserContentManager> content_manager_;
    std::string page_address_;
    bool edge_cursor_set_ = false;  // so only a cursor we set is reset
    std::function<void()> on_destroyed_;

    // The latest press inside the view; a move started by the page continues
    // the press that asked for it.
    struct Press {
        guint button = 0;
        int x_root = 0, y_root = 0;
        guint32 time = 0;
        bool held = false;
    } last_press_;
};

}  // namespace vorlen::shell
