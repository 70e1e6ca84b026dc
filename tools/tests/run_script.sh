#!/usr/bin/env bash
# tools/run.sh in a copy of the tools folder whose install and build steps do
# nothing, under stand-in Wine and Xvfb commands that record what they were
# asked: the user's own display and prefix are used as they are and left
# running, a private Xvfb and prefix are made and stopped otherwise, the
# fixture copy is made, started in isolated mode and removed, the launcher's
# exit code is the script's, and an interrupted run stops the launcher.
#   tools/tests/run_script.sh   (run by ctest on the host)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lc-run-script.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- A repository whose install and build steps are no-ops ---------------------
repo=$work/repo
mkdir -p "$repo/tools"
cp "$root/tools/run.sh" "$root/tools/utf8-locale.sh" "$root/tools/wine-prefix.reg" "$repo/tools/"
printf '#!/bin/sh\nexit 0\n' >"$repo/tools/packages.sh"
printf '#!/bin/sh\nexit 0\n' >"$repo/tools/build.sh"
chmod +x "$repo/tools/"*.sh

# --- Stand-ins: each appends one line to $LC_SHIM_STATE/calls ------------------
shims=$work/bin
mkdir -p "$shims"
cat >"$shims/wine" <<'SH'
#!/bin/bash
echo "wine prefix=$WINEPREFIX display=$DISPLAY args=$*" >>"$LC_SHIM_STATE/calls"
case $1 in
  regedit) exit 0 ;;
  *lc_fixture_copy.exe) exit 0 ;;
esac
if [ -n "${LC_SHIM_HOLD:-}" ]; then
  echo $$ >"$LC_SHIM_STATE/launcher.pid"
  exec sleep 300
fi
exit "${LC_SHIM_EXIT:-0}"
SH
cat >"$shims/wineboot" <<'SH'
#!/bin/sh
echo "wineboot prefix=$WINEPREFIX arch=$WINEARCH" >>"$LC_SHIM_STATE/calls"
mkdir -p "$WINEPREFIX" && : >"$WINEPREFIX/system.reg"
SH
cat >"$shims/wineserver" <<'SH'
#!/bin/sh
echo "wineserver prefix=$WINEPREFIX args=$*" >>"$LC_SHIM_STATE/calls"
SH
cat >"$shims/winepath" <<'SH'
#!/bin/sh
echo "Z:$2"
SH
# Tells its display number through the descriptor it is given, then stays
# until it is stopped.
cat >"$shims/Xvfb" <<'SH'
#!/bin/bash
echo "Xvfb $*" >>"$LC_SHIM_STATE/calls"
echo $$ >"$LC_SHIM_STATE/xvfb.pid"
echo 77 >&"$2"
exec sleep 300
SH
chmod +x "$shims"/*

# One case: environment settings, the run's arguments, its exit status, lines
# of the calls record it must hold and texts it must not ("~" separated).
failures=0
case_number=0
check() {
  local name=$1 settings=$2 arguments=$3 want_status=$4 want=$5 unwanted=$6
  case_number=$((case_number + 1))
  local state=$work/state-$case_number build=$work/build-$case_number
  mkdir -p "$state" "$build/bin"
  : >"$state/calls"
  : >"$build/bin/TrevalonLauncher.exe"
  : >"$build/bin/lc_fixture_copy.exe"
  local output status=0
  # shellcheck disable=SC2086  # settings and arguments are word lists on purpose
  output=$(env -u DISPLAY -u WINEPREFIX $settings LC_SHIM_STATE="$state" BUILD_DIR="$build" TMPDIR="$work" \
    PATH="$shims:$PATH" timeout -k 5 30 bash "$repo/tools/run.sh" $arguments 2>&1) || status=$?
  local calls fail= line
  calls=$(sed "s|$build|BUILD|g" "$state/calls")
  [ "$status" -eq "$want_status" ] || fail+=" exit status $status, not $want_status;"
  IFS='~' read -ra lines <<<"$want"
  for line in "${lines[@]}"; do grep -qF -- "$line" <<<"$calls" || fail+=" no call \"$line\";"; done
  IFS='~' read -ra lines <<<"$unwanted"
  for line in "${lines[@]}"; do grep -qF -- "$line" <<<"$calls" && fail+=" unexpected \"$line\";"; done
  if [ -s "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
    fail+=" Xvfb still runs;"
    kill "$(cat "$state/xvfb.pid")"
  fi
  if compgen -G "$build/fixture-run.*" >/dev/null; then fail+=" the fixture copy is left behind;"; fi
  report "$name" "$fail" "$output"$'\n'"$calls"
}

report() {
  if [ -n "$2" ]; then
    failures=$((failures + 1))
    echo "FAILED: $1:$2"
    sed 's/^/    /' <<<"$3"
  else
    echo "ok: $1"
  fi
}

check "without a display or prefix of the user's, both are private and stopped" "" "--width 1000" 0 \
  "Xvfb -displayfd~wineboot prefix=BUILD/wine-prefix arch=win64~args=regedit /S~wine prefix=BUILD/wine-prefix display=:77 args=BUILD/bin/TrevalonLauncher.exe --width 1000~wineserver prefix=BUILD/wine-prefix args=-k" \
  "fixture"
check "the user's display and prefix are used and left running" "DISPLAY=:5 WINEPREFIX=$work/users-prefix" "" 0 \
  "wine prefix=$work/users-prefix display=:5 args=BUILD/bin/TrevalonLauncher.exe" \
  "Xvfb~wineboot~regedit~wineserver"
check "the fixture copy is made, started isolated and removed" "DISPLAY=:5" "--isolated-fixture --width 900" 0 \
  "args=BUILD/bin/lc_fixture_copy.exe Z:BUILD/fixture-run.~args=BUILD/fixture-run.~/TrevalonLauncher.exe --isolated --width 900" \
  ""
check "the launcher's exit code is the run's" "DISPLAY=:5 LC_SHIM_EXIT=3" "" 3 "args=BUILD/bin/TrevalonLauncher.exe" ""

# An interrupted run stops the launcher it started and its display.
state=$work/state-interrupt
build=$work/build-interrupt
mkdir -p "$state" "$build/bin"
: >"$build/bin/TrevalonLauncher.exe"
env -u DISPLAY -u WINEPREFIX LC_SHIM_HOLD=1 LC_SHIM_STATE="$state" BUILD_DIR="$build" TMPDIR="$work" \
  PATH="$shims:$PATH" bash "$repo/tools/run.sh" >"$state/output" 2>&1 &
run_pid=$!
for _ in $(seq 200); do
  [ -s "$state/launcher.pid" ] && break
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.05
done
fail=
if [ -s "$state/launcher.pid" ]; then
  kill -TERM "$run_pid"
  for _ in $(seq 200); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$run_pid" 2>/dev/null; then
    fail+=" the run did not end after the interrupt;"
    kill -KILL "$run_pid"
  fi
  status=0
  wait "$run_pid" || status=$?
  [ "$status" -eq 130 ] || fail+=" exit status $status, not 130;"
  for what in launcher xvfb; do
    pid=$(cat "$state/$what.pid")
    if kill -0 "$pid" 2>/dev/null; then
      fail+=" the $what still runs;"
      kill "$pid"
    fi
  done
else
  fail+=" the launcher never started;"
  kill "$run_pid" 2>/dev/null
  wait "$run_pid" 2>/dev/null
fi
report "an interrupted run stops the launcher and its display" "$fail" "$(cat "$state/output" "$state/calls" 2>/dev/null)"
exit $((failures > 0))
