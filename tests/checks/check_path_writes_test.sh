#!/usr/bin/env bash
# check_path_writes_test.sh CHECK SCRATCH: runs the check of path-based
# writes on trees written under SCRATCH and compares its verdicts with what
# each tree deserves, so that the CI check cannot pass whatever the tree holds.
set -uo pipefail
check=$1
scratch=$2
failures=0

# A tree whose engine writes only from descriptors, and reads by path.
make_tree() {
  local root=$1
  rm -rf "$root"
  mkdir -p "$root/src/engine" "$root/src/library" "$root/tools/checks"
  cat >"$root/src/engine/a.cpp" <<'CPP'
int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
::unlinkat(dir.get(), name.c_str(), 0);
::renameat(from.get(), a.c_str(), to.get(), b.c_str());
auto made = root.make_folder(path);  // not std::filesystem::create_directory(path)
VORLEN_TRY(save_file_atomically(root_folder, root.path() / kStateFileName, bytes));
CPP
  : >"$root/tools/checks/path-writes-allowed.txt"
}

source "$(dirname "$0")/expect_verdict.sh"

make_tree "$scratch/clean"
expect "writes from descriptors pass" 0 "0 path-taking write(s)" "$scratch/clean"

declare -A writes=(
  [filesystem]='std::filesystem::remove_all(root / "staging");'
  [alias]='fs::rename(from, to);'
  [open]='int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);'
  [unlink]='(void)::unlink(path.c_str());'
  [at_cwd]='::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE);'
  [stream]='std::ofstream out(path);'
  [save]='save_file_atomically(root / kStateFileName, bytes);'
  [platform]='(void)platform::remove_tree(path_);'
)
for kind in "${!writes[@]}"; do
  make_tree "$scratch/$kind"
  printf '%s\n' "${writes[$kind]}" >>"$scratch/$kind/src/library/b.cpp"
  expect "a new path-based write fails ($kind)" 1 "src/library/b.cpp:1: writes by path" "$scratch/$kind"
done

make_tree "$scratch/allowed"
printf '%s\n' 'fs::rename(from, to);' >>"$scratch/allowed/src/library/b.cpp"
printf '%s\n' '# why' 'src/library/b.cpp | fs::rename(from, to) | outside any game root' \
  >"$scratch/allowed/tools/checks/path-writes-allowed.txt"
expect "an allowed write with its reason passes" 0 "1 path-taking write(s)" "$scratch/allowed"

make_tree "$scratch/no-reason"
printf '%s\n' 'fs::rename(from, to);' >>"$scratch/no-reason/src/library/b.cpp"
printf '%s\n' 'src/library/b.cpp | fs::rename(from, to) |' >"$scratch/no-reason/tools/checks/path-writes-allowed.txt"
expect "an entry without a reason fails" 1 "none of them empty" "$scratch/no-reason"

make_tree "$scratch/stale"
printf '%s\n' 'src/library/b.cpp | fs::rename(from, to) | gone since' \
  >"$scratch/stale/tools/checks/path-writes-allowed.txt"
expect "an entry that lets nothing fails" 1 "lets nothing" "$scratch/stale"

make_tree "$scratch/elsewhere"
printf '%s\n' 'fs::remove(path);' >>"$scratch/elsewhere/src/library/b.cpp"
printf '%s\n' 'src/engine/a.cpp | fs::remove(path) | another file' \
  >"$scratch/elsewhere/tools/checks/path-writes-allowed.txt"
expect "an entry lets its own file only" 1 "src/library/b.cpp:1: writes by path" "$scratch/elsewhere"

((failures == 0))
