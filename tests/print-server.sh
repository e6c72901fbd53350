#!/usr/bin/env bash
# A private CUPS server for the printing tests.
#   tests/print-server.sh start <dir>   starts cupsd with its configuration, spool and logs in
#                                       <dir>, sets up the test queues and prints the export
#                                       lines the tests need (eval them).
#   tests/print-server.sh stop <dir>    stops that server again.
# The server listens on a socket file in <dir> only; nothing of the machine's own print
# system is used or changed, except that cups-pdf (which reads its settings from a fixed
# folder) gets a settings file for the one queue named after this server.
set -euo pipefail

here="$(cd "$(dirname "$(readlink -f "$0")")" && pwd)"
cmd="${1:-}"
dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop <dir>" >&2; exit 2; }
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
pidfile="$dir/cupsd.pid"
# A socket path must stay short (108 bytes); a deep folder gets its socket in /tmp.
sock="$dir/cups.sock"
if [ -f "$dir/sockdir" ]; then
  sock="$(cat "$dir/sockdir")/cups.sock"
fi
# cups-pdf takes per-queue settings from /etc/cups/cups-pdf-<queue>.conf; the queue name
# carries a hash of the folder so that two servers never share one.
pdfqueue="vrel-pdf-$(printf '%s' "$dir" | md5sum | cut -c1-8)"
pdfconf="/etc/cups/cups-pdf-$pdfqueue.conf"

stop_server() {
  if [ -f "$pidfile" ]; then
    local pid
    pid="$(cat "$pidfile")"
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  fi
  [ -w "$pdfconf" ] && rm -f "$pdfconf"
  if [ -f "$dir/sockdir" ]; then
    rm -rf "$(cat "$dir/sockdir")"
    rm -f "$dir/sockdir"
  fi
  return 0
}

case "$cmd" in
  stop)
    stop_server
    exit 0
    ;;
  start)
    ;;
  *)
    echo "usage: $0 start|stop <dir>" >&2
    exit 2
    ;;
esac

stop_server
sock="$dir/cups.sock"
if [ ${#sock} -gt 100 ]; then
  sockdir="$(mktemp -d /tmp/vrel-cups.XXXXXX)"
  chmod 0755 "$sockdir"
  echo "$sockdir" > "$dir/sockdir"
  sock="$sockdir/cups.sock"
fi
rm -rf "$dir/spool" "$dir/cache" "$dir/log" "$dir/etc" "$dir/pdf" "$dir/state"
mkdir -p "$dir/spool/tmp" "$dir/cache" "$dir/log" "$dir/etc/ppd" "$dir/pdf" "$dir/state" \
         "$dir/pdf-spool"
chmod 0777 "$dir/pdf" "$dir/pdf-spool"
chmod 0755 "$dir" "$dir/etc" "$dir/etc/ppd"
chmod 0711 "$dir/spool"

user="$(id -un)"
group="$(id -gn)"

cat > "$dir/etc/cupsd.conf" <<CONF
LogLevel warn
MaxLogSize 0
Listen $sock
Browsing No
DefaultShared No
WebInterface No
PreserveJobFiles Yes
PreserveJobHistory Yes
MaxJobs 0
DefaultAuthType None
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
    Allow all
  </Limit>
</Policy>
CONF

cat > "$dir/etc/cups-files.conf" <<CONF
SystemGroup $group
FileDevice Yes
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
CONF

/usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
  >"$dir/log/cupsd.out" 2>&1 &
echo $! > "$pidfile"

# Wait for the socket (at most ten seconds).
for _ in $(seq 100); do
  [ -S "$sock" ] && lpstat -h "$sock" -r >/dev/null 2>&1 && break
  sleep 0.1
done
if ! lpstat -h "$sock" -r >/dev/null 2>&1; then
  echo "print-server: cupsd did not start; see $dir/log" >&2
  cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
  exit 1
fi

export CUPS_SERVER="$sock"
# lpadmin warns that raw queues and printer descriptions are deprecated; keep other errors.
lpadmin() { command lpadmin "$@" 2> >(grep -v deprecated >&2); }
# A raw queue whose spooled files the tests read back.
lpadmin -p vrel-raw -E -v "file:///dev/null" -m raw -D "Raw test queue" -L "test rack"
# A queue from the printer description written for the tests (card sizes, two trays).
lpadmin -p vrel-card -E -v "file:///dev/null" -P "$here/data/vrel-card-printer.ppd" \
        -D "Card test printer"
# The cups-pdf queue, its output in <dir>/pdf. Every file name starts with "job_<id>-", so
# tests running side by side each find their own job's file.
pdfppd=/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd
if [ -x /usr/lib/cups/backend/cups-pdf ] && [ -f "$pdfppd" ] && [ -w /etc/cups ]; then
  cat > "$pdfconf" <<CONF
Out $dir/pdf
AnonDirName $dir/pdf
Spool $dir/pdf-spool
UserUMask 0000
AnonUMask 0000
Grp $group
Log $dir/log
Label 1
CONF
  lpadmin -p "$pdfqueue" -E -v "cups-pdf:/$pdfqueue" -P "$pdfppd" -D "PDF test queue"
  echo "export VREL_CUPS_PDF_QUEUE=$pdfqueue"
  echo "export VREL_CUPS_PDF_OUT=$dir/pdf"
fi
lpadmin -d vrel-raw

echo "export CUPS_SERVER=$sock"
echo "export VREL_CUPS_SPOOL=$dir/spool"
