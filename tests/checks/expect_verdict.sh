# Sourced by the tests of the tree checks: expect NAME STATUS TEXT ROOT runs
# the check in $check on the tree at ROOT and counts in $failures a run that
# does not end with STATUS or does not print TEXT.
expect() {
  local name=$1 want_status=$2 want_text=$3 root=$4
  local out status
  out=$("$check" "$root" 2>&1)
  status=$?
  if [[ $status -ne $want_status || $out != *"$want_text"* ]]; then
    echo "FAIL $name: status $status, output:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
