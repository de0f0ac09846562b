#pragma once

// WebKit serves its remote inspector to anyone who names an address in the
// launcher's environment, and through the inspector every script runs in
// the page, our interface's commands included. Only a launcher with
// developer tools may offer that.

namespace vorlen::shell {

// Removes the variables WebKit starts its inspector servers from. Call it
// before any WebKit or GTK object exists, while no other thread runs.
void remove_inspector_variables();

}  // namespace vorlen::shell
