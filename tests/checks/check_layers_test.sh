#!/usr/bin/env bash
# check_layers_test.sh CHECK SCRATCH: runs the layer check on trees written
# under SCRATCH and compares its verdicts with what each tree deserves.
set -uo pipefail
check=$1
scratch=$2
failures=0

# A tree of three layers: base, mid (on base) and top (on mid), the way the
# build declares them, the last call over two lines.
make_tree() {
  local root=$1
  rm -rf "$root"
  mkdir -p "$root/src/base" "$root/src/mid" "$root/src/top"
  cat >"$root/CMakeLists.txt" <<'CMAKE'
vorlen_layer(base LIBRARIES Threads::Threads)
vorlen_layer(mid DEPENDS base)
vorlen_layer(top DEPENDS mid
             LIBRARIES Threads::Threads)
CMAKE
  printf '#pragma once\n' >"$root/src/base/a.h"
  printf '#include "base/a.h"\n' >"$root/src/mid/b.h"
  printf '#include "mid/b.h"\n#include "base/a.h"\n#include <vector>\n' >"$root/src/top/c.cpp"
  # An executable's entry may use anything.
  printf '#include "top/c.h"\n' >"$root/src/base/main.cpp"
}

source "$(dirname "$0")/expect_verdict.sh"

make_tree "$scratch/clean"
expect "includes that stay in place pass" 0 "every include stays" "$scratch/clean"

make_tree "$scratch/upward"
printf '#include "top/c.h"\n' >>"$scratch/upward/src/mid/b.h"
expect "an include of a higher layer fails" 1 'src/mid/b.h:2: mid includes "top/c.h" from top' "$scratch/upward"

make_tree "$scratch/sideways"
mkdir -p "$scratch/sideways/src/side"
printf 'vorlen_layer(side DEPENDS base)\n' >>"$scratch/sideways/CMakeLists.txt"
printf '#include "side/d.h"\n' >>"$scratch/sideways/src/mid/b.h"
expect "an include of a layer beside, not below, fails" 1 'mid includes "side/d.h" from side' "$scratch/sideways"

make_tree "$scratch/undeclared"
mkdir -p "$scratch/undeclared/src/extra"
expect "a folder that is no layer fails" 1 "src/extra: a folder that is no declared layer" "$scratch/undeclared"

((failures == 0))
