#!/usr/bin/env bash
# Every program must import system DLLs only: Wine would find a MinGW DLL on
# this machine and hide a link mistake that fails on Windows.
set -euo pipefail
bin=$1
allowed='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|ws2_32|winhttp|bcrypt|crypt32|wintrust|version|d2d1|dwrite|windowscodecs|winmm|dwmapi|comdlg32|comctl32|iphlpapi|wevtapi|uxtheme|imm32|msvcrt|ucrtbase|ntdll|rpcrt4|secur32|userenv|psapi|dbghelp|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
for exe in "$bin"/*.exe; do
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
      echo "check-imports: $(basename "$exe") imports $dll, which is not a system DLL" >&2
      status=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done
[ $status -eq 0 ] && echo "check-imports: $(ls "$bin"/*.exe | wc -l) programs import system DLLs only"
exit $status
