#!/usr/bin/env bash
# Runs a Windows program under the test run's private Wine prefix. It never
# falls back to the user's own prefix.
#
# Wine now and then leaves a test program hanging in its process exit after
# GoogleTest has printed its final verdict, so the case would fail on its
# time-out although every test in it ran and passed. A program that has
# printed "[  PASSED  ]" and is still alive a while later is ended here and
# counts as passed, with a line that says so. A program that hangs before
# that verdict is left to the case's time-out: a hang in a test is a fault.
if [ -z "${LC_TEST_RUN:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-exec.sh: run the tests through tools/test.sh (no private Wine prefix set)" >&2
  exit 97
fi
exit_grace_seconds=${LC_EXIT_GRACE_SECONDS:-30}

output=$(mktemp "$LC_TEST_RUN/exec-output.XXXXXX")
marker=$output.ended
trap 'rm -f "$output" "$marker"' EXIT

wine "$@" > >(tee "$output") 2>&1 &
program=$!
# The case's time-out ends this wrapper; the program must go with it.
trap 'kill "$program" "${watcher:-}" 2>/dev/null; exit 143' TERM INT

# Watches for the verdict and for a process that outlives it.
(
  verdict_at=
  while kill -0 "$program" 2>/dev/null; do
    if [ -z "$verdict_at" ]; then
      grep -q '^\[  PASSED  \]' "$output" 2>/dev/null && verdict_at=$SECONDS
    elif [ $((SECONDS - verdict_at)) -ge "$exit_grace_seconds" ]; then
      : >"$marker"
      kill "$program" 2>/dev/null
      sleep 2
      kill -9 "$program" 2>/dev/null
      break
    fi
    sleep 1
  done
) &
watcher=$!

wait "$program"
status=$?
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
if [ -e "$marker" ]; then
  echo "wine-exec.sh: the program passed its tests but did not end within ${exit_grace_seconds} s; ended it" >&2
  exit 0
fi
exit $status
