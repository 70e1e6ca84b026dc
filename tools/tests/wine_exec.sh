#!/usr/bin/env bash
# The test wrapper under a stand-in wine: a program's output and exit status
# pass through; one that printed GoogleTest's final verdict and then hangs is
# ended and passes; one that hangs before the verdict is left running.
#   tools/tests/wine_exec.sh   (run by ctest on the host)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lc-wine-exec.XXXXXX")
trap 'rm -rf "$work"' EXIT

shims=$work/bin
mkdir -p "$shims"
# The stand-in runs its first argument as a shell command and notes the
# pid that command runs as and how often it was started.
cat >"$shims/wine" <<'SH'
#!/bin/sh
echo $$ >"$LC_TEST_RUN/program.pid"
echo started >>"$LC_TEST_RUN/starts"
exec sh -c "$1"
SH
chmod +x "$shims/wine"

failures=0
# One case: the program, the most seconds it may take, the status and a
# line the output must hold.
check() {
  local name=$1 program=$2 bound=$3 want_status=$4 want=$5 want_starts=${6:-1}
  local output status=0
  rm -f "$work/starts"
  output=$(env LC_TEST_RUN="$work" WINEPREFIX="$work/prefix" LC_EXIT_GRACE_SECONDS=1 PATH="$shims:$PATH" \
    timeout "$bound" bash "$root/tools/wine-exec.sh" "$program" 2>&1) || status=$?
  local fail=
  [ "$status" -eq "$want_status" ] || fail+=" exit status $status, not $want_status;"
  # Whatever way the wrapper ended, the program it started ends with it: on
  # a loaded machine the signal may take a moment, so it has 5 s; a program
  # left behind would run its full 60 s. The pid counts only while it is
  # still the stand-in's sleep, since a busy machine reuses pids.
  local pid=
  [ -s "$work/program.pid" ] && pid=$(cat "$work/program.pid")
  still_runs() { { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -q '^sleep 60'; }
  if [ -n "$pid" ]; then
    for _ in $(seq 50); do
      still_runs || break
      sleep 0.1
    done
    if still_runs; then
      fail+=" the program still runs;"
      kill "$pid"
    fi
  fi
  rm -f "$work/program.pid"
  local starts
  starts=$(wc -l <"$work/starts" 2>/dev/null || echo 0)
  [ "$starts" -eq "$want_starts" ] || fail+=" started $starts times, not $want_starts;"
  grep -qF -- "$want" <<<"$output" || fail+=" no line '$want';"
  if [ -n "$fail" ]; then
    echo "FAIL $name:$fail"
    sed 's/^/  | /' <<<"$output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "output and status pass through" 'echo from the program; exit 3' 10 3 "from the program"
check "a passed program ends normally" 'echo "[  PASSED  ] 2 tests."; exit 0' 10 0 "[  PASSED  ] 2 tests."
check "a hang after the verdict is ended and passes" 'echo "[  PASSED  ] 1 test."; exec sleep 60' 10 0 \
  "passed its tests but did not end"
check "a failed verdict that hangs is left to the time-out" 'echo "[  FAILED  ] 1 test"; exec sleep 60' 4 124 \
  "[  FAILED  ] 1 test"
check "a verdict with failed tests that hangs is left to the time-out" \
  'echo "[  PASSED  ] 1 test."; echo "[  FAILED  ] 1 test, listed below:"; exec sleep 60' 4 124 \
  "[  FAILED  ] 1 test, listed below:"
check "a hang inside a test is left to the time-out" 'echo "[ RUN      ] A.B"; exec sleep 60' 4 124 "[ RUN      ] A.B"
check "a silent death at the start is started once more" \
  'if [ -e "$LC_TEST_RUN/died" ]; then echo "[  PASSED  ] 1 test."; else : >"$LC_TEST_RUN/died"; exit 5; fi' 20 0 \
  "before printing anything; starting it once more" 2
check "a program that always dies silently fails with its status" 'exit 6' 20 6 "printed nothing" 2
check "a failure that printed is not started again" 'echo "[  FAILED  ] A.B"; exit 1' 10 1 "[  FAILED  ] A.B"
# Without the run's prefix nothing is started.
status=0
env -u LC_TEST_RUN PATH="$shims:$PATH" bash "$root/tools/wine-exec.sh" 'echo started' >/dev/null 2>&1 || status=$?
if [ "$status" -eq 97 ]; then echo "ok   refuses without the run's prefix"; else
  echo "FAIL refuses without the run's prefix: status $status"; failures=$((failures + 1)); fi

[ "$failures" -eq 0 ]
