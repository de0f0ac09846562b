#!/usr/bin/env bash
# The house rules, checked by tools: no #include reaches a higher layer, no
# new call under src/engine or src/library writes by path, the
# C++ sources are formatted as .clang-format says and pass clang-tidy, the
# page passes ESLint. Each check counts as one test; each prints how long it
# took.
set -uo pipefail
cd "$(dirname "$0")/../.."

passed=0
failed=0
check() {
  local name=$1; shift
  echo "--- $name"
  local start=$SECONDS
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  echo "--- $name: $((SECONDS - start)) s"
}

check layers tools/checks/check-layers
check path-writes tools/checks/check-path-writes
check format tools/checks/check-format
# clang-tidy reads the compile commands of the dev build; configuring is enough.
check tidy bash -c 'cmake --preset dev >/dev/null && tools/checks/check-tidy build'
check page-lint bash -c 'cd web && npx eslint .'

echo "$passed $failed" >>"$VORLEN_RESULTS"
((failed == 0))
