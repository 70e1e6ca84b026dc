#!/usr/bin/env bash
# Runs every benchmark program under the same private Wine prefix, display
# and loopback fixtures as the tests. Each program prints its figure against
# a ceiling it measures in the same run.
#   tools/bench.sh [name-filter]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/tools/packages.sh"
BUILD_DIR=$build "$root/tools/build.sh"
# shellcheck source=tools/run-env.sh
source "$root/tools/run-env.sh"

status=0
for program in "$build"/bin/bench_*.exe; do
  [ -e "$program" ] || { echo "bench: no benchmark programs built"; break; }
  name=$(basename "$program" .exe)
  [ -n "${1:-}" ] && [[ $name != *$1* ]] && continue
  echo "== $name"
  "$root/tools/wine-exec.sh" "$program" || status=1
done
exit $status
