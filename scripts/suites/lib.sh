# Helpers sourced by the suites.

# Every test has a TIMEOUT of its own; this one stops a test that was given
# none, so that no deadlock holds CI until the job's own limit.
ctest_default_timeout=1500

# One ctest run in build folder $1 with further ctest arguments; adds its
# counts to the totals in $ctest_passed and $ctest_failed. A run that
# matched no test counts nothing; one that reported no summary counts as a
# failure. A test that failed and then passed when run again (--repeat) is
# named in $VORLEN_FLAKES.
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
  local failed_list
  failed_list=$(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/{/^[[:space:]]/p}' "$log")
  if [[ -n ${VORLEN_FAILURES:-} && -n $failed_list ]]; then
    sed "s|^|$dir: |" <<<"$failed_list" >>"$VORLEN_FAILURES"
  fi
  # A first run's result carries the "n/N" counter, a repeated one does not;
  # a test whose first run failed and which is not listed as failed passed
  # when run again.
  if [[ -n ${VORLEN_FLAKES:-} ]]; then
    local failed_names name
    failed_names=$(sed -E 's/^[[:space:]]*[0-9]+ - (.*) \([^)]*\)$/\1/' <<<"$failed_list")
    while read -r name; do
      grep -qxF -- "$name" <<<"$failed_names" || echo "$dir: $name" >>"$VORLEN_FLAKES"
    done < <(sed -n -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: (.+) \.*\*\*\*.*/\1/p' "$log")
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
# fault fails both times, and one that passes the second time is named as
# flaky in the summary. Arguments that leave the window label out run one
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
