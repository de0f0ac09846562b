#include "shell/web_view_settings.h"

#include <cstdio>

namespace vorlen::shell {

GObjectRef<WebKitSettings> launcher_web_settings(bool developer_tools) {
    const gboolean tools = developer_tools ? TRUE : FALSE;
    return GObjectRef<WebKitSettings>::adopt(webkit_settings_new_with_settings(
        "enable-developer-extras", tools, "enable-write-console-messages-to-stdout", tools,
        "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE,
        "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
        // Without a GPU, compositing runs in software: with the news turning,
        // the web process took more than a core and over 350 MB with it, a
        // few percent and about 100 MB without (bench/idle_bench.sh). This
        // mode draws no backdrop filters, so the page does not rely on them.
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
        // The page never goes back or forward, so a page kept for that is
        // memory held for nothing.
        "enable-page-cache", FALSE,
        // Nothing the page uses: no sound, video, capture, 3D, old storage
        // kinds or link prefetching. (Hyperlink auditing is left alone: WebKit
        // dropped it and warns on every start when it is set.)
        "enable-media", FALSE, "enable-mediasource", FALSE, "enable-media-stream", FALSE, "enable-encrypted-media",
        FALSE, "enable-webaudio", FALSE, "enable-webgl", FALSE, "enable-webrtc", FALSE, "enable-html5-database", FALSE,
        "enable-offline-web-application-cache", FALSE, "enable-dns-prefetching", FALSE, "enable-site-specific-quirks",
        FALSE, nullptr));
}

void tune_web_context(WebKitWebContext* context) {
    // A model for a few local documents keeps the memory cache small but
    // present: without one, every turn of the news carousel would fetch its
    // image again from the content host.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
}

void paint_background(GtkWindow* window, WebKitWebView* view, const context::Rgba& colour) {
    GdkRGBA background{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);

    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", colour.red, colour.green,
                  colour.blue);
    auto provider = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    if (!gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr)) return;
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace vorlen::shell
