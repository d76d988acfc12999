#!/usr/bin/env bash
# Installs what is missing, builds the Linux program, makes sure a CUPS
# scheduler runs, and starts ombrihost in console mode. The data folder is
# /var/lib/OmbriRemotePrint (config.json, jobs.log, spool/).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRI_TESTS=OFF >/dev/null
cmake --build build/run -j"$(nproc)" --target ombrihost

if ! lpstat -r >/dev/null 2>&1; then
  echo "启动 CUPS 打印服务"
  if command -v systemctl >/dev/null && systemctl start cups 2>/dev/null; then :; else
    mkdir -p /run/cups
    cupsd
  fi
  for _ in $(seq 50); do lpstat -r >/dev/null 2>&1 && break; sleep 0.2; done
fi

export ProgramData=${ProgramData:-/var/lib}
mkdir -p "$ProgramData/OmbriRemotePrint"
echo "数据文件夹: $ProgramData/OmbriRemotePrint"
exec build/run/ombrihost -console
