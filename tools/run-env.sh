# Sourced by tools/test.sh and tools/bench.sh: a private Wine prefix in a
# fresh run folder, one kept-alive wineserver, one Xvfb display and the
# loopback fixtures. Everything it starts is stopped on every exit path.
# Needs: $root (the repository). A script that defines lc_exit_note gets
# the exit status as the last step of the clean-up.
run=$(mktemp -d "${TMPDIR:-/tmp}/trevalon-test.XXXXXX")
started_pids=()
export WINEPREFIX=$run/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_TEST_RUN=$run

cleanup() {
  local status=$?
  set +e
  wineserver -k 2>/dev/null
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$run"
  # The sourcing script names the stage that failed; its line comes last.
  if declare -F lc_exit_note >/dev/null; then lc_exit_note "$status"; fi
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Runs one set-up step with its output in its own log in the run folder. A
# step that fails says so and shows the end of that log: under set -e it
# would otherwise end the run without a word.
#   lc_step <what it does> <log name> <command...>
lc_step() {
  local what=$1 log=$run/$2.log status=0
  shift 2
  "$@" >>"$log" 2>&1 || status=$?
  if [ $status -ne 0 ]; then
    echo "run-env: $what failed (exit status $status); the end of its output:" >&2
    tail -n 25 "$log" | sed 's/^/  | /' >&2
  fi
  return $status
}

lc_make_prefix() { wineboot -i && wineserver -w; }
lc_import_settings() { wine regedit /S "$(winepath -w "$root/tools/wine-prefix.reg")"; }

# --- Wine prefix for this run only -----------------------------------------
echo "run-env: creating the run's Wine prefix"
# A first start under load now and then fails for no lasting reason: a
# second try starts from an empty prefix.
if ! lc_step "creating the Wine prefix" prefix lc_make_prefix; then
  echo "run-env: trying once more with a new prefix" >&2
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  lc_step "creating the Wine prefix (second try)" prefix lc_make_prefix || exit 1
fi
# One server for the whole run: process starts stay fast.
lc_step "starting the run's wineserver" wineserver wineserver -p || exit 1
lc_step "importing the prefix settings (tools/wine-prefix.reg)" regedit lc_import_settings || exit 1

# --- Display ---------------------------------------------------------------
exec 5> >(cat >"$run/display")
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
xvfb_pid=$!
started_pids+=("$xvfb_pid")
exec 5>&-
for _ in $(seq 100); do
  [ -s "$run/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break  # it ended without a display
  sleep 0.1
done
if [ ! -s "$run/display" ]; then
  echo "run-env: Xvfb did not start; the end of its output:" >&2
  tail -n 25 "$run/xvfb.log" | sed 's/^/  | /' >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$run/display")"

# --- Loopback fixtures -----------------------------------------------------
# Servers and the test CA are started here; each exports the variables the
# tests read (ports, paths) and adds its pid to started_pids.
for fixture in "$root"/tools/fixtures/*.sh; do
  [ -e "$fixture" ] || continue
  # shellcheck source=/dev/null
  source "$fixture"
done
