#!/usr/bin/env bash
# Stops what tests/env/up.sh started under $OMBRI_TEST_ROOT, waits until none
# of it runs any more, and removes the folder (the Wine prefix alone is some
# 700 MB); OMBRI_KEEP_TEST_ROOT=1 keeps the files for a look at the logs.
# Safe to run twice or after a partial start.
root=${OMBRI_TEST_ROOT:?}

if [ -d "$root/wine" ]; then
  WINEPREFIX=$root/wine wineserver -k 2>/dev/null || true
  WINEPREFIX=$root/wine wineserver -w 2>/dev/null || true
fi

pids=()
for f in "$root/cups/cupsd.pid" "$root/printer-a.pid" "$root/printer-b.pid" \
  "$root/update/server.pid"; do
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

if [ "${OMBRI_KEEP_TEST_ROOT:-}" != 1 ]; then
  case $(basename "$root") in
    ombri-test.*)  # made for this run by scripts/test.sh: all of it goes
      rm -rf "$root" ;;
    *)             # a folder given by hand: only what up.sh put there
      rm -rf "$root/wine" "$root/cups" "$root/printer-a" "$root/printer-b" \
        "$root"/printer-[ab].log "$root"/printer-[ab].port \
        "$root/browser.sh" "$root/browser.log" "$root/wineboot.log" "$root/update"
      rmdir "$root" 2>/dev/null || true ;;
  esac
fi
exit 0
