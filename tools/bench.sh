#!/usr/bin/env bash
# Runs the benchmark programs under the same private Wine prefix, display
# and loopback fixtures as the tests. Each program prints its figure against
# a ceiling it measures in the same run.
#   tools/bench.sh [filter]
# filter: a shell pattern matched against the program's name without
# "bench_" (download, install, verify, 'download*'); none runs them all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# shellcheck source=tools/utf8-locale.sh
source "$root/tools/utf8-locale.sh"

"$root/tools/packages.sh"
BUILD_DIR=$build "$root/tools/build.sh"
# shellcheck source=tools/run-env.sh
source "$root/tools/run-env.sh"

filter=${1:-*}
status=0
ran=0
for program in "$build"/bin/bench_*.exe; do
  [ -e "$program" ] || break
  name=$(basename "$program" .exe)
  # shellcheck disable=SC2053  # the filter is a pattern on purpose
  [[ ${name#bench_} == $filter ]] || continue
  ran=$((ran + 1))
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
(( ran > 0 )) || { echo "bench: no benchmark program matches '$filter'" >&2; exit 1; }
exit $status
