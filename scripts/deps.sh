#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (run as root).
# Only missing packages are installed; a machine that has them all is left alone.
set -euo pipefail

what=${1:-all}   # run | all

pkgs=(cmake ninja-build g++ make
      libboost1.81-dev nlohmann-json3-dev zlib1g-dev
      libcups2-dev cups cups-client cups-bsd
      libcurl4-openssl-dev libssl-dev
      unicode-data curl python3 procps iproute2)
if [ "$what" = all ]; then
  pkgs+=(libgtest-dev googletest
         g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
         wine wine64 unzip libarchive-tools ghostscript openssl
         chromium fonts-wqy-microhei
         # libFuzzer, AddressSanitizer and UBSan for the fuzz targets: clang
         # 16, the first whose std::expected (libstdc++ 12) compiles.
         clang-16 libclang-rt-16-dev
         # the Windows setup program and the Debian package
         nsis dpkg-dev lintian)
  # The page tests run on node (with npm for their two packages). A node
  # that is already there is used as it is.
  command -v node >/dev/null 2>&1 || pkgs+=(nodejs npm)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "安装缺少的软件包: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
