#!/usr/bin/env bash
# A private CUPS for the print tests, all of it in one folder of the build tree: a scheduler
# (cupsd) with its own configuration, spool and logs, listening on a socket of its own, and
# virtual printers that keep every job they receive as a file beside its IPP attributes
# (ippeveprinter, which needs a D-Bus bus: a private one is started as well). Nothing here
# touches the machine's own CUPS.
#
#   start DIR                   start the scheduler and the bus; DIR/env then holds what a
#                               client needs (CUPS_SERVER, CUPS_SERVERROOT, DBUS_SYSTEM_BUS_ADDRESS)
#   stop DIR                    stop all that was started in DIR
#   add-printer DIR NAME KIND   a virtual printer behind the CUPS queue NAME; KIND is office
#                               (Letter, Legal, A4, envelopes, 6.35 mm margins) or labels (the
#                               label sheet's own size, printable to its edges, and A4). Prints
#                               the folder where its jobs land.
#   remove-printer DIR NAME
#
# Without the programs it needs, start writes why into DIR/unavailable and the print tests skip
# with that message, unless ORVELA_REQUIRE_CUPS=1 (as CI sets it): start then fails.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
command=${1:?command}
dir=${2:?folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
export PATH="$PATH:/usr/sbin:/sbin"

say() { echo "cups-test-server: $*" >&2; }

# The folder of the scheduler's own files (configuration, spool, logs, state): DIR itself, or the
# folder under /tmp that start chose when the user lp could not reach DIR (see start).
files=$dir
[ -f "$dir/files-folder" ] && files=$(cat "$dir/files-folder")

# Ends a process this script started (recorded in a pid file), only when its command line still
# names this folder (or that of the scheduler's files), so a number reused by another process is
# never hit.
stop_recorded() {
  local file=$1 pid line
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  line=$( [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' < "/proc/$pid/cmdline" || true)
  if [ -n "$line" ] && { [[ $line == *"$dir"* ]] || [[ $line == *"$files"* ]]; }; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

client_env() {
  # shellcheck disable=SC1091
  . "$dir/env"
  export CUPS_SERVER CUPS_SERVERROOT DBUS_SYSTEM_BUS_ADDRESS
}

wait_for() { # tries, command...
  local tries=$1; shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

missing_programs() {
  local serverbin
  serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
  for p in cupsd lpadmin lpstat lpoptions cupsdisable cupsreject ippeveprinter ipptool dbus-daemon; do
    command -v "$p" >/dev/null || echo "$p"
  done
  [ -x "$serverbin/filter/pdftopdf" ] || echo "pdftopdf (cups-filters)"
  [ -x "$serverbin/backend/ipp" ] || echo "the ipp backend (cups-daemon)"
}

start() {
  stop
  # A fresh scheduler: no queues, jobs or logs of an earlier run.
  rm -rf "$dir"/{conf,spool,log,cache,state,printers} "$dir/unavailable" "$dir/env" "$dir/keep-job"
  local missing
  missing=$(missing_programs | tr '\n' ' ')
  if [ -n "$missing" ]; then
    echo "no private CUPS for the print tests: missing $missing(tools/install-deps.sh installs them)" > "$dir/unavailable"
    say "$(cat "$dir/unavailable")"
    [ "${ORVELA_REQUIRE_CUPS:-}" = 1 ] && exit 1
    exit 0
  fi
  # Started as root, cupsd runs its filters as the user lp, which must reach the spooled files and
  # the configuration: a build tree under a private home folder (/root, mode 700) is out of its
  # reach, so the scheduler's files then go to a folder of their own under /tmp.
  files=$dir
  if [ "$(id -u)" = 0 ] && ! runuser -u lp -- test -x "$dir" 2>/dev/null; then
    files=$(mktemp -d /tmp/orvela-cups.XXXXXX)
    echo "$files" > "$dir/files-folder"
    say "the user lp cannot reach $dir: the scheduler's files are in $files"
  fi
  mkdir -p "$dir/printers" "$files"/{conf,spool,spool/tmp,log,cache,state}
  chmod 755 "$dir" "$dir/printers" "$files" "$files"/{conf,spool,log,cache,state}
  chmod 1777 "$files/spool/tmp"
  # The socket's path must stay short (about 100 bytes at most).
  local socket="$files/cups.sock"
  if [ ${#socket} -gt 100 ]; then
    mktemp -d /tmp/orvela-cups.XXXXXX > "$files/state/socket-folder"
    socket="$(cat "$files/state/socket-folder")/cups.sock"
  fi
  local system_group user_lines=""
  if [ "$(id -u)" = 0 ]; then
    system_group=root
  else
    system_group=$(id -gn)
    user_lines="User $(id -un)
Group $(id -gn)"
  fi
  cat > "$files/conf/cups-files.conf" <<EOF
ServerRoot $files/conf
RequestRoot $files/spool
TempDir $files/spool/tmp
CacheDir $files/cache
StateDir $files/state
ErrorLog $files/log/error_log
AccessLog $files/log/access_log
PageLog $files/log/page_log
Printcap $files/state/printcap
SystemGroup $system_group
$user_lines
EOF
  cat > "$files/conf/cupsd.conf" <<EOF
LogLevel info
Listen $socket
Browsing No
WebInterface No
DefaultAuthType None
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  cat > "$dir/keep-job" <<'EOF'
#!/bin/sh
# Run by a virtual printer for each job: its IPP attributes beside the kept document.
env | grep '^IPP_' | sort > "$1.ipp.part" && mv "$1.ipp.part" "$1.ipp"
EOF
  chmod 755 "$dir/keep-job"

  dbus-daemon --session --address="unix:path=$files/state/bus" --fork --print-pid \
    < /dev/null > "$files/state/dbus.pid" 2> "$files/log/dbus.log"
  setsid cupsd -f -c "$files/conf/cupsd.conf" -s "$files/conf/cups-files.conf" \
    < /dev/null > "$files/log/cupsd.out" 2>&1 &
  echo $! > "$files/state/cupsd.pid"
  cat > "$dir/env" <<EOF
CUPS_SERVER=$socket
CUPS_SERVERROOT=$files/conf
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$files/state/bus
EOF
  client_env
  if ! wait_for 100 sh -c 'lpstat -r | grep -q "is running"'; then
    say "the scheduler did not start:"; cat "$files/log/cupsd.out" "$files/log/error_log" >&2 || true
    stop
    exit 1
  fi
  say "scheduler running on $socket"
}

add_printer() {
  local name=$1 kind=$2 spool="$dir/printers/$1" log="$dir/printers/$1.log" port="" attributes
  client_env
  mkdir -p "$spool"
  case $kind in
    office) attributes=(-f application/pdf) ;;
    labels) attributes=(-P "$here/tests/fixtures/print/label-sheet-printer.ppd") ;;
    *) say "unknown printer kind $kind"; exit 2 ;;
  esac
  # Port 0: the printer takes the first free port from 8000 on and says which (in its log, made
  # here first: the background process may open it only after the first look into it).
  : > "$log"
  setsid ippeveprinter "${attributes[@]}" -k -c "$dir/keep-job" -d "$spool" -p 0 -r off -n localhost "$name" \
    < /dev/null > "$log" 2>&1 &
  echo $! > "$dir/printers/$name.pid"
  for _ in $(seq 100); do
    port=$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$log" || true)
    [ -n "$port" ] && break
    kill -0 "$(cat "$dir/printers/$name.pid")" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$port" ] || ! wait_for 50 ipptool -q "ipp://localhost:$port/ipp/print" get-printer-attributes.test; then
    say "the virtual printer $name did not start:"; cat "$log" >&2
    remove_printer "$name"
    exit 1
  fi
  local uri="ipp://localhost:$port/ipp/print"
  if [ "$kind" = office ]; then
    lpadmin -p "$name" -E -v "$uri" -m everywhere
  else
    lpadmin -p "$name" -E -v "$uri" -P "$here/tests/fixtures/print/label-sheet-printer.ppd" 2>/dev/null
  fi
  # The queue's job is done once the printer has the document: its backend need not follow the
  # job there (the driver was made from the plain address above, which the printer answers to).
  lpadmin -p "$name" -v "$uri?waitjob=false&snmp=false"
  # Ready once its driver description (PPD) is in place.
  if ! wait_for 100 sh -c "lpoptions -p '$name' -l | grep -q PageSize"; then
    say "the queue $name has no paper sizes"; remove_printer "$name"; exit 1
  fi
  echo "$spool"
}

remove_printer() {
  local name=$1
  [ -f "$dir/env" ] && client_env && lpadmin -x "$name" 2>/dev/null || true
  stop_recorded "$dir/printers/$name.pid"
}

stop() {
  local pidfile
  for pidfile in "$dir"/printers/*.pid; do
    [ -e "$pidfile" ] && stop_recorded "$pidfile"
  done
  stop_recorded "$files/state/cupsd.pid"
  stop_recorded "$files/state/dbus.pid"
  if [ -f "$files/state/socket-folder" ]; then
    rm -rf "$(cat "$files/state/socket-folder")"
    rm -f "$files/state/socket-folder"
  fi
  rm -f "$dir/env"
  if [ "$files" != "$dir" ]; then
    case $files in /tmp/orvela-cups.*) rm -rf "$files" ;; esac
    rm -f "$dir/files-folder"
    files=$dir
  fi
}

case $command in
  start) start ;;
  stop) stop ;;
  add-printer) add_printer "${3:?name}" "${4:?kind}" ;;
  remove-printer) remove_printer "${3:?name}" ;;
  *) say "unknown command $command"; exit 2 ;;
esac
