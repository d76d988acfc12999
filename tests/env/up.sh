# Sourced by scripts/test.sh: starts the test services and exports where
# they are. Wine: one prefix for the whole run.
export WINEDEBUG=-all
export WINEPREFIX="$OMBRI_TEST_ROOT/wine"
wineboot -i >/dev/null 2>&1 || true
wineserver -p
