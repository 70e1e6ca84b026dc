#!/usr/bin/env bash
# The release key settings as a configuration applies them (run by ctest on
# the host): which key a build carries, and the configurations that must
# stop: a shipping build with a test key (set, or pasted into the release
# setting), without a key, or any key that is not a P-256 public blob.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
release=4543533120000000$(printf '1f%.0s' $(seq 64))
test_key=4543533120000000$(printf 'c3%.0s' $(seq 64))
upper=4543533120000000$(printf '1F%.0s' $(seq 64))
private_magic=4543533220000000$(printf '1f%.0s' $(seq 64))

failures=0
# case <name> <expected status> <expected text> <settings...>
case_() {
  local name=$1 want_status=$2 want=$3 output status=0
  shift 3
  output=$(cmake "$@" -P "$root/cmake/release_key_check.cmake" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then status=1; fi
  if [ "$status" -ne "$want_status" ] || ! grep -qF -- "$want" <<<"$(tr -s ' \n' ' ' <<<"$output")"; then
    failures=$((failures + 1))
    echo "FAILED: $name (status $status, wanted $want_status and \"$want\")"
    sed 's/^/    /' <<<"$output"
  else
    echo "ok: $name"
  fi
}

case_ "no key: nothing is trusted" 0 "release key: none"
case_ "the release key is carried" 0 "release key: $release" -DLC_RELEASE_PUBLIC_KEY=$release
case_ "a test run's key replaces it" 0 "release key: $test_key" \
  -DLC_RELEASE_PUBLIC_KEY=$release -DLC_RELEASE_TEST_PUBLIC_KEY=$test_key
case_ "a shipping build carries the release key" 0 "release key: $release" \
  -DLC_SHIPPING_BUILD=ON -DLC_RELEASE_PUBLIC_KEY=$release "-DLC_RELEASE_TEST_KEYS_SEEN=$test_key"
case_ "a shipping build with a test key stops" 1 "A shipping build cannot carry a test release key" \
  -DLC_SHIPPING_BUILD=ON -DLC_RELEASE_PUBLIC_KEY=$release -DLC_RELEASE_TEST_PUBLIC_KEY=$test_key
case_ "a shipping build whose release key a test run made stops" 1 "holds a key a test run made" \
  -DLC_SHIPPING_BUILD=ON -DLC_RELEASE_PUBLIC_KEY=$test_key "-DLC_RELEASE_TEST_KEYS_SEEN=$release;$test_key"
case_ "a shipping build without a key stops" 1 "A shipping build needs the release key" -DLC_SHIPPING_BUILD=ON
case_ "upper-case digits stop" 1 "LC_RELEASE_PUBLIC_KEY must be 144 lower-case hex digits" -DLC_RELEASE_PUBLIC_KEY=$upper
case_ "a private blob stops" 1 "LC_RELEASE_PUBLIC_KEY must be 144 lower-case hex digits" \
  -DLC_RELEASE_PUBLIC_KEY=$private_magic
case_ "a short key stops" 1 "LC_RELEASE_TEST_PUBLIC_KEY must be 144 lower-case hex digits" \
  -DLC_RELEASE_TEST_PUBLIC_KEY=${test_key:0:142}
exit $((failures > 0))
