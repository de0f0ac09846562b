#pragma once

// How the launcher's web view is set up: the one local page it shows needs
// little of what a browser offers, and each thing left on costs memory or
// work in the web process.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "context/app_context.h"
#include "shell/gobject_ref.h"

namespace vorlen::shell {

// The settings the page's view runs with. `developer_tools` adds the web
// inspector and the console on standard output.
GObjectRef<WebKitSettings> launcher_web_settings(bool developer_tools);

// The context's caches, sized for one page that lives as long as the window.
void tune_web_context(WebKitWebContext* context);

// Paints the window and the view in `colour` until the page paints over
// them, so a starting window is never drawn in the theme's colours.
void paint_background(GtkWindow* window, WebKitWebView* view, const context::Rgba& colour);

}  // namespace vorlen::shell
