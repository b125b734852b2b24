#!/usr/bin/env bash
# Installs what the build needs, then configures and builds Quorvel with one
# of the presets in CMakePresets.json (default: "default").
#   scripts/build.sh [--preset NAME] [BUILD_DIR] [extra cmake arguments...]
# BUILD_DIR overrides the preset's folder. A script that builds more than
# once checks the packages once at its start and exports
# QUORVEL_DEPS_CHECKED=1; this script then leaves them alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
preset=default
if [[ ${1:-} == --preset ]]; then
  preset=$2
  shift 2
fi
build=${1:-$root/build}
shift || true

if [[ ${QUORVEL_DEPS_CHECKED:-} != 1 ]]; then
  bash "$here/install-deps.sh"
fi
(cd "$root" && cmake --preset "$preset" -B "$build" "$@" >/dev/null)
cmake --build "$build" -j"$(nproc)"
