#!/usr/bin/env bash
# Stops what tests/env/up.sh started under $OMBRI_TEST_ROOT and waits until
# none of it runs any more. Safe to run twice or after a partial start.
root=${OMBRI_TEST_ROOT:?}

if [ -d "$root/wine" ]; then
  WINEPREFIX=$root/wine wineserver -k 2>/dev/null || true
fi

pids=()
for f in "$root/cups/cupsd.pid" "$root/printer-a.pid" "$root/printer-b.pid"; do
  [ -s "$f" ] || continue
  pid=$(cat "$f")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null && pids+=("$pid")
  fi
  rm -f "$f"
done
for pid in "${pids[@]}"; do
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
done
exit 0
