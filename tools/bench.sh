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
  # A benchmark that needs a host-side step as well has its own driver
  # script, bench/<name>.sh, which runs the program itself.
  driver=$root/bench/${name#bench_}.sh
  if [ -x "$driver" ]; then
    "$driver" "$program" || status=1
  else
    "$root/tools/wine-exec.sh" "$program" || status=1
  fi
done
exit $status
