#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quick when they
# are present already. Installs without recommends, so every program the
# scripts call is named here, make for CMake's generator included.
set -euo pipefail

PACKAGES=(
  cmake make g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nlohmann-json3-dev googletest
  wine wine64 fonts-wine xvfb xauth
  nginx-light openssl python3 osslsigncode
  chromium
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null ||
    { echo "packages: installing ${missing[*]} needs root; run this once as root or install sudo" >&2; exit 1; }
  sudo_cmd=(sudo)
fi

# Installing nginx would start the system's own nginx service on port 80; the
# tests start their own on free loopback ports and need no service. For the
# length of the install a policy-rc.d refuses every service start and stop,
# so no service is started and none the machine runs already is stopped. A
# machine that has a policy of its own keeps it.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Written by tools/packages.sh for the length of its install.\nexit 101\n' |
    "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
  trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
fi
service_new=
installed nginx || service_new=1

echo "packages: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The service this install brought would still start at the next boot.
if [ -n "$service_new" ]; then
  if command -v systemctl >/dev/null; then
    "${sudo_cmd[@]}" systemctl disable --quiet nginx.service 2>/dev/null || true
  elif command -v update-rc.d >/dev/null; then
    "${sudo_cmd[@]}" update-rc.d nginx disable >/dev/null 2>&1 || true
  fi
fi
