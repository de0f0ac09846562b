#!/usr/bin/env bash
# run_unprivileged.sh PROGRAM [ARGS...]: runs a GoogleTest program as a user
# without root rights, for the cases that need folder permissions to hold
# (root ignores them). As root it runs a copy of PROGRAM as "nobody" in a
# scratch folder, since the build folder may sit where nobody cannot reach;
# as anyone else it runs PROGRAM as it is. Fails, rather than passing, when
# it cannot drop root, when no case ran or when a case skipped.
set -uo pipefail
program=$1
shift

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp"
run=()
declare -A log_dirs=()

if [[ $(id -u) -eq 0 ]]; then
  chmod 755 "$scratch"
  cp "$program" "$scratch/"
  program=$scratch/$(basename "$program")
  chmod 755 "$program"
  chown nobody:nogroup "$scratch/tmp"
  run=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  uid=$("${run[@]}" id -u) || uid=
  if [[ -z $uid || $uid -eq 0 ]]; then
    echo "run_unprivileged: could not drop root" >&2
    exit 1
  fi
  # The sanitizers' suppression files are copied where nobody can read them;
  # their reports are written to the scratch folder and moved back after.
  for var in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    value=${!var:-}
    [[ -n $value ]] || continue
    suppressions=$(grep -oE '(^|[ :])suppressions=[^ :]+' <<<"$value" | sed 's/.*suppressions=//')
    if [[ -n $suppressions ]]; then
      cp "$suppressions" "$scratch/$var.supp"
      value=${value//suppressions=$suppressions/suppressions=$scratch/$var.supp}
    fi
    log_path=$(grep -oE '(^|[ :])log_path=[^ :]+' <<<"$value" | sed 's/.*log_path=//')
    if [[ -n $log_path ]]; then
      mkdir -p "$scratch/$var.logs"
      chown nobody:nogroup "$scratch/$var.logs"
      log_dirs[$scratch/$var.logs]=$(dirname "$log_path")
      value=${value//log_path=$log_path/log_path=$scratch/$var.logs/$(basename "$log_path")}
    fi
    export "$var=$value"
  done
fi

cd "$scratch" || exit 1
output=$scratch/output
TMPDIR=$scratch/tmp "${run[@]}" "$program" "$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}

for from in "${!log_dirs[@]}"; do
  if compgen -G "$from/*" >/dev/null; then cp "$from"/* "${log_dirs[$from]}/"; fi
done

if ((status != 0)); then exit "$status"; fi
if ! grep -qE '^\[  PASSED  \] [1-9][0-9]* test' "$output"; then
  echo "run_unprivileged: no test ran" >&2
  exit 1
fi
if grep -q '^\[  SKIPPED \]' "$output"; then
  echo "run_unprivileged: a test skipped as an unprivileged user" >&2
  exit 1
fi
