#!/usr/bin/env bash
# The debug build and its C++ tests (window tests included when a display
# server can be started).
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/suites/lib.sh

cmake --preset dev >/dev/null || exit 1
cmake --build --preset dev || exit 1
run_ctest build
