#!/usr/bin/env bash
# check_path_writes_test.sh CHECK SCRATCH: runs the check of path-based
# writes on trees written under SCRATCH and compares its verdicts with what
# each tree deserves, so that the CI check cannot pass whatever the tree holds.
set -uo pipefail
check=$1
scratch=$2
failures=0

# A tree whose engine writes only from descriptors, and reads by path; what
# comments and strings say is no call, nor is an algorithm named like one.
make_tree() {
  local root=$1
  rm -rf "$root"
  mkdir -p "$root/src/engine" "$root/src/library" "$root/src/platform" "$root/tools/checks"
  cat >"$root/src/engine/a.cpp" <<'CPP'
namespace vorlen {
Expected<void> keep(const RootFolder& root, const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::unlinkat(dir.get(), name.c_str(), 0);
    ::renameat(from.get(), a.c_str(), to.get(), b.c_str());
    auto meta = ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    VORLEN_TRY(root.make_folder(path));  // not std::filesystem::create_directory(path)
    VORLEN_TRY(root.remove_tree(path));
    VORLEN_TRY(save_file_atomically(root, root.path() / kStateFileName, bytes));
    log("std::filesystem::remove(path);");
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    std::ranges::copy(names, out);
    return success();
}
}  // namespace vorlen
CPP
  cat >"$root/src/platform/rename.h" <<'CPP'
namespace vorlen::platform {
Expected<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
Expected<std::uint64_t> free_space(const std::filesystem::path& path);
}  // namespace vorlen::platform
CPP
  : >"$root/tools/checks/path-writes-allowed.txt"
}

# add_function ROOT FILE NAME CODE: appends function NAME with CODE as its
# body to FILE; CODE starts on the function's second line.
add_function() {
  printf 'Expected<void> %s(const Chunk& chunk, std::string_view bytes) {\n%s\n}\n' "$3" "$4" >>"$1/$2"
}

source "$(dirname "$0")/expect_verdict.sh"

make_tree "$scratch/clean"
expect "writes from descriptors pass" 0 "0 path-taking write(s)" "$scratch/clean"

# Each on line 2 of src/engine/b.cpp, inside the function "added".
declare -A writes=(
  # The five that went past the check of single lines.
  [open_wrapped]=$'    int fd = ::open(target.c_str(),\n                    O_WRONLY | O_CREAT | O_CLOEXEC, 0644);'
  [std_rename]='    std::rename(from.c_str(), target.c_str());'
  [std_remove]='    std::remove(target.c_str());'
  [create_folder]='    VORLEN_TRY(platform::create_folder(target));'
  [save_by_variable]='    VORLEN_TRY(save_file_atomically(target, bytes));'
  # And more of the same kinds.
  [filesystem]='    std::filesystem::remove_all(root / "staging");'
  [filesystem_wrapped]=$'    std::filesystem::rename(\n        from, target);'
  [alias]='    fs::rename(from, to);'
  [by_lookup]='    remove_all(root / "staging");'
  [unlink]='    (void)::unlink(path.c_str());'
  [at_cwd]='    ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE);'
  [at_cwd_later]=$'    ::symlinkat(target.c_str(),\n                AT_FDCWD, name.c_str());'
  [at_cwd_kept]='    const int from = AT_FDCWD;'
  [open_at_cwd]='    int fd = ::openat(AT_FDCWD, path.c_str(), O_RDWR | O_CLOEXEC);'
  [open_flags_unknown]='    auto fd = platform::open_regular_file(target, flags, platform::LinkPolicy::refuse);'
  [fopen]='    FILE* f = std::fopen(path.c_str(), "a");'
  [stream]='    std::ofstream out(path);'
  [remove_tree]='    (void)platform::remove_tree(path_);'
  [handed_on]='    const auto make = platform::create_folder;'
  [std_handed_on]='    std::error_code (*wipe)(const fs::path&) = &std::filesystem::remove_all;'
  [in_a_macro]='#define WIPE(folder) std::filesystem::remove_all(folder)'
)
for kind in "${!writes[@]}"; do
  make_tree "$scratch/$kind"
  add_function "$scratch/$kind" src/engine/b.cpp added "${writes[$kind]}"
  expect "a new path-based write fails ($kind)" 1 "src/engine/b.cpp:2: writes by path in added" "$scratch/$kind"
done

# An entry names one call: its file, its function and its text, however the
# call is wrapped.
allowed_tree() {
  make_tree "$1"
  add_function "$1" src/library/b.cpp put $'    fs::rename(from, to);\n    int fd = ::open(target.c_str(),\n                    O_WRONLY | O_CREAT, 0644);'
  printf '%s\n' '# why' \
    'src/library/b.cpp | put | fs::rename(from, to) | outside any game root' \
    'src/library/b.cpp | put | ::open(target.c_str(), O_WRONLY | O_CREAT, 0644) | outside any game root too' \
    >"$1/tools/checks/path-writes-allowed.txt"
}
allowed_tree "$scratch/allowed"
expect "allowed writes with their reasons pass" 0 "2 path-taking write(s)" "$scratch/allowed"

allowed_tree "$scratch/second-function"
add_function "$scratch/second-function" src/library/b.cpp again '    fs::rename(from, to);'
expect "an entry does not let the same call in another function" 1 \
  "src/library/b.cpp:7: writes by path in again: fs::rename(from, to)" "$scratch/second-function"

allowed_tree "$scratch/second-call"
sed -i 's|^    fs::rename(from, to);$|&\n    fs::rename(from, to);|' "$scratch/second-call/src/library/b.cpp"
expect "an entry does not let a second call alike in its function" 1 \
  "src/library/b.cpp:3: writes by path in put: fs::rename(from, to)" "$scratch/second-call"

# A helper that takes a path and writes by path is itself a write wherever
# it is called: the entry for its own write lets nothing else.
make_tree "$scratch/helper"
printf '%s\n' 'Expected<void> make(const std::filesystem::path& folder) { return platform::create_folder(folder); }' \
  >"$scratch/helper/src/engine/b.cpp"
add_function "$scratch/helper" src/engine/b.cpp added '    VORLEN_TRY(make(root / "versions"));'
printf '%s\n' 'src/engine/b.cpp | make | platform::create_folder(folder) | its callers are listed' \
  >"$scratch/helper/tools/checks/path-writes-allowed.txt"
expect "a call of a helper that writes by path fails" 1 \
  "src/engine/b.cpp:3: writes by path in added: make(root / \"versions\")" "$scratch/helper"

make_tree "$scratch/method"
printf '%s\n' 'Expected<void> Cleaner::wipe(const std::filesystem::path& folder) { return platform::remove_tree(folder); }' \
  'Expected<void> Cleaner::run() { return other_->wipe(root_); }' >"$scratch/method/src/engine/b.cpp"
printf '%s\n' 'src/engine/b.cpp | Cleaner::wipe | platform::remove_tree(folder) | its callers are listed' \
  >"$scratch/method/tools/checks/path-writes-allowed.txt"
expect "a call of a member that writes by path fails" 1 \
  "src/engine/b.cpp:2: writes by path in Cleaner::run: wipe(root_)" "$scratch/method"

make_tree "$scratch/no-reason"
add_function "$scratch/no-reason" src/library/b.cpp put '    fs::rename(from, to);'
printf '%s\n' 'src/library/b.cpp | put | fs::rename(from, to) |' >"$scratch/no-reason/tools/checks/path-writes-allowed.txt"
expect "an entry without a reason fails" 1 "none of them empty" "$scratch/no-reason"

make_tree "$scratch/stale"
printf '%s\n' 'src/library/b.cpp | put | fs::rename(from, to) | gone since' \
  >"$scratch/stale/tools/checks/path-writes-allowed.txt"
expect "an entry that lets nothing fails" 1 "lets nothing" "$scratch/stale"

make_tree "$scratch/elsewhere"
add_function "$scratch/elsewhere" src/library/b.cpp put '    fs::remove(path);'
printf '%s\n' 'src/engine/a.cpp | put | fs::remove(path) | another file' \
  >"$scratch/elsewhere/tools/checks/path-writes-allowed.txt"
expect "an entry lets its own file only" 1 "src/library/b.cpp:2: writes by path" "$scratch/elsewhere"

# A new function that takes a path must be sorted, as writing or not, before
# calls of it can be judged.
make_tree "$scratch/unsorted"
printf '%s\n' 'namespace vorlen::platform {' 'Expected<void> wipe(const std::filesystem::path& folder);' '}' \
  >"$scratch/unsorted/src/platform/wipe.h"
expect "a new path-taking function must be sorted" 1 "src/platform/wipe.h:2: wipe takes a path" "$scratch/unsorted"

((failures == 0))
