/*
 * Copies one page request out of a WebKit script message into a PageMessage of owned strings.
 * read_page_message first requires an object, then reads key, page, id, cmd and args in that
 * order, and stops at the first field that is absent or of the wrong type, returning nullopt.
 */
#include "shell/page_message.h"

#include <cmath>

#include "shell/gobject_ref.h"

namespace vorlen::shell {

namespace {

// Above it, doubles no longer hold every whole number, so two requests could
// share one.
constexpr double kLargestId = 9007199254740992.0;  // 2^53

bool string_property(JSCValue* object, const char* name, std::string* out) {
    auto value = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return false;
    GCharPtr text(jsc_value_to_string(value.get()));
    *out = text.get() ? text.get() : "";
    return true;
}

bool id_property(JSCValue* object, std::uint64_t* out) {
    auto value = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(object, "id"));
    if (!value || !jsc_value_is_number(value.get())) return false;
    const double id = jsc_value_to_double(value.get());
    // The range is written negated so that NaN, which fails every comparison, is refused too; 0,
    // 2.5 and 2^53+2 are refused, and 7.0 becomes 7.
    if (!(id >= 1 && id <= kLargestId) || std::trunc(id) != id) return false;
    *out = static_cast<std::uint64_t>(id);
    return true;
}

}  // namespace

std::optional<PageMessage> read_page_message(WebKitJavascriptResult* message) {
    JSCValue* value = message ? webkit_javascript_result_get_js_value(message) : nullptr;
    if (!value || !jsc_value_is_object(value)) return std::nullopt;
    PageMessage out;
    if (!string_property(value, "key", &out.key) || !string_property(value, "page", &out.page) ||
        !id_property(value, &out.id) || !string_property(value, "cmd", &out.command) ||
        !string_property(value, "args", &out.args))
        return std::nullopt;
    return out;
}

}  // namespace vorlen::shell
