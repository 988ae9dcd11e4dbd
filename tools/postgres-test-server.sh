#!/usr/bin/env bash
# A private PostgreSQL server for the register tests, all of it in one folder of the build tree:
# a cluster made by initdb, a server listening only on a Unix socket of its own (no TCP), and a
# database made for the tests. Nothing here touches the machine's own clusters.
#
#   start DIR   make the cluster and start the server; DIR/env then holds ORVELA_TEST_POSTGRES_URL
#               (a connection URI of the test database) and ORVELA_TEST_POSTGRES_ADMIN_URL (the
#               maintenance database, where tests make databases of their own)
#   stop DIR    stop the server started in DIR and remove its files
#
# The server never runs as root: started as root, the cluster belongs to the user postgres (the
# server package makes it), in DIR when that user can reach DIR, otherwise in a folder of its own
# under /tmp, named in DIR/files-folder and removed by stop. Without the server's programs, start
# writes why into DIR/unavailable and the tests skip with that message, unless
# ORVELA_REQUIRE_POSTGRES=1: start then fails.
set -euo pipefail

command=${1:?command}
dir=${2:?folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
port=54329
say() { echo "postgres-test-server: $*" >&2; }
database=orvela_register_test

files=$dir/server
if [ -f "$dir/files-folder" ]; then
  files=$(cat "$dir/files-folder")
  # stop removes that folder: only one that start made.
  case $files in
    /tmp/orvela-postgres.*) ;;
    *) say "$dir/files-folder names $files, which this script did not make"; exit 1 ;;
  esac
fi

bindir() {
  local found
  for found in /usr/lib/postgresql/*/bin; do
    [ -x "$found/initdb" ] && [ -x "$found/pg_ctl" ] && { echo "$found"; return 0; }
  done
  command -v pg_ctl >/dev/null && dirname "$(command -v pg_ctl)" && return 0
  return 1
}

# Runs a command as the cluster's owner: the user postgres when started as root, else oneself.
as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  local bin
  if [ -f "$files/data/postmaster.pid" ] && bin=$(bindir); then
    as_owner "$bin/pg_ctl" -D "$files/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  if [ -f "$dir/files-folder" ]; then
    rm -rf "$files"
    rm -f "$dir/files-folder"
  fi
  rm -rf "$dir/server" "$dir/env"
}

start() {
  stop
  rm -f "$dir/unavailable"
  local bin
  if ! bin=$(bindir); then
    echo "no private PostgreSQL for the register tests: missing initdb and pg_ctl (postgresql-15; tools/install-deps.sh installs it)" > "$dir/unavailable"
    if [ "${ORVELA_REQUIRE_POSTGRES:-0}" = 1 ]; then say "$(cat "$dir/unavailable")"; exit 1; fi
    say "$(cat "$dir/unavailable")"
    exit 0
  fi
  files=$dir/server
  if [ "$(id -u)" = 0 ]; then
    if ! id postgres >/dev/null 2>&1; then
      echo "no private PostgreSQL for the register tests: no user postgres to run the server as (postgresql-15 makes it)" > "$dir/unavailable"
      if [ "${ORVELA_REQUIRE_POSTGRES:-0}" = 1 ]; then say "$(cat "$dir/unavailable")"; exit 1; fi
      exit 0
    fi
    if ! runuser -u postgres -- test -x "$dir" 2>/dev/null; then
      files=$(mktemp -d /tmp/orvela-postgres.XXXXXX)
      echo "$files" > "$dir/files-folder"
      say "the user postgres cannot reach $dir: the server's files are in $files"
    fi
    mkdir -p "$files"
    chown postgres: "$files"
  fi
  mkdir -p "$files"
  as_owner "$bin/initdb" -D "$files/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { say "initdb failed (see $dir/initdb.log)"; exit 1; }
  as_owner mkdir -p "$files/socket"
  as_owner "$bin/pg_ctl" -D "$files/data" -l "$files/server.log" -w -t 60 \
    -o "-k $files/socket -c unix_socket_permissions=0700 -c listen_addresses='' -p $port -c fsync=off" start >/dev/null \
    || { say "the server did not start (see $files/server.log)"; exit 1; }
  as_owner "$bin/createdb" -h "$files/socket" -p "$port" -U postgres "$database"
  {
    echo "ORVELA_TEST_POSTGRES_URL=postgresql:///$database?host=$files/socket&port=$port&user=postgres"
    echo "ORVELA_TEST_POSTGRES_ADMIN_URL=postgresql:///postgres?host=$files/socket&port=$port&user=postgres"
  } > "$dir/env"
}

case $command in
  start) start ;;
  stop) stop ;;
  *) say "unknown command $command"; exit 2 ;;
esac
