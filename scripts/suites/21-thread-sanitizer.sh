#!/usr/bin/env bash
# The core, the launcher commands and the download pool built with
# ThreadSanitizer (clang 16); runs the test programs whose code starts threads.
# A report fails the suite even when its test passed when run again.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/suites/lib.sh

reports=$PWD/build-tsan/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 log_path=$reports/report \
suppressions=$PWD/scripts/tsan-suppressions.txt external_symbolizer_path=/usr/bin/llvm-symbolizer-16"
cmake --preset tsan >/dev/null || exit 1
cmake --build --preset tsan || exit 1
run_ctest build-tsan -L '^(common|engine|engine_host|net|launcher|library|platform)$'
rc=$?
if compgen -G "$reports/report.*" >/dev/null; then
  cat "$reports"/report.*
  echo "ThreadSanitizer reported the races above"
  echo "0 1" >>"$VORLEN_RESULTS"
  exit 1
fi
exit "$rc"
