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
  [ -z "${lc_release_key_dir:-}" ] || rm -rf "$lc_release_key_dir"
  [ "$1" -eq 0 ] || echo "test: failed in the $stage stage (exit status $1)" >&2
}
trap 'lc_exit_note $?' EXIT

"$root/tools/packages.sh"
stage=release-key
# shellcheck source=tools/release-test-key.sh
source "$root/tools/release-test-key.sh"
stage=build
# The build carries this run's release key, so that the tests can sign
# records the programs trust; the private half never enters the build.
BUILD_DIR=$build "$root/tools/build.sh" -DLC_RELEASE_TEST_PUBLIC_KEY="$lc_release_public_key"
stage=imports
"$root/tools/check-imports.sh" "$build/bin"

stage=environment
# shellcheck source=tools/run-env.sh
source "$root/tools/run-env.sh"

# --- Tests -------------------------------------------------------------------
stage=tests
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
