# Sourced: new_wine_prefix DIR LOG makes a Wine prefix in DIR, exports
# WINEPREFIX and WINEDEBUG and leaves a persistent wineserver running for it.
#
# wineserver -p first: without a persistent server the session ends with
# the last wine process, killing test services abruptly. Creating the
# prefix leaves a session with two services.exe in which RpcSs never
# starts, so that every process that loads user32 (winspool does) waits
# 10 s for it; the session is therefore started afresh once the prefix is
# made.
new_wine_prefix() {
  export WINEDEBUG=-all
  export WINEPREFIX=$1
  mkdir -p "$WINEPREFIX"
  wineserver -p
  WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i >"$2" 2>&1
  wineserver -k || true
  wineserver -w || true
  wineserver -p
  wineboot >>"$2" 2>&1
}
