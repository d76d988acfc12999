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
# The socket backend's failed attempt shows in the queue's state message.
backend_failed() { lpstat -p "$OMBRI_QUEUE_B" | grep -q "unavailable at this time"; }
check "the backend failed to reach printer B" wait_for backend_failed 60
check "nothing reached printer B while it was down" test "$(count)" = "$before"
check "the job is still queued" bash -c "lpstat -o '$OMBRI_QUEUE_B' | grep -q ."

echo "-- printer B back"
printer start
trap - EXIT
arrived() { test "$(count)" != "$before"; }
check "the job arrived by itself" wait_for arrived 60
newest=$(find "$dir" -maxdepth 1 -name 'job-*.bin' | sort | tail -1)
check "it is the job that was sent" test "$(cat "$newest" 2>/dev/null)" = "$payload"
finish
