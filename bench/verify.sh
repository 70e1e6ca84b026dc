#!/usr/bin/env bash
# Runs bench_verify.exe, then hashes the same folder with the host's native
# sha256sum using the same number of parallel processes, for context (not a
# ceiling: the Windows programs hash through the system's SHA-256 under Wine).
#   bench/verify.sh <bench_verify.exe>   (called by tools/bench.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=$("$root/tools/wine-exec.sh" "$1" --keep)
echo "$output"
folder=$(sed -n 's/^unix-folder: //p' <<<"$output" | tr -d '\r')
threads=$(sed -n 's/^threads: //p' <<<"$output" | tr -d '\r')
if [ -z "$folder" ] || [ ! -d "$folder" ]; then echo "verify.sh: no folder reported" >&2; exit 1; fi
case $folder in */lc-bench-verify-*) ;; *) echo "verify.sh: unexpected folder $folder" >&2; exit 1 ;; esac
trap 'rm -rf -- "$folder"' EXIT
for set in small large; do
  bytes=$(du -sb "$folder/$set" | cut -f1)
  files=$(find "$folder/$set" -type f | wc -l)
  # Enough files per process that each of them has work: one file each for a
  # handful of large files, batches of up to 64 small ones.
  per=$(( files / threads )); (( per < 1 )) && per=1; (( per > 64 )) && per=64
  find "$folder/$set" -type f -print0 | xargs -0 -P "$threads" -n "$per" sha256sum >/dev/null  # warm
  start=$(date +%s.%N)
  find "$folder/$set" -type f -print0 | xargs -0 -P "$threads" -n "$per" sha256sum >/dev/null
  end=$(date +%s.%N)
  awk -v b="$bytes" -v f="$files" -v s="$start" -v e="$end" -v n="$set" -v t="$threads" \
    'BEGIN { d = e - s; printf "%-5s native sha256sum (%d processes): %7.1f MiB/s %8.1f files/s\n", n, t, b / 1048576 / d, f / d }'
done
