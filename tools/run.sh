#!/usr/bin/env bash
# The main job: installs what is missing, builds the programs and starts
# TrevalonLauncher under Wine (on Linux) once it is part of the build.
#   tools/run.sh [--isolated-fixture] [launcher arguments...]
# --isolated-fixture starts a private copy of the program with the tests'
# fixture configuration (two servers, news, an event, a banner) in isolated
# mode; the copy is removed when the launcher ends.
#
# Display: the user's own $DISPLAY when set, else a private Xvfb started
# here. Wine prefix: $WINEPREFIX when the user set one, else one under the
# build folder, made on first use (never ~/.wine, which may belong to other
# programs). Everything started here is stopped by its pid on every exit path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# shellcheck source=tools/utf8-locale.sh
source "$root/tools/utf8-locale.sh"

fixture=
if [ "${1:-}" = --isolated-fixture ]; then
  fixture=1
  shift
fi

"$root/tools/packages.sh"
BUILD_DIR=$build "$root/tools/build.sh"

programs=(TrevalonLauncher TrevalonUpdater TrevalonServiceUpdater)
built=()
for p in "${programs[@]}"; do [ -f "$build/bin/$p.exe" ] && built+=("$p.exe"); done
if [ ${#built[@]} -eq 0 ]; then
  echo "run: built the core libraries and tests in $build; none of ${programs[*]} is part of the build yet"
  exit 0
fi
echo "run: built ${built[*]} in $build/bin"
if [ ! -f "$build/bin/TrevalonLauncher.exe" ]; then
  echo "run: TrevalonLauncher is not part of the build yet"
  exit 0
fi

started_pids=()
own_prefix=
copy=
cleanup() {
  local status=$?
  set +e
  # Newest first: the launcher before the display it draws on.
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do kill "${started_pids[i]}" 2>/dev/null; done
  for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null; done
  # Only a prefix of this script's own: what still runs there was started
  # from here (a game the launcher started, say).
  [ -n "$own_prefix" ] && wineserver -k 2>/dev/null
  [ -n "$copy" ] && rm -rf -- "$copy"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- Wine prefix -------------------------------------------------------------
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$build/wine-prefix WINEARCH=win64
  own_prefix=1
fi
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install dialogs: the launcher needs neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ -n "$own_prefix" ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "run: creating the Wine prefix $WINEPREFIX (once)"
  log=$build/wine-prefix.log
  if ! { wineboot -i && wineserver -w &&
         wine regedit /S "$(winepath -w "$root/tools/wine-prefix.reg")" && wineserver -w; } >"$log" 2>&1; then
    echo "run: creating the Wine prefix failed; the end of $log:" >&2
    tail -n 25 "$log" | sed 's/^/  | /' >&2
    rm -rf -- "$WINEPREFIX"
    exit 1
  fi
fi

# --- Display -----------------------------------------------------------------
if [ -z "${DISPLAY:-}" ]; then
  display_file=$(mktemp "${TMPDIR:-/tmp}/trevalon-run-display.XXXXXX")
  exec 5> >(cat >"$display_file")
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  started_pids+=($!)
  exec 5>&-
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    kill -0 "${started_pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  number=$(head -n1 "$display_file" 2>/dev/null || true)
  rm -f -- "$display_file"
  if [ -z "$number" ]; then
    echo "run: no DISPLAY is set and Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  echo "run: no DISPLAY is set; the launcher runs on a private Xvfb display $DISPLAY"
fi

# --- The launcher ------------------------------------------------------------
program=$build/bin/TrevalonLauncher.exe
arguments=("$@")
if [ -n "$fixture" ]; then
  copy=$(mktemp -d "$build/fixture-run.XXXXXX")
  wine "$build/bin/lc_fixture_copy.exe" "$(winepath -w "$copy")" >/dev/null
  program=$copy/TrevalonLauncher.exe
  arguments=(--isolated "$@")
  echo "run: the fixture copy in $copy"
fi
wine "$program" "${arguments[@]}" &
started_pids+=($!)
status=0
wait "${started_pids[-1]}" || status=$?
echo "run: TrevalonLauncher ended with exit code $status"
exit "$status"
