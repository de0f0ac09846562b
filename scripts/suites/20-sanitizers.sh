#!/usr/bin/env bash
# The same core tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/suites/lib.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan || exit 1
run_ctest build-asan -LE window
