#!/usr/bin/env bash
# The main job: installs what is missing, builds the programs and starts
# TrevalonLauncher under Wine (on Linux) once it is part of the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# shellcheck source=tools/utf8-locale.sh
source "$root/tools/utf8-locale.sh"

"$root/tools/packages.sh"
BUILD_DIR=$build "$root/tools/build.sh"

programs=(TrevalonLauncher TrevalonUpdater TrevalonServiceUpdater)
built=()
for p in "${programs[@]}"; do [ -f "$build/bin/$p.exe" ] && built+=("$p.exe"); done
if [ ${#built[@]} -eq 0 ]; then
  echo "run: built the core libraries and tests in $build; none of ${programs[*]} is part of the build yet"
  exit 0
fi
echo "run: built ${built[*]} in $build/bin"
if [ -f "$build/bin/TrevalonLauncher.exe" ]; then
  exec wine "$build/bin/TrevalonLauncher.exe" "$@"
fi
