#!/usr/bin/env bash
# The core, the launcher commands and the download pool built with
# ThreadSanitizer (clang 16); runs the test programs whose code starts threads.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/suites/lib.sh

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-suppressions.txt"
cmake --preset tsan >/dev/null || exit 1
cmake --build --preset tsan || exit 1
run_ctest build-tsan -L '^(common|engine|engine_host|prefetch|launcher|library|platform)$'
