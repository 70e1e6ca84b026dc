#!/usr/bin/env bash
# The service updater must hold no trace of the self-update service or the
# signed releases: neither mode's option, nor the hand-off files, the release
# paths or the signed text. The updater build must hold them, which shows
# the search sees wide and narrow strings alike.
set -euo pipefail
service=$1
updater=$2
needles=(
  "--launcher-self-update"
  "--verify-launcher-release"
  "launcher-updates"
  "latest.json"
  "ready.json"
  "restart-request.json"
  "TREVALON Launcher Release v2"
)
texts() { { strings -a -n 6 "$1"; strings -a -n 6 -el "$1"; } }
status=0
service_text=$(texts "$service")
updater_text=$(texts "$updater")
for needle in "${needles[@]}"; do
  if grep -qF -- "$needle" <<<"$service_text"; then
    echo "release-strings: $(basename "$service") carries \"$needle\"" >&2
    status=1
  fi
done
if ! grep -qF -- "--launcher-self-update" <<<"$updater_text"; then
  echo "release-strings: the search does not find \"--launcher-self-update\" in $(basename "$updater")" >&2
  status=1
fi
[ $status -eq 0 ] && echo "release-strings: $(basename "$service") carries no self-update or release strings"
exit $status
