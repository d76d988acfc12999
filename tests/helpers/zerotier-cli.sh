#!/bin/sh
# Linux script form of the zerotier-cli stand-in (see ombri_ztcli.cc): tests
# install it as "zerotier-cli" where the tool is looked for; it runs the
# compiled stand-in named by OMBRI_ZT_EXE (default: ombri_ztcli beside it)
# and tells it that it came through the script.
exe=${OMBRI_ZT_EXE:-$(dirname "$0")/ombri_ztcli}
OMBRI_ZT_VIA=sh exec "$exe" "$@"
