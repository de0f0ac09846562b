#include "shell/inspector_environment.h"

#include <cstdlib>
#include <initializer_list>

namespace vorlen::shell {

void remove_inspector_variables() {
    // The launcher otherwise never changes its environment. This is the one
    // exception, and it is safe only because it runs before any thread (of
    // ours, GLib's or WebKit's) could read the environment at the same time.
    // Web processes inherit what is left, so they see neither variable.
    for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) ::unsetenv(name);
}

}  // namespace vorlen::shell
