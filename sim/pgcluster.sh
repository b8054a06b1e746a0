#!/usr/bin/env bash
# A private PostgreSQL cluster on loopback, for the tests and the demo.
#
#   pgcluster.sh start DIR    create the cluster in DIR (once) and start it;
#                             prints the port. A restart keeps the port.
#   pgcluster.sh stop DIR     fast shutdown (sessions are cut off)
#   pgcluster.sh crash DIR    immediate shutdown, as a crash of the server
#   pgcluster.sh remove DIR   stop, then delete DIR
#   pgcluster.sh standby PRIMARY DIR [sync]
#                             a streaming standby of the running cluster in
#                             PRIMARY, made in DIR (pg_basebackup -R) and
#                             started on a port of its own, which it prints;
#                             with sync the primary's commits wait for it
#   pgcluster.sh promote DIR  makes a standby the primary (pg_ctl promote)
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
    echo "host replication all 127.0.0.1/32 trust"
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

crash() {
  local dir="$1" bin
  bin=$(bindir)
  [ -f "$dir/data/postmaster.pid" ] || return 0
  as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
}

psql_on() {
  local dir="$1" sql="$2"
  as_owner "$(bindir)/psql" -X -q -At -h "$dir" -p "$(cat "$dir/port")" -U postgres -d postgres \
    -c "$sql"
}

standby() {
  local primary="$1" dir="$2" mode="$3" bin port i
  bin=$(bindir)
  [ -f "$primary/port" ] || die "no running cluster in $primary"
  [ -e "$dir/data" ] && die "$dir/data exists already"
  mkdir -p "$dir"
  [ "$(id -u)" = 0 ] && chown postgres: "$dir"
  chmod 700 "$dir"
  as_owner "$bin/pg_basebackup" -h 127.0.0.1 -p "$(cat "$primary/port")" -U postgres \
    -D "$dir/data" -R -X stream -c fast >"$dir/basebackup.log" 2>&1 ||
    die "pg_basebackup failed: $(tail -n 5 "$dir/basebackup.log")"
  # The copied settings name the primary's socket folder: this one has its own.
  echo "unix_socket_directories = '$dir'" | as_owner tee -a "$dir/data/postgresql.conf" >/dev/null
  port=$(start "$dir")
  if [ "$mode" = sync ]; then
    psql_on "$primary" "alter system set synchronous_standby_names = '*'" >/dev/null
    psql_on "$primary" "alter system set synchronous_commit = 'on'" >/dev/null
    psql_on "$primary" "select pg_reload_conf()" >/dev/null
  fi
  # Streaming (and, with sync, counted as synchronous) before it is handed out.
  for i in $(seq 1 300); do
    case "$(psql_on "$primary" "select sync_state from pg_stat_replication" 2>/dev/null)" in
      sync) break ;;
      async|potential) [ "$mode" = sync ] || break ;;
    esac
    [ "$i" = 300 ] && die "the standby does not stream: $(tail -n 5 "$dir/server.log")"
    sleep 0.1
  done
  echo "$port"
}

promote() {
  local dir="$1"
  as_owner "$(bindir)/pg_ctl" -D "$dir/data" -w -t 30 promote >/dev/null 2>&1 ||
    die "promote failed: $(tail -n 5 "$dir/server.log")"
}

main() {
  local cmd="${1:-}"
  case "$cmd" in
    start|stop|crash|remove|promote) [ $# -eq 2 ] || die "usage: pgcluster.sh $cmd DIR" ;;
    standby) [ $# -eq 3 ] || [ $# -eq 4 ] || die "usage: pgcluster.sh standby PRIMARY DIR [sync]" ;;
    *) die "usage: pgcluster.sh start|stop|crash|remove|promote DIR, or standby PRIMARY DIR [sync]" ;;
  esac
  case "$cmd" in
    start) start "$2" ;;
    stop) stop "$2" ;;
    crash) crash "$2" ;;
    remove) stop "$2"; rm -rf "$2" ;;
    promote) promote "$2" ;;
    standby) standby "$2" "$3" "${4:-}" ;;
  esac
}

main "$@"
