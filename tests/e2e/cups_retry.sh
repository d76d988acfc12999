#!/usr/bin/env bash
# The test environment's queues keep a job whose printer is down and send it
# soon after the printer is back (later tests rely on that).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
: "${OMBRI_CUPS:?run under tests/env/up.sh}"
dir=$OMBRI_PRINTER_DIR_B
count() { find "$dir" -maxdepth 1 -name 'job-*.bin' | wc -l; }

before=$(count)
bash "$here/env/fake_printer.sh" stop b
trap 'bash "$here/env/fake_printer.sh" start b' EXIT
payload="ombri retry $$ $(date +%s%N)"
printf '%s' "$payload" | lp -d "$OMBRI_QUEUE_B" -t "ombri-retry" >/dev/null
sleep 8  # the backend fails at least once meanwhile
if [ "$(count)" != "$before" ]; then
  echo "FAIL: a job reached printer B while it was down"
  exit 1
fi
lpstat -o "$OMBRI_QUEUE_B" | grep -q . || { echo "FAIL: the job left the queue"; exit 1; }
bash "$here/env/fake_printer.sh" start b
trap - EXIT
back=$(date +%s)
while [ "$(count)" = "$before" ]; do
  if (($(date +%s) - back > 20)); then
    echo "FAIL: the job did not arrive within 20 s after printer B came back"
    exit 1
  fi
  sleep 0.2
done
newest=$(find "$dir" -maxdepth 1 -name 'job-*.bin' | sort | tail -1)
if [ "$(cat "$newest")" != "$payload" ]; then
  echo "FAIL: printer B received something else: $newest"
  exit 1
fi
echo "cups_retry: the job arrived $(($(date +%s) - back)) s after printer B came back"
