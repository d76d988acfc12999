# Stops what up.sh started.
export WINEPREFIX="$OMBRI_TEST_ROOT/wine"
wineserver -k 2>/dev/null || true
