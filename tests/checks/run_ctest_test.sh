#!/usr/bin/env bash
# run_ctest_test.sh LIB SCRATCH: runs the suites' run_ctest (from LIB) on a
# small project made under SCRATCH, whose window-labelled tests fail once or
# always and whose other test hangs without a time-out of its own, and checks
# what the suite would report: the counts, the failures and the flaky test.
set -uo pipefail
lib=$1
scratch=$2
failures=0

rm -rf "$scratch"
mkdir -p "$scratch/project"
cat >"$scratch/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(scratch NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME hangs COMMAND sleep 600)
# Fails the first time only: the mark it leaves makes the second run pass.
# Its name has spaces, as parameterised test names can.
add_test(NAME "window.flaky case 1" COMMAND sh -c "test -e once || { : > once; exit 1; }")
add_test(NAME window.broken COMMAND false)
set_tests_properties("window.flaky case 1" window.broken PROPERTIES LABELS window)
CMAKE
cmake -S "$scratch/project" -B "$scratch/build" >/dev/null || exit 1

source "$lib"
ctest_default_timeout=3
export VORLEN_RESULTS=$scratch/results VORLEN_FAILURES=$scratch/failures VORLEN_FLAKES=$scratch/flakes
: >"$VORLEN_RESULTS"
: >"$VORLEN_FAILURES"
: >"$VORLEN_FLAKES"
run_ctest "$scratch/build" >"$scratch/log" 2>&1
status=$?

expect() {
  local name=$1 got=$2 want=$3
  if [[ $got != "$want" ]]; then
    printf 'FAIL %s:\n  got:  %s\n  want: %s\n' "$name" "$got" "$want"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect "the run fails" "$status" 1
expect "counts: the flaky test passed, the hang and the broken test failed" "$(cat "$VORLEN_RESULTS")" "2 2"
expect "failures name the hang (timed out) and the broken test" \
  "$(sed -E 's/^.*: [[:space:]]*[0-9]+ - //' "$VORLEN_FAILURES" | sort | paste -sd,)" "hangs (Timeout),window.broken (Failed)"
expect "the flaky test alone is named as flaky" "$(cat "$VORLEN_FLAKES")" "$scratch/build: window.flaky case 1"

((failures == 0)) || cat "$scratch/log"
((failures == 0))
