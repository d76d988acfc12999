#!/usr/bin/env bash
# Builds what users install, into dist/:
#   print-setup-<version>.exe       the Windows setup program (NSIS)
#   ombrihost_<version>_amd64.deb   the Debian package
# Usage: package.sh [all|windows|deb]
# The builds must exist (scripts/build.sh all). For tests, the Windows part
# takes another program, version or output folder from OMBRI_SETUP_EXE,
# OMBRI_SETUP_VERSION and OMBRI_DIST; a SumatraPDF for the pdf folder comes
# from OMBRI_PDF_DIR (default packaging/windows/pdf, when it holds
# SumatraPDF.exe).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
what=${1:-all}
dist=${OMBRI_DIST:-$root/dist}
mkdir -p "$dist"

# The program's version, as the program itself reports it (CS1.0.5).
version=$(sed -n 's/.*kVersion\[\] = "\([^"]*\)".*/\1/p' src/printsvc/printsvc.h)
if [ -z "$version" ]; then
  echo "package: 找不到程序的版本号 (src/printsvc/printsvc.h)" >&2
  exit 1
fi

# A Debian version from ours: the beta prefix "CS" becomes a "~cs" suffix,
# which sorts before the release of the same number (CS1.0.5 -> 1.0.5~cs).
debian_version() {
  local v=$1
  case "$v" in
    [Cc][Ss]*) echo "${v:2}~cs" ;;
    *) echo "$v" ;;
  esac
}

windows() {
  local exe=${OMBRI_SETUP_EXE:-$root/build/windows/ombrihost.exe}
  local v=${OMBRI_SETUP_VERSION:-$version}
  local pdf=${OMBRI_PDF_DIR:-$root/packaging/windows/pdf}
  local out=$dist/print-setup-$v.exe
  local defs=(-DVERSION="$v" -DEXE="$exe" -DOUTFILE="$out")
  [ -f "$exe" ] || { echo "package: $exe 不存在（先运行 scripts/build.sh all）" >&2; return 1; }
  if [ -f "$pdf/SumatraPDF.exe" ]; then
    defs+=(-DPDFDIR="$pdf")
  fi
  rm -f "$out"
  makensis -V2 -WX -INPUTCHARSET UTF8 "${defs[@]}" packaging/windows/setup.nsi
  echo "package: $out"
}

deb() {
  local v arch=amd64 stage pkgdir out deps
  v=$(debian_version "$version")
  [ -f build/linux/ombrihost ] || { echo "package: build/linux/ombrihost 不存在（先运行 scripts/build.sh）" >&2; return 1; }
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' RETURN
  pkgdir=$stage/pkg
  DESTDIR=$pkgdir cmake --install build/linux --prefix /usr --strip >/dev/null

  local doc=$pkgdir/usr/share/doc/ombrihost
  mkdir -p "$doc" "$pkgdir/DEBIAN"
  install -m 0644 packaging/debian/copyright "$doc/copyright"
  {
    echo "ombrihost ($v) unstable; urgency=medium"
    echo
    echo "  * Release $version."
    echo
    echo " -- ombrihost developers <dev@ombrihost.cn>  $(date -R -d @"${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}")"
  } | gzip -9n >"$doc/changelog.gz"
  chmod 0644 "$doc/changelog.gz"
  for s in postinst prerm postrm; do install -m 0755 "packaging/debian/$s" "$pkgdir/DEBIAN/$s"; done

  # Runtime dependencies from the libraries the program links.
  mkdir -p "$stage/debian"
  printf 'Source: ombrihost\n\nPackage: ombrihost\nArchitecture: any\n' >"$stage/debian/control"
  deps=$(cd "$stage" && dpkg-shlibdeps -O -e"$pkgdir/usr/sbin/ombrihost" 2>/dev/null |
         sed -n 's/^shlibs:Depends=//p')
  [ -n "$deps" ] || { echo "package: dpkg-shlibdeps 没有给出依赖" >&2; return 1; }

  local size
  size=$(du -sk --exclude=DEBIAN "$pkgdir" | cut -f1)
  cat >"$pkgdir/DEBIAN/control" <<CONTROL
Package: ombrihost
Version: $v
Architecture: $arch
Maintainer: ombrihost developers <dev@ombrihost.cn>
Installed-Size: $size
Depends: $deps
Recommends: cups
Section: net
Priority: optional
Homepage: https://ombrihost.cn/
Description: Ombri remote printing: share this machine's printers
 ombrihost shares the printers of this machine with the other PCs of its
 ZeroTier network or LAN, and forwards jobs from local queues to printers
 shared by other PCs. It runs as the systemd service OmbriRemotePrint;
 its settings page is http://127.0.0.1:9641/.
CONTROL
  out=$dist/ombrihost_${v}_$arch.deb
  rm -f "$out"
  dpkg-deb --root-owner-group -Zxz --build "$pkgdir" "$out" >/dev/null
  echo "package: $out"
}

case "$what" in
  windows) windows ;;
  deb) deb ;;
  all) windows; deb ;;
  *) echo "usage: package.sh [all|windows|deb]" >&2; exit 2 ;;
esac
