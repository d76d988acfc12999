#!/usr/bin/env bash
# The ZeroTier setup on the Windows build under Wine set to report Windows 7
# and then Windows 10: the version test reads the one set, the hint names
# the 1.6 package on Windows 7 only, and the whole setup fetches "zerotier7"
# or "zerotier" from the local update server accordingly.
source "$(dirname "$0")/lib.sh"

exe=$root/build/windows/ombri_tests.exe
if [ -z "${WINEPREFIX:-}" ] || ! command -v wine >/dev/null || [ ! -f "$exe" ]; then
  echo "  skipped: no Wine prefix or no Windows build"
  finish
  exit 0
fi
# The version applies to the test program only, and is taken away again.
key='HKCU\Software\Wine\AppDefaults\ombri_tests.exe'
cleanup() { wine reg delete "$key" /v Version /f >/dev/null 2>&1; }
trap cleanup EXIT

for v in win7 win10; do
  below=0
  [ $v = win7 ] && below=1
  wine reg add "$key" /v Version /t REG_SZ /d $v /f >/dev/null 2>&1
  out=$work/$v.out
  OMBRI_EXPECT_BELOW_WIN10=$below wine "$exe" \
    --gtest_filter='ZTWindowsVersion.*:ZTInstallTest.WholeSetupFromDownloadToJoin:ZTSetupServiceTest.StateAndItsHints' \
    >"$out" 2>&1
  rc=$?
  for t in ZTWindowsVersion.BelowWin10AsTheSystemReports ZTInstallTest.WholeSetupFromDownloadToJoin \
           ZTSetupServiceTest.StateAndItsHints; do
    if grep -q "\[       OK \] $t" "$out" && [ $rc = 0 ]; then ok "$v: $t"
    else bad "$v: $t"; fi
  done
  [ $rc = 0 ] || cat "$out"
done

finish
