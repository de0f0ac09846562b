#!/usr/bin/env bash
# Every libFuzzer target (clang 16) for a fixed number of inputs from its
# checked-in seeds, four at a time; each target counts as one test.
set -uo pipefail
cd "$(dirname "$0")/../.."

log=$(mktemp)
trap 'rm -f "$log"' EXIT
./scripts/fuzz --runs "${VORLEN_FUZZ_RUNS:-400000}" --jobs 4 | tee "$log"
rc=${PIPESTATUS[0]}
passed=$(grep -c -E '^[a-z_0-9]+ seconds=.* findings=0$' "$log")
failed=$(grep -c -E '^[a-z_0-9]+ seconds=.* findings=[1-9]' "$log")
((rc != 0 && failed == 0)) && failed=1
echo "$passed $failed" >>"$VORLEN_RESULTS"
exit "$rc"
