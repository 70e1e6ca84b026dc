#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quick when they
# are present already.
set -euo pipefail

PACKAGES=(
  cmake g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nlohmann-json3-dev googletest
  wine wine64 fonts-wine xvfb xauth
  nginx-light openssl python3 osslsigncode
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
