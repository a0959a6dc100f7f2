#!/usr/bin/env bash
# Installs what is missing, builds Fernquarry and starts it with its library in the default place.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" --target fernquarry
build="${FQ_BUILD_DIR:-$here/build}"
exec "$build/src/app/fernquarry" "$@"
