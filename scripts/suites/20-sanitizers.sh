#!/usr/bin/env bash
# Everything built with AddressSanitizer and UndefinedBehaviorSanitizer, the
# window included: the core tests, the window and end-to-end tests, and the
# stress test of folder moves and installs. The window's libraries are not
# instrumented; the leaks they keep on purpose are listed, one comment each,
# in scripts/sanitizers/lsan-suppressions.txt, and the one report of theirs
# that UndefinedBehaviorSanitizer makes in ubsan-suppressions.txt.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/suites/lib.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/sanitizers/ubsan-suppressions.txt"
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/lsan-suppressions.txt:print_suppressions=0"
cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan || exit 1
run_ctest build-asan
