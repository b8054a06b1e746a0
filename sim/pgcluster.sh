#!/usr/bin/env bash
# A private PostgreSQL cluster on loopback, for the tests and the demo.
#
#   pgcluster.sh start DIR    create the cluster in DIR (once) and start it;
#                             prints the port. A restart keeps the port.
#   pgcluster.sh stop DIR     fast shutdown (sessions are cut off)
#   pgcluster.sh remove DIR   stop, then delete DIR
#
# The server refuses to run as root, so under root it runs as the
# 'postgres' system user (DIR is handed to that user). It listens on
# 127.0.0.1 only, with its socket inside DIR. Authentication is 'trust',
# except for the role morv_secret, which needs its password (tests use it
# to show that passwords stay out of error messages).
set -euo pipefail

die() { printf 'pgcluster: %s\n' "$*" >&2; exit 1; }

bindir() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$d" ] && [ -x "$d/initdb" ] || die "no PostgreSQL server found (./morv setup installs it)"
  echo "$d"
}

# Runs a server program as the cluster's owner.
as_owner() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

free_port() {
  local p tries=0
  while [ $tries -lt 200 ]; do
    p=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    port_in_use "$p" || { echo "$p"; return 0; }
    tries=$((tries + 1))
  done
  die "no free port found"
}

create_cluster() {
  local dir="$1" bin="$2"
  mkdir -p "$dir"
  [ "$(id -u)" = 0 ] && chown postgres: "$dir"
  chmod 700 "$dir"
  as_owner "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 \
    --locale=C -N >"$dir/initdb.log" 2>&1 || die "initdb failed: $(tail -n 5 "$dir/initdb.log")"
  cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
max_connections = 400
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 64MB
log_min_messages = warning
EOF
  {
    echo "host all morv_secret 127.0.0.1/32 scram-sha-256"
    echo "host all all 127.0.0.1/32 trust"
    echo "local all all trust"
  } >"$dir/data/pg_hba.conf"
}

start() {
  local dir="$1" bin port attempt first=0
  bin=$(bindir)
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    create_cluster "$dir" "$bin"
    first=1
  fi
  for attempt in 1 2 3 4 5; do
    if [ -f "$dir/port" ]; then port=$(cat "$dir/port"); else port=$(free_port); fi
    if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
         -o "-p $port" start >/dev/null 2>&1; then
      as_owner sh -c "echo $port >'$dir/port'"
      break
    fi
    # Someone took the port between the check and the start: try another,
    # unless this cluster already owns one.
    [ -f "$dir/port" ] && die "server did not start: $(tail -n 5 "$dir/server.log")"
    [ "$attempt" = 5 ] && die "server did not start: $(tail -n 5 "$dir/server.log")"
  done
  if [ "$first" = 1 ]; then
    as_owner "$bin/psql" -X -q -h "$dir" -p "$port" -U postgres -d postgres \
      -c "create role morv_secret login superuser password 'Morv-Secret-4711'" >/dev/null
  fi
  echo "$port"
}

stop() {
  local dir="$1" bin
  bin=$(bindir)
  [ -f "$dir/data/postmaster.pid" ] || return 0
  as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || true
}

main() {
  [ $# -eq 2 ] || die "usage: pgcluster.sh start|stop|remove DIR"
  local cmd="$1" dir="$2"
  case "$cmd" in
    start) start "$dir" ;;
    stop) stop "$dir" ;;
    remove) stop "$dir"; rm -rf "$dir" ;;
    *) die "unknown command '$cmd'" ;;
  esac
}

main "$@"
