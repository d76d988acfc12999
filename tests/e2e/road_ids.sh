#!/usr/bin/env bash
# The share host of each build prints a job sent again under its identity
# once and answers it with the first job number; jobs without an identity
# (older senders) are printed each time, as before. The Windows build runs
# under Wine.
source "$(dirname "$0")/lib.sh"
if [ -z "${OMBRI_CUPS:-}" ]; then
  echo "skipped: no CUPS test environment (tests/env/up.sh)"; finish; exit
fi
qa=$OMBRI_QUEUE_A
pa=$OMBRI_PRINTER_DIR_A
printf 'page of job %s\n' "$$" | gzip -c > "$work/job.gz"

post() {  # post PORT [ID] -> the answer
  local id=()
  [ -n "${2:-}" ] && id=(-H "X-OmbriPrint-Job: $2")
  curl -s --max-time 60 "${id[@]}" --data-binary @"$work/job.gz" \
    "http://127.0.0.1:$1/v1/print?printer=$qa&doc=ids&from=curl"
}

ids() {  # ids LABEL PORT DATADIR
  local label=$1 port=$2 dir=$3 before first again
  before=$(jobs_in "$pa")
  first=$(post "$port" "id-$label-$$")
  check "$label: first copy printed" grep -Eq '^\{"ok":true,"job":[1-9][0-9]*\}$' <<<"$first"
  again=$(post "$port" "id-$label-$$")
  check "$label: the copy gets the first answer" test "$again" = "$first"
  check "$label: printed once" wait_jobs "$pa" $((before + 1))
  post "$port" >/dev/null
  post "$port" >/dev/null
  check "$label: without identity printed each time" wait_jobs "$pa" $((before + 3))
  check "$label: and nothing more" test "$(jobs_in "$pa")" = $((before + 3))
  check "$label: identity kept in printed.log" grep -q "id-$label-$$" "$dir/printed.log"
}

echo "-- Linux share host"
port=$(free_port)
share_config "$work/pd/OmbriRemotePrint" "$port" "$qa"
pid=$(start_console linux "$work/pd")
check "host answers" wait_http "http://127.0.0.1:$port/v1/info"
ids linux "$port" "$work/pd/OmbriRemotePrint"
stop_console "$pid"

echo "-- Windows share host under Wine"
port=$(free_port)
share_config "$work/wpd/OmbriRemotePrint" "$port" "$qa"
wpid=$(start_wine_console wine "$work/wpd")
check "Windows host answers" wait_http "http://127.0.0.1:$port/v1/info" 60
ids wine "$port" "$work/wpd/OmbriRemotePrint"
stop_wine_console "$wpid"
finish
