#!/usr/bin/env bash
# The page: type check, unit tests (Vitest), the production build the shell
# embeds, and the browser tests in Debian's Chromium. Records the passed and
# failed counts of Vitest and the browser tests as one line.
set -uo pipefail
cd "$(dirname "$0")/../../web"

passed=0
failed=0
status=0
report() { echo "$passed $failed" >>"$VORLEN_RESULTS"; }

work=$(mktemp -d)
trap 'rm -rf "$work"; report' EXIT

echo "--- type check"
if ! npm run --silent typecheck; then
  failed=$((failed + 1)); status=1
fi

echo "--- unit tests"
npx vitest run --reporter=default --reporter=json --outputFile.json="$work/vitest.json"
rc=$?
if [[ -s $work/vitest.json ]]; then
  read -r p f < <(node -e 'const r=require(process.argv[1]); console.log(r.numPassedTests, r.numFailedTests + (r.numRuntimeErrorSuites||0))' "$work/vitest.json")
  passed=$((passed + p)); failed=$((failed + f))
  ((rc != 0 && f == 0)) && failed=$((failed + 1))
else
  failed=$((failed + 1))
fi
((rc != 0)) && status=1

echo "--- build"
if ! npm run --silent build; then
  failed=$((failed + 1))
  exit 1
fi

echo "--- browser tests"
node --test --test-concurrency=2 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$work/browser.tap" \
  browser-tests/
rc=$?
p=$(sed -n -E 's/^# pass ([0-9]+)$/\1/p' "$work/browser.tap" | tail -n 1)
f=$(sed -n -E 's/^# fail ([0-9]+)$/\1/p' "$work/browser.tap" | tail -n 1)
if [[ -z $p ]]; then
  failed=$((failed + 1))
else
  passed=$((passed + p)); failed=$((failed + f))
  ((rc != 0 && f == 0)) && failed=$((failed + 1))
fi
((rc != 0)) && status=1

exit $status
