#!/usr/bin/env bash
# Builds zip archives past the classic 4 GiB limits for real and reads them
# back with unzip, Python's zipfile and bsdtar. The tests cover ZIP64 with
# lowered limits; this is the check at full size. It takes minutes and
# several GiB of disk, so run it by hand:
#
#   bash bench/zip64_real.sh [entry|archive|all] [folder]
#
#   entry    one 4.5 GiB entry of zeros: sizes need ZIP64 (the archive stays small)
#   archive  4.2 GiB of random data in two entries and a small one after
#            them: offsets and the directory need ZIP64 (needs about 4.5 GiB of disk)
#
# With OMBRI_ZIPGEN_WINE=1 the archives are written by the Windows build
# under Wine (build/windows must be configured), whose zlib counts in 32 bits.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-entry}
dir=${2:-$(mktemp -d /tmp/zip64.XXXXXX)}
mkdir -p "$dir"

if [ "${OMBRI_ZIPGEN_WINE:-}" = 1 ]; then
  cmake --build build/windows --target ombri_zipgen -j2 >/dev/null
  export WINEDEBUG=-all
  gen() { local out=$1; shift; wine build/windows/ombri_zipgen.exe "$(winepath -w "$out")" "$@"; }
else
  cmake --preset linux >/dev/null
  cmake --build build/linux --target ombri_zipgen -j2 >/dev/null
  gen() { build/linux/ombri_zipgen "$@"; }
fi

check() {
  local zip=$1
  echo "== $zip ($(stat -c %s "$zip") bytes)"
  unzip -t "$zip" | tail -1
  python3 tests/tools/zipcheck.py "$zip" | python3 -c '
import json, sys
r = json.load(sys.stdin)
assert r["bad"] is None, r["bad"]
for e in r["entries"]:
    assert e["len"] == e["size"], e
    print("python zipfile: %s %d bytes, crc %08x" % (e["name"], e["size"], e["crc"]))'
  if command -v bsdtar >/dev/null; then bsdtar -tvf "$zip"; fi
}

if [ "$what" = entry ] || [ "$what" = all ]; then
  gen "$dir/entry.zip" "small.txt:1000:words" "huge.bin:4831838208:zero" "after.txt:1000:words"
  check "$dir/entry.zip"
  rm -f "$dir/entry.zip"
fi
if [ "$what" = archive ] || [ "$what" = all ]; then
  gen "$dir/archive.zip" "r1.bin:2254857830:random" "r2.bin:2254857830:random" "last.txt:1000:words"
  check "$dir/archive.zip"
  rm -f "$dir/archive.zip"
fi
echo "ZIP64 archives read back correctly"
