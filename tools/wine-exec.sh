#!/usr/bin/env bash
# Runs a Windows program under the test run's private Wine prefix. It never
# falls back to the user's own prefix.
if [ -z "${LC_TEST_RUN:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-exec.sh: run the tests through tools/test.sh (no private Wine prefix set)" >&2
  exit 97
fi
exec wine "$@"
