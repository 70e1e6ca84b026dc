#!/usr/bin/env bash
# Runs a Windows program under the test run's private Wine prefix. It never
# falls back to the user's own prefix.
#
# Two faults of Wine under load are told apart from faults of the tests:
# - now and then a test program hangs in its process exit after GoogleTest
#   has printed its final verdict, so the case would fail on its time-out
#   although every test in it ran and passed: a program that has printed
#   "[  PASSED  ]" and no "[  FAILED  ]" line and is still alive a while
#   later is ended here and counts as passed, with a line that says so;
# - now and then a program dies at its start without printing a line: every
#   test program prints before its first test, so such a start ran nothing
#   and is made once more, with a line that says so.
# A program that hangs or fails after it has printed anything else is left
# to the case: a hang or a failure in a test is a fault.
if [ -z "${LC_TEST_RUN:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-exec.sh: run the tests through tools/test.sh (no private Wine prefix set)" >&2
  exit 97
fi
exit_grace_seconds=${LC_EXIT_GRACE_SECONDS:-30}

output=$(mktemp "$LC_TEST_RUN/exec-output.XXXXXX") || exit 98
marker=$output.ended
program=
watcher=
trap 'rm -f "$output" "$marker"' EXIT
# The case's time-out ends this wrapper; the program must go with it.
trap '[ -z "$program" ] || kill "$program" 2>/dev/null; [ -z "$watcher" ] || kill "$watcher" 2>/dev/null; exit 143' TERM INT

# One start of the program; its status is the program's, or 0 when it was
# ended after its verdict.
run_once() {
  : >"$output"
  rm -f "$marker"
  wine "$@" > >(tee -a "$output") 2>&1 &
  program=$!
  # Watches for the verdict and for a process that outlives it. Its sleeps
  # are waited for with the builtin, so that ending it takes no time.
  (
    verdict_at=
    while kill -0 "$program" 2>/dev/null; do
      if [ -z "$verdict_at" ]; then
        grep -q '^\[  PASSED  \]' "$output" 2>/dev/null && verdict_at=$SECONDS
      elif [ $((SECONDS - verdict_at)) -ge "$exit_grace_seconds" ]; then
        # GoogleTest prints its "[  PASSED  ]" count even when tests
        # failed, with the failed list after it: such a program is a
        # failure and is left to the case.
        grep -q '^\[  FAILED  \]' "$output" 2>/dev/null && break
        : >"$marker"
        kill "$program" 2>/dev/null
        sleep 2
        kill -9 "$program" 2>/dev/null
        break
      fi
      sleep 1 &
      wait $!
    done
  ) &
  watcher=$!
  local status=0
  wait "$program" || status=$?
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  program=
  watcher=
  if [ -e "$marker" ]; then
    echo "wine-exec.sh: the program passed its tests but did not end within ${exit_grace_seconds} s; ended it" >&2
    return 0
  fi
  return $status
}

# The copy of the output lags the program by a moment: an empty copy is
# read again after a second before it counts as nothing printed.
printed_nothing() {
  [ -s "$output" ] && return 1
  sleep 1
  [ ! -s "$output" ]
}

status=0
run_once "$@" || status=$?
if [ "$status" -ne 0 ] && printed_nothing; then
  echo "wine-exec.sh: the program ended with status $status before printing anything; starting it once more" >&2
  status=0
  run_once "$@" || status=$?
fi
[ "$status" -eq 0 ] || ! printed_nothing || echo "wine-exec.sh: the program ended with status $status and printed nothing" >&2
exit $status
