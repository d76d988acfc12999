#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: the
# native tests, the Windows test executable under Wine, and the end-to-end
# tests of both programs against a private CUPS scheduler.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/deps.sh all
bash scripts/build.sh all
# Every Windows program we ship must start on a clean Windows 7.
bash scripts/check_imports.sh build/windows/ombrihost.exe
# What users install (a broken installer script fails the run here); the
# end-to-end tests setup.sh and deb.sh install and remove them.
bash scripts/package.sh all

# Test services (CUPS scheduler, fake printers, Wine prefix) live under one
# folder and are torn down on every way out.
export OMBRI_TEST_ROOT=${OMBRI_TEST_ROOT:-$(mktemp -d /tmp/ombri-test.XXXXXX)}
trap 'bash "$root/tests/env/down.sh" || true' EXIT
# shellcheck source=/dev/null
source tests/env/up.sh

status=0
echo "== Linux tests"
ctest --test-dir build/linux --output-on-failure -j2 || status=1
echo "== Windows tests (Wine)"
ctest --test-dir build/windows --output-on-failure -j1 || status=1
for t in tests/e2e/*.sh; do
  [ "$(basename "$t")" = lib.sh ] && continue
  echo "== $t"
  bash "$t" || status=1
done
echo "== fuzz targets"
bash scripts/fuzz.sh || status=1
exit $status
