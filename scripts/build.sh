#!/usr/bin/env bash
# Builds the Linux program (and, with "all", the Windows one) with its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset linux >/dev/null
cmake --build build/linux -j"$jobs"
if [ "${1:-}" = all ]; then
  cmake --preset windows >/dev/null
  cmake --build build/windows -j"$jobs"
fi
