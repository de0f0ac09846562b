#include "shell/page_inbox.h"

#include "shell/gobject_ref.h"
#include "shell/page_interface_script.h"

namespace vorlen::shell {

namespace {

// `location` cannot be redefined by a page, so a document of another origin
// cannot pass the check by pretending.
std::string inbox_call(const char* call) {
    return std::string("const inbox = window.") + kInboxName +
           ";\n"
           "if (location.protocol + '//' + location.host !== origin || !inbox) return;\n" +
           call;
}

// GVariant strings must be UTF-8; a failure text built from a file name may
// not be. The page then sees U+FFFD in place of the stray bytes.
GVariant* text_variant(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return g_variant_new_string(text.c_str());
    GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return g_variant_new_string(valid.get());
}

// Booleans are not among the argument types WebKit converts, so flags and
// numbers go as doubles; request numbers stay below 2^53.
GVariant* number_variant(double value) { return g_variant_new_double(value); }

void call_page(WebKitWebView* view, const std::string& body, GVariantBuilder& arguments) {
    const GLibPtr<GVariant, g_variant_unref> sunk(g_variant_ref_sink(g_variant_builder_end(&arguments)));
    // No callback: the call's result is never turned into a script value on
    // this side, and a call that finds no inbox has nothing to report.
    webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), sunk.get(),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void send_answer(WebKitWebView* view, const std::string& origin, const std::string& page, std::uint64_t id, bool ok,
                 const std::string& text) {
    static const std::string body = inbox_call("inbox.answer(page, id, ok === 1, text);");
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "origin", text_variant(origin));
    g_variant_builder_add(&arguments, "{sv}", "page", text_variant(page));
    g_variant_builder_add(&arguments, "{sv}", "id", number_variant(static_cast<double>(id)));
    g_variant_builder_add(&arguments, "{sv}", "ok", number_variant(ok ? 1 : 0));
    g_variant_builder_add(&arguments, "{sv}", "text", text_variant(text));
    call_page(view, body, arguments);
}

void send_events(WebKitWebView* view, const std::string& origin, const std::string& page, const std::string& batch) {
    static const std::string body = inbox_call("inbox.events(page, batch);");
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "origin", text_variant(origin));
    g_variant_builder_add(&arguments, "{sv}", "page", text_variant(page));
    g_variant_builder_add(&arguments, "{sv}", "batch", text_variant(batch));
    call_page(view, body, arguments);
}

}  // namespace vorlen::shell
