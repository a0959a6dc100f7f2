#!/usr/bin/env bash
# Configures and builds Fernquarry into build/ (or $FQ_BUILD_DIR): a Release build without debug
# information unless FQ_BUILD_TYPE says otherwise (RelWithDebInfo or Debug for a debugger).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FQ_BUILD_DIR:-$here/build}"
jobs="${FQ_JOBS:-$(nproc)}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${FQ_BUILD_TYPE:-Release}" ${FQ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs" "$@"
