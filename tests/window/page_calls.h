#pragma once

// Script pieces for Automation::eval.

namespace vorlen::testing {

// Defines `settle(name, args)`: invokes a command through the page's bridge
// and resolves to {ok: true, value} or {ok: false, error}, never rejecting,
// so one script can report several outcomes.
inline constexpr const char* kSettle = R"(
    const settle = async (name, args = {}) => {
      try { return { ok: true, value: await window.vorlenShell.invoke(name, args) }; }
      catch (error) { return { ok: false, error }; }
    };)";

}  // namespace vorlen::testing
