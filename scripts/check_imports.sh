#!/usr/bin/env bash
# Fails when a Windows program we ship imports a DLL that a clean Windows 7
# does not have (Wine ships many more, so tests under Wine cannot show it).
# Usage: check_imports.sh EXE...
set -uo pipefail

# The DLLs of a clean Windows 7 x64 that our programs may use. Keep this
# short: a name belongs here only when Windows 7 itself installs it.
allowed='kernel32 user32 advapi32 shell32 ws2_32 mswsock msvcrt iphlpapi winhttp bcrypt ole32 oleaut32 shlwapi crypt32 secur32 ntdll gdi32 comctl32 userenv version rpcrt4'

status=0
for exe in "$@"; do
  if [ ! -f "$exe" ]; then
    echo "check_imports: $exe 不存在" >&2
    status=1
    continue
  fi
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}')
  if [ -z "$dlls" ]; then
    echo "check_imports: $exe 读不出导入表" >&2
    status=1
    continue
  fi
  for d in $dlls; do
    base=${d%.dll}
    case " $allowed " in
      *" $base "*) ;;
      *) echo "check_imports: $exe 依赖 $d，干净的 Windows 7 没有它" >&2; status=1 ;;
    esac
  done
done
[ $status -eq 0 ] && echo "check_imports: 只依赖 Windows 7 自带的 DLL: $*"
exit $status
