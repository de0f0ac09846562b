# Helpers sourced by the suites.

# Every test has a TIMEOUT of its own; this one stops a test that was given
# none, so that no deadlock holds CI until the job's own limit.
ctest_default_timeout=1500

# One ctest run in build folder $1 with further ctest arguments; adds its
# counts to the totals in $ctest_passed and $ctest_failed. A run that
# matched no test counts nothing; one that reported no summary counts as a
# failure.
ctest_pass() {
  local dir=$1; shift
  local log
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure --timeout "$ctest_default_timeout" -j "$(nproc)" "$@" 2>&1 |
    tee "$log"
  local rc=${PIPESTATUS[0]}
  local total failed
  total=$(sed -n -E 's/.* tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/p' "$log" | tail -n 1)
  failed=$(sed -n -E 's/.* tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
  if [[ -z $total ]] && grep -q '^No tests were found' "$log"; then
    total=0 failed=0 rc=0
  fi
  # ctest lists what failed after this line, one test per line.
  if [[ -n ${VORLEN_FAILURES:-} ]]; then
    sed -n '/^The following tests FAILED:/,/^[^[:space:]]/{/^[[:space:]]/p}' "$log" |
      sed "s|^|$dir: |" >>"$VORLEN_FAILURES"
  fi
  rm -f "$log"
  if [[ -z $total ]]; then
    ctest_failed=$((ctest_failed + 1))
    return 1
  fi
  ctest_passed=$((ctest_passed + total - failed))
  ctest_failed=$((ctest_failed + failed))
  return "$rc"
}

# Runs ctest in build folder $1 with any further ctest arguments, and records
# its counts. Every test counts its first run, except the window and
# end-to-end tests (label "window"): they start real displays and servers,
# which a loaded machine can starve, so a failing one runs once more; a real
# fault fails both times. Arguments that leave the window label out run one
# pass only.
run_ctest() {
  local dir=$1; shift
  local status=0
  ctest_passed=0 ctest_failed=0
  ctest_pass "$dir" -LE window "$@" || status=1
  if [[ " $* " != *" -LE window "* ]]; then
    ctest_pass "$dir" -L window --repeat until-pass:2 "$@" || status=1
  fi
  echo "$ctest_passed $ctest_failed" >>"$VORLEN_RESULTS"
  return "$status"
}
