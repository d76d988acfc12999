#!/usr/bin/env bash
# The test environment's queues keep a job whose printer is down and send it
# soon after the printer is back; later tests rely on that.
source "$(dirname "$0")/lib.sh"

if [ -z "${OMBRI_CUPS:-}" ]; then
  echo "  skipped: no CUPS test environment (tests/env/up.sh)"
  finish
  exit
fi
dir=$OMBRI_PRINTER_DIR_B
count() { find "$dir" -maxdepth 1 -name 'job-*.bin' | wc -l; }
printer() { bash "$root/tests/env/fake_printer.sh" "$1" b; }

echo "-- printer B down while a job is sent"
before=$(count)
printer stop
trap 'printer start' EXIT
payload="ombri retry $$ $(date +%s%N)"
printf '%s' "$payload" | lp -d "$OMBRI_QUEUE_B" -t ombri-retry >/dev/null
sleep 8  # long enough for the backend to fail at least once
check "nothing reached printer B while it was down" test "$(count)" = "$before"
check "the job is still queued" bash -c "lpstat -o '$OMBRI_QUEUE_B' | grep -q ."

echo "-- printer B back"
printer start
trap - EXIT
back=$(date +%s)
while [ "$(count)" = "$before" ] && (($(date +%s) - back <= 20)); do sleep 0.2; done
check "the job arrived within 20 s" test "$(count)" != "$before"
newest=$(find "$dir" -maxdepth 1 -name 'job-*.bin' | sort | tail -1)
check "it is the job that was sent" test "$(cat "$newest" 2>/dev/null)" = "$payload"
finish
