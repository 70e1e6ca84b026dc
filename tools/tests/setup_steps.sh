#!/usr/bin/env bash
# The run environment's set-up steps under stand-in Wine and Xvfb commands
# that fail on request: every failing step says what failed and shows the end
# of its own output, the prefix is made a second time before the run gives
# up, and the sourcing script's exit note is the last line.
#   tools/tests/setup_steps.sh   (run by ctest on the host)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lc-setup-steps.XXXXXX")
trap 'rm -rf "$work"' EXIT

shims=$work/bin
mkdir -p "$shims"
cat >"$shims/wineboot" <<'SH'
#!/bin/sh
n=$(($(cat "$LC_SHIM_STATE/wineboot" 2>/dev/null || echo 0) + 1))
echo "$n" >"$LC_SHIM_STATE/wineboot"
echo "wineboot shim: starting, call $n"
if [ "$n" -le "${LC_SHIM_WINEBOOT_FAILS:-0}" ]; then echo "wineboot shim: failure $n" >&2; exit 3; fi
SH
cat >"$shims/wineserver" <<'SH'
#!/bin/sh
if [ "$1" = -p ] && [ -n "${LC_SHIM_WINESERVER_FAILS:-}" ]; then echo "wineserver shim: cannot start" >&2; exit 4; fi
exit 0
SH
cat >"$shims/wine" <<'SH'
#!/bin/sh
if [ "$1" = regedit ] && [ -n "${LC_SHIM_REGEDIT_FAILS:-}" ]; then echo "regedit shim: cannot import" >&2; exit 5; fi
exit 0
SH
cat >"$shims/winepath" <<'SH'
#!/bin/sh
echo "Z:$2"
SH
# Every case ends at the display at the latest: the steps after it are the
# fixtures', which have messages of their own.
cat >"$shims/Xvfb" <<'SH'
#!/bin/sh
echo "Xvfb shim: no screen" >&2
exit 1
SH
chmod +x "$shims"/*

# One case: the shim settings, the exit status, lines the output must hold
# ("~" separated) and text it must not.
failures=0
check() {
  local name=$1 settings=$2 want_status=$3 want=$4 unwanted=$5
  local state=$work/state-$RANDOM
  mkdir -p "$state"
  local output status=0
  output=$(env $settings LC_SHIM_STATE="$state" TMPDIR="$work" PATH="$shims:$PATH" bash -c '
    set -euo pipefail
    root=$1
    stage=environment
    lc_exit_note() { echo "exit note: $stage stage, status $1" >&2; }
    source "$root/tools/run-env.sh"
  ' _ "$root" 2>&1) || status=$?
  local fail=
  [ "$status" -eq "$want_status" ] || fail+=" exit status $status, not $want_status;"
  local line
  IFS='~' read -ra lines <<<"$want"
  for line in "${lines[@]}"; do grep -qxF -- "$line" <<<"$output" || fail+=" no line \"$line\";"; done
  IFS='~' read -ra lines <<<"$unwanted"
  for line in "${lines[@]}"; do grep -qF -- "$line" <<<"$output" && fail+=" unexpected \"$line\";"; done
  [ "$(tail -n 1 <<<"$output")" = "exit note: environment stage, status $want_status" ] || fail+=" the exit note is not last;"
  if [ -n "$fail" ]; then
    failures=$((failures + 1))
    echo "FAILED: $name:$fail"
    sed 's/^/    /' <<<"$output"
  else
    echo "ok: $name"
  fi
}

check "a prefix that fails once is made again" "LC_SHIM_WINEBOOT_FAILS=1" 1 \
  "run-env: creating the Wine prefix failed (exit status 3); the end of its output:~  | wineboot shim: failure 1~run-env: trying once more with a new prefix~run-env: Xvfb did not start; the end of its output:~  | Xvfb shim: no screen" \
  "second try) failed"
check "a prefix that fails twice stops the run with its output" "LC_SHIM_WINEBOOT_FAILS=2" 1 \
  "run-env: creating the Wine prefix (second try) failed (exit status 3); the end of its output:~  | wineboot shim: failure 2" \
  "Xvfb"
check "a wineserver that does not start says so" "LC_SHIM_WINESERVER_FAILS=1" 1 \
  "run-env: starting the run's wineserver failed (exit status 4); the end of its output:~  | wineserver shim: cannot start" \
  "Wine prefix failed~Xvfb"
check "a settings import that fails says so" "LC_SHIM_REGEDIT_FAILS=1" 1 \
  "run-env: importing the prefix settings (tools/wine-prefix.reg) failed (exit status 5); the end of its output:~  | regedit shim: cannot import" \
  "Xvfb"
exit $((failures > 0))
