#!/usr/bin/env bash
# run_unprivileged_test.sh WRAPPER SCRATCH: runs the unprivileged wrapper on
# stand-in test programs written under SCRATCH and compares its verdicts with
# what each deserves: a run without root rights whose cases all passed
# passes; a skipped case, no case at all or a failing program fails it.
set -uo pipefail
wrapper=$1
scratch=$2
failures=0
# The sanitizer suite's own settings would reach the stand-ins.
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
rm -rf "$scratch"
mkdir -p "$scratch"

# A stand-in that reports its user and whether it can write its TMPDIR, then
# prints the given GoogleTest summary line and exits with the given status.
stand_in() {
  local path=$scratch/$1 summary=$2 status=$3
  printf '#!/bin/sh\necho "uid=$(id -u)"\ntouch "$TMPDIR/probe" && echo "tmp writable"\necho "%s"\nexit %s\n' \
    "$summary" "$status" >"$path"
  chmod 700 "$path"
  echo "$path"
}

expect() {
  local name=$1 want_status=$2 program=$3
  local out status
  out=$(bash "$wrapper" "$program" 2>&1)
  status=$?
  local wrong=""
  ((want_status == 0 && status != 0 || want_status != 0 && status == 0)) && wrong="status $status"
  [[ $out == *"uid=0"* ]] && wrong="$wrong ran as root"
  [[ $out == *"tmp writable"* ]] || wrong="$wrong TMPDIR not writable"
  [[ -z ${LSAN_OPTIONS:-} || $out == *"leak:kept_on_purpose"* ]] || wrong="$wrong suppressions unread"
  if [[ -n $wrong ]]; then
    echo "FAIL $name:$wrong, output:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect "passing cases pass" 0 "$(stand_in passes '[  PASSED  ] 2 tests.' 0)"
expect "a skipped case fails" 1 "$(stand_in skips '[  SKIPPED ] 1 test, listed below:' 0)"
expect "no case at all fails" 1 "$(stand_in empty '[  PASSED  ] 0 tests.' 0)"
expect "a failing program fails" 1 "$(stand_in fails '[  FAILED  ] 1 test, listed below:' 1)"

# Sanitizer files in a folder only root may enter: the suppressions are
# read, and a report written under log_path comes back to its folder.
mkdir -m 700 "$scratch/private" "$scratch/private/reports"
echo "leak:kept_on_purpose" >"$scratch/private/lsan.supp"
cat >"$scratch/sanitized" <<'PROGRAM'
#!/bin/sh
echo "uid=$(id -u)"
touch "$TMPDIR/probe" && echo "tmp writable"
supp=${LSAN_OPTIONS#*suppressions=}
cat "${supp%%:*}"
log=${TSAN_OPTIONS#*log_path=}
echo "a report" >"${log%% *}.42"
echo "[  PASSED  ] 1 test."
PROGRAM
LSAN_OPTIONS="detect_leaks=1:suppressions=$scratch/private/lsan.supp:print_suppressions=0" \
  TSAN_OPTIONS="halt_on_error=1 log_path=$scratch/private/reports/report second_deadlock_stack=1" \
  expect "sanitizer files reach the unprivileged run" 0 "$scratch/sanitized"
if [[ ! -f $scratch/private/reports/report.42 ]]; then
  echo "FAIL the sanitizer's report did not come back"
  failures=$((failures + 1))
fi

((failures == 0))
