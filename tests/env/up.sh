# Sourced by scripts/test.sh (with OMBRI_TEST_ROOT set to a fresh folder):
# starts the test services and exports where they are. Everything lives
# under $OMBRI_TEST_ROOT; tests/env/down.sh stops it all again.
#
#   cups/       a private cupsd: its own ServerRoot, spool, cache, logs and
#               the domain socket cups.sock, which CUPS_SERVER points at.
#               A system cupsd, if one runs, is left alone.
#   printer-a/  fake network printer A (tests/env/fake_printer.py): one file
#   printer-b/  per job received, behind the raw queues OmbriA and OmbriB.
#               tests/env/fake_printer.sh stops and restarts one, for tests
#               of jobs that wait for their printer; C++ tests find the
#               files with testsupport::WaitForJobFiles.
#               OmbriPPD (a stopped queue with a PPD) also names printer A
#               but never sends it anything.
#   update/     the local update server (tests/env/update_server.py): it
#               serves what tests put under update/www over HTTP and HTTPS;
#               the HTTPS certificate comes from a throwaway CA (ca.pem)
#               that only the tests trust. C++ tests use it through
#               testsupport::UpdateSite.
#   wine/       the Wine prefix shared by every Windows test of the run.
#
# Exports: OMBRI_CUPS=1, CUPS_SERVER, CUPS_SERVERROOT, OMBRI_QUEUE_A,
# OMBRI_QUEUE_B, OMBRI_QUEUE_PPD, OMBRI_PRINTER_DIR_A, OMBRI_PRINTER_DIR_B, OMBRI_BROWSER_LOG,
# OMBRI_UPDATE_ROOT, OMBRI_UPDATE_PORT, OMBRI_UPDATE_TLS_PORT, OMBRI_UPDATE_CA,
# WINEPREFIX, WINEDEBUG.

_ombri_env_up() {
  local here root cups i
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  root=${OMBRI_TEST_ROOT:?OMBRI_TEST_ROOT must name the folder for the test services}
  cups=$root/cups
  mkdir -p "$cups"/etc "$cups"/spool/tmp "$cups"/cache "$cups"/state "$cups"/log
  # cupsd runs its backends as the unprivileged user "lp", which must be able
  # to reach the spool folder below this one (mktemp -d makes it 0700).
  chmod 0711 "$root" "$cups"

  # --- the fake printers ---------------------------------------------------
  local p dir
  for p in a b; do
    dir=$root/printer-$p
    mkdir -p "$dir"
    rm -f "$root/printer-$p.port"
    python3 "$here/fake_printer.py" --dir "$dir" --port-file "$root/printer-$p.port" \
      >"$root/printer-$p.log" 2>&1 &
    echo $! >"$root/printer-$p.pid"
  done

  # --- the update server ---------------------------------------------------
  local upd=$root/update
  mkdir -p "$upd/www"
  rm -f "$upd/http.port" "$upd/https.port"
  openssl req -x509 -newkey rsa:2048 -nodes -days 7 -subj "/CN=Ombri test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$upd/ca.key" -out "$upd/ca.pem" >>"$upd/openssl.log" 2>&1 || return 1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$upd/server.key" -out "$upd/server.csr" >>"$upd/openssl.log" 2>&1 || return 1
  # Wine compares the host name with the certificate's DNS names only, so
  # 127.0.0.1 is one of them too.
  printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost" \
    "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" >"$upd/server.ext"
  openssl x509 -req -in "$upd/server.csr" -CA "$upd/ca.pem" -CAkey "$upd/ca.key" \
    -CAcreateserial -days 7 -extfile "$upd/server.ext" -out "$upd/server.pem" \
    >>"$upd/openssl.log" 2>&1 || return 1
  python3 "$here/update_server.py" --root "$upd/www" --port-file "$upd/http.port" \
    --tls-cert "$upd/server.pem" --tls-key "$upd/server.key" --tls-port-file "$upd/https.port" \
    >"$upd/server.log" 2>&1 &
  echo $! >"$upd/server.pid"

  # --- the private scheduler ----------------------------------------------
  local user=lp group=lp
  if [ "$(id -u)" != 0 ]; then user=$(id -un); group=$(id -gn); fi
  cat >"$cups/etc/cups-files.conf" <<CONF
ServerRoot $cups/etc
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
Printcap $cups/printcap
User $user
Group $group
SystemGroup root
FatalErrors config
CONF
  # Retrying: a job whose printer cannot be reached must stay in its queue
  # and go out soon after the printer is back, without the queue stopping.
  # - The devices are socket://127.0.0.1:PORT/?contimeout=1: the socket
  #   backend then gives up after its first 5 s pause instead of retrying on
  #   its own with pauses that grow to 30 s.
  # - Each queue has printer-error-policy retry-current-job (also the default,
  #   ErrorPolicy): the scheduler runs the failed job again at once. A job
  #   sent while a fake printer is down thus arrives within about 5 s after
  #   the printer is back. (retry-job would hold it for JobRetryInterval, but
  #   the scheduler only looks at held jobs about every 10 s.)
  # - JobRetryInterval/JobRetryLimit: short and practically unlimited, for a
  #   test that switches a queue to retry-job.
  cat >"$cups/etc/cupsd.conf" <<CONF
LogLevel info
MaxLogSize 0
Listen $cups/cups.sock
Browsing Off
BrowseLocalProtocols none
DefaultShared No
WebInterface No
IdleExitTimeout 0
ErrorPolicy retry-current-job
JobRetryInterval 1
JobRetryLimit 1000000
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  rm -f "$cups/cups.sock"
  /usr/sbin/cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" \
    >"$cups/log/cupsd.out" 2>&1 &
  echo $! >"$cups/cupsd.pid"

  export CUPS_SERVER=$cups/cups.sock
  # Clients read client.conf and lpoptions from here rather than /etc/cups,
  # and LPDEST/PRINTER would override the default destination.
  export CUPS_SERVERROOT=$cups/etc
  unset LPDEST PRINTER

  for ((i = 0; i < 300; i++)); do
    lpstat -r 2>/dev/null | grep -q 'is running' && break
    if ! kill -0 "$(cat "$cups/cupsd.pid")" 2>/dev/null; then
      echo "cupsd 启动失败:" >&2
      cat "$cups/log/cupsd.out" "$cups/log/error_log" >&2 2>/dev/null
      return 1
    fi
    sleep 0.1
  done
  if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
    echo "cupsd 30 秒内没有应答" >&2
    return 1
  fi

  local port_a port_b
  for p in a b; do
    for ((i = 0; i < 100; i++)); do
      [ -s "$root/printer-$p.port" ] && break
      sleep 0.1
    done
    if [ ! -s "$root/printer-$p.port" ]; then
      echo "假打印机 $p 没有启动:" >&2
      cat "$root/printer-$p.log" >&2
      return 1
    fi
  done
  for ((i = 0; i < 100; i++)); do
    [ -s "$upd/http.port" ] && [ -s "$upd/https.port" ] && break
    sleep 0.1
  done
  if [ ! -s "$upd/https.port" ]; then
    echo "更新服务器没有启动:" >&2
    cat "$upd/server.log" >&2
    return 1
  fi
  export OMBRI_UPDATE_ROOT=$upd/www OMBRI_UPDATE_CA=$upd/ca.pem
  export OMBRI_UPDATE_PORT=$(cat "$upd/http.port") OMBRI_UPDATE_TLS_PORT=$(cat "$upd/https.port")

  port_a=$(cat "$root/printer-a.port")
  port_b=$(cat "$root/printer-b.port")

  # Raw queues (no PPD: no filters, the job goes to the device as it came).
  lpadmin -p OmbriA -E -v "socket://127.0.0.1:$port_a/?contimeout=1" \
    -o printer-error-policy=retry-current-job 2>>"$cups/log/lpadmin.log" || return 1
  lpadmin -p OmbriB -E -v "socket://127.0.0.1:$port_b/?contimeout=1" \
    -o printer-error-policy=retry-current-job 2>>"$cups/log/lpadmin.log" || return 1
  lpadmin -d OmbriA || return 1
  # A queue with a driver (CUPS's sample generic PostScript PPD: duplex,
  # colour, A4 and Letter among its papers, and the trays "Upper" and
  # "Manual" besides the default; Option1=True installs its duplexer, without
  # which CUPS offers one-sided printing only), for the PDF engines' capability reading
  # and their jobs' attributes. It accepts jobs but stays stopped, so that
  # a job remains in the queue to be looked at and nothing ever reaches
  # fake printer A behind it; tests cancel their jobs themselves.
  lpadmin -p OmbriPPD -E -v "socket://127.0.0.1:$port_a/?contimeout=1" \
    -m drv:///sample.drv/generic.ppd -o Option1=True 2>>"$cups/log/lpadmin.log" || return 1
  cupsdisable OmbriPPD || return 1

  export OMBRI_CUPS=1
  export OMBRI_QUEUE_A=OmbriA OMBRI_QUEUE_B=OmbriB OMBRI_QUEUE_PPD=OmbriPPD
  export OMBRI_PRINTER_DIR_A=$root/printer-a OMBRI_PRINTER_DIR_B=$root/printer-b

  # --- Wine ---------------------------------------------------------------
  # shellcheck source=/dev/null
  source "$here/wine_prefix.sh"
  new_wine_prefix "$root/wine" "$root/wineboot.log"
  # ShellExecuteW on a URL ends in winebrowser: log the URL instead of
  # opening a browser.
  export OMBRI_BROWSER_LOG=$root/browser.log
  cat >"$root/browser.sh" <<SH
#!/bin/sh
echo "\$*" >>"$OMBRI_BROWSER_LOG"
SH
  chmod +x "$root/browser.sh"
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ \
    /d "$root/browser.sh" /f >/dev/null 2>&1
}

_ombri_env_up
_ombri_rc=$?
unset -f _ombri_env_up
return $_ombri_rc
