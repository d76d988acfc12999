#!/usr/bin/env bash
# Jobs over the real parts: curl sends a gzip body to the share host, and a
# CUPS queue prints through our forwarder to our share host, which prints
# into the raw queue of the fake printer.
source "$(dirname "$0")/lib.sh"
if [ -z "${OMBRI_CUPS:-}" ]; then
  echo "skipped: no CUPS test environment (tests/env/up.sh)"; finish; exit
fi
qa=$OMBRI_QUEUE_A
pa=$OMBRI_PRINTER_DIR_A

# A job that is neither all random nor all text, like real printer data.
head -c 3000000 /dev/urandom > "$work/doc.prn"
seq 1 400000 >> "$work/doc.prn"
gzip -c "$work/doc.prn" > "$work/doc.prn.gz"

post_job() {  # post_job PORT -> the JSON answer
  curl -s --max-time 60 -H 'Content-Type: application/octet-stream' --data-binary @"$work/doc.prn.gz" \
    "http://127.0.0.1:$1/v1/print?printer=$qa&doc=e2e.prn&from=curl"
}

echo "-- curl to the Linux share host"
port=$(free_port)
share_config "$work/pd/OmbriRemotePrint" "$port" "$qa"
pid=$(start_console linux "$work/pd")
check "host answers" wait_http "http://127.0.0.1:$port/v1/info"
before=$(jobs_in "$pa")
answer=$(post_job "$port")
check "answer carries a CUPS job number" grep -Eq '^\{"ok":true,"job":[1-9][0-9]*\}$' <<<"$answer"
check "fake printer received the job" wait_jobs "$pa" $((before + 1))
check "byte for byte" cmp -s "$work/doc.prn" "$(newest_job "$pa")"
# The job went through the spool folder, which stays behind empty.
check "spool folder made and empty again" \
  test -d "$work/pd/OmbriRemotePrint/spool" -a -z "$(ls -A "$work/pd/OmbriRemotePrint/spool")"
check "in-record written" grep -q '"dir":"in","printer":"'"$qa"'","doc":"e2e.prn","peer":"curl"' \
  "$work/pd/OmbriRemotePrint/jobs.log"
stop_console "$pid"

echo "-- curl to the Windows share host under Wine"
port=$(free_port)
share_config "$work/wpd/OmbriRemotePrint" "$port" "$qa"
wpid=$(start_wine_console wine "$work/wpd")
check "Windows host answers" wait_http "http://127.0.0.1:$port/v1/info" 60
before=$(jobs_in "$pa")
answer=$(post_job "$port")
check "Windows answer is ok" grep -q '^{"ok":true,"job":' <<<"$answer"
check "fake printer received the Windows job" wait_jobs "$pa" $((before + 1))
check "Windows job byte for byte" cmp -s "$work/doc.prn" "$(newest_job "$pa")"
stop_wine_console "$wpid"

# The whole road: lp -> CUPS queue ToRemote -> our forwarder -> our share
# host -> CUPS queue A -> fake printer.
road() {  # road LABEL FORWARDER-PD HOST-PORT
  local label=$1 fpd=$2 hport=$3
  local lport; lport=$(free_port)
  lpadmin -p ToRemote -E -v "socket://127.0.0.1:$lport/?contimeout=1" \
    -o printer-error-policy=retry-current-job
  mkdir -p "$fpd/OmbriRemotePrint"
  printf '{"share":{"enabled":false},"remotes":[{"id":"r1","hostName":"PC-HOST","addrs":["127.0.0.1"],"port":%s,"printer":"%s","localName":"ToRemote","localPort":%s}]}' \
    "$hport" "$qa" "$lport" > "$fpd/OmbriRemotePrint/config.json"
  local fpid; fpid=$(start_console "fwd-$label" "$fpd")
  check "$label: forwarder ready" wait_log "$work/fwd-$label.err" "远程打印机「ToRemote」→ PC-HOST「$qa」已就绪（本机端口 $lport）"
  head -c 50000000 /dev/urandom > "$work/big.prn"
  local before; before=$(jobs_in "$pa")
  lp -d ToRemote -o raw "$work/big.prn" >/dev/null
  check "$label: 50 MB job arrives" wait_jobs "$pa" $((before + 1)) 180
  check "$label: byte for byte" cmp -s "$work/big.prn" "$(newest_job "$pa")"
  check "$label: one out-record" test "$(grep -c '"dir":"out"' "$fpd/OmbriRemotePrint/jobs.log")" = 1
  stop_console "$fpid"
  lpadmin -x ToRemote
}

echo "-- the whole road, Linux share host"
hport=$(free_port)
share_config "$work/host/OmbriRemotePrint" "$hport" "$qa"
hpid=$(start_console host "$work/host")
wait_http "http://127.0.0.1:$hport/v1/info"
road linux "$work/fwd1" "$hport"
check "one in-record on the host" test "$(grep -c '"dir":"in"' "$work/host/OmbriRemotePrint/jobs.log")" = 1

echo "-- a job waits in CUPS while the share host is down"
stop_console "$hpid"
lport=$(free_port)
lpadmin -p ToRemote -E -v "socket://127.0.0.1:$lport/?contimeout=1" -o printer-error-policy=retry-current-job
mkdir -p "$work/fwd2/OmbriRemotePrint"
printf '{"remotes":[{"id":"r1","hostName":"PC-HOST","addrs":["127.0.0.1"],"port":%s,"printer":"%s","localName":"ToRemote","localPort":%s}]}' \
  "$hport" "$qa" "$lport" > "$work/fwd2/OmbriRemotePrint/config.json"
fpid=$(start_console fwd2 "$work/fwd2")
check "forwarder ready" wait_log "$work/fwd2.err" "远程打印机「ToRemote」→ PC-HOST「$qa」已就绪"
before=$(jobs_in "$pa")
lp -d ToRemote -o raw "$work/doc.prn" >/dev/null
check "the forwarder reset and logged it" wait_log "$work/fwd2.err" "远程打印 ToRemote: 连不上共享端 PC-HOST"
check "nothing printed while the host is down" test "$(jobs_in "$pa")" = "$before"
check "the job is still queued in CUPS" test -n "$(lpstat -o ToRemote 2>/dev/null)"
hpid=$(start_console host2 "$work/host")
check "after the host is back the job arrives by itself" wait_jobs "$pa" $((before + 1)) 60
check "retried job byte for byte" cmp -s "$work/doc.prn" "$(newest_job "$pa")"
stop_console "$fpid" "$hpid"
lpadmin -x ToRemote

echo "-- the whole road, Windows share host under Wine"
hport=$(free_port)
share_config "$work/whost/OmbriRemotePrint" "$hport" "$qa"
wpid=$(start_wine_console whost "$work/whost")
wait_http "http://127.0.0.1:$hport/v1/info" 60
road wine "$work/fwd3" "$hport"
stop_wine_console "$wpid"

finish
