# Helpers sourced by the suites.

# Runs ctest in build folder $1 with any further ctest arguments, and records
# its counts. A test that fails is run once more: the window and network
# tests start real servers and displays, and a loaded machine can starve one
# run; a real fault fails both times.
run_ctest() {
  local dir=$1; shift
  local log
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local total failed
  total=$(sed -n -E 's/.* tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/p' "$log" | tail -n 1)
  failed=$(sed -n -E 's/.* tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  if [[ -z $total ]]; then
    echo "0 1" >>"$VORLEN_RESULTS"
    return 1
  fi
  echo "$((total - failed)) $failed" >>"$VORLEN_RESULTS"
  return "$rc"
}
