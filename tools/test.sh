#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, checks the imports,
# then runs every test under a private Wine prefix with its own Xvfb and
# loopback servers. Everything it starts is stopped on every exit path, and a
# run that fails ends with a line naming the stage it stopped in.
#   tools/test.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# shellcheck source=tools/utf8-locale.sh
source "$root/tools/utf8-locale.sh"

stage=packages
lc_exit_note() {
  [ "$1" -eq 0 ] || echo "test: failed in the $stage stage (exit status $1)" >&2
}
trap 'lc_exit_note $?' EXIT

"$root/tools/packages.sh"
stage=build
BUILD_DIR=$build "$root/tools/build.sh"
stage=imports
"$root/tools/check-imports.sh" "$build/bin"

stage=environment
# shellcheck source=tools/run-env.sh
source "$root/tools/run-env.sh"

# --- Tests -------------------------------------------------------------------
stage=tests
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
