#!/usr/bin/env bash
# Configures and builds Fernquarry into build/ (or $FQ_BUILD_DIR).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FQ_BUILD_DIR:-$here/build}"
jobs="${FQ_JOBS:-$(nproc)}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${FQ_BUILD_TYPE:-RelWithDebInfo}" ${FQ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs" "$@"
