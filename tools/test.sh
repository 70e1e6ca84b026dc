#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, checks the imports,
# then runs every test under a private Wine prefix with its own Xvfb and
# loopback servers. Everything it starts is stopped on every exit path.
#   tools/test.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/tools/packages.sh"
BUILD_DIR=$build "$root/tools/build.sh"
"$root/tools/check-imports.sh" "$build/bin"

# shellcheck source=tools/run-env.sh
source "$root/tools/run-env.sh"

# --- Tests -------------------------------------------------------------------
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
