#!/usr/bin/env bash
# every_test_has_a_timeout_test.sh BUILD: fails when a test of the build in
# BUILD has no TIMEOUT of its own, so that a deadlock there would wait for
# the suites' long default instead of failing its test.
set -uo pipefail
build=$1

listing=$(ctest --test-dir "$build" --show-only=json-v1) || exit 1
count=$(jq '.tests | length' <<<"$listing")
untimed=$(jq -r '.tests[] | select([.properties[]? | select(.name == "TIMEOUT")] | length == 0) | .name' \
  <<<"$listing")
if [[ -n $untimed ]]; then
  echo "tests without a TIMEOUT:"
  echo "$untimed"
  exit 1
fi
echo "all $count tests have a TIMEOUT"
((count > 0))
