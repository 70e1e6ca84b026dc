# Sourced by tools/test.sh and tools/bench.sh: a private Wine prefix in a
# fresh run folder, one kept-alive wineserver, one Xvfb display and the
# loopback fixtures. Everything it starts is stopped on every exit path.
# Needs: $root (the repository).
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
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- Wine prefix for this run only -----------------------------------------
echo "run-env: creating the run's Wine prefix"
wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p          # one server for the whole run: process starts stay fast
wine regedit /S "$(winepath -w "$root/tools/wine-prefix.reg")" >/dev/null 2>&1

# --- Display ---------------------------------------------------------------
exec 5> >(cat >"$run/display")
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
started_pids+=($!)
exec 5>&-
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
[ -s "$run/display" ] || { echo "run-env: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$run/display")"

# --- Loopback fixtures -----------------------------------------------------
# Servers and the test CA are started here; each exports the variables the
# tests read (ports, paths) and adds its pid to started_pids.
for fixture in "$root"/tools/fixtures/*.sh; do
  [ -e "$fixture" ] || continue
  # shellcheck source=/dev/null
  source "$fixture"
done
