#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on a free loopback port, for tests and
# benchmarks. PostgreSQL refuses to run as root, so when we are root the
# cluster runs as the postgres account.
#
#   pg-cluster.sh start DIR      make and start a cluster in DIR (a new directory);
#                                prints its URL, also kept in DIR/url
#   pg-cluster.sh stop DIR       stop it and delete DIR
#   pg-cluster.sh crash DIR      kill -9 the postmaster and all its backends
#   pg-cluster.sh restart DIR    start it again on the same port (after a crash)
#   pg-cluster.sh freeze DIR     SIGSTOP the postmaster and all its backends (a hung database)
#   pg-cluster.sh thaw DIR       SIGCONT them again
#   pg-cluster.sh run [--] CMD   start a cluster in a fresh temp dir, run CMD with
#                                EARWISE_TEST_DB_URL, EARWISE_TEST_PG_DIR and
#                                EARWISE_TEST_PG_SCRIPT set, and always stop it
#
# PG_EXTRA_OPTS adds postgres options (such as "-c log_min_duration_statement=50").
# The cluster keeps the production durability settings (fsync and
# synchronous_commit on); it trusts connections from loopback only, and it
# lives only as long as the test.
set -euo pipefail

script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
bindir=${PG_BINDIR:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
[ -x "$bindir/pg_ctl" ] || { echo "pg-cluster: no PostgreSQL found (set PG_BINDIR)" >&2; exit 1; }

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

pg_start() {  # DIR PORT
  as_pg "$bindir/pg_ctl" -D "$1/data" -l "$1/run/postgres.log" -w -t 60 -s \
    -o "-p $2 -k $1/run -c listen_addresses=127.0.0.1 -c fsync=on -c synchronous_commit=on -c max_connections=300 ${PG_EXTRA_OPTS:-}" \
    start >/dev/null
}

cmd_start() {
  local dir=$1
  mkdir -p "$dir"
  chmod 755 "$dir"
  mkdir -p "$dir/data" "$dir/run"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir/data" "$dir/run"; fi
  chmod 700 "$dir/data"
  as_pg test -w "$dir/run" || { echo "pg-cluster: $dir must be reachable by the postgres account" >&2; exit 1; }
  as_pg "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-sync --no-instructions \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  local port attempt
  for attempt in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    # Another test may take the port between our check and the bind: then
    # the start fails and we try the next one.
    if pg_start "$dir" "$port" 2>>"$dir/start.log"; then
      echo "$port" >"$dir/port"
      echo "postgresql://postgres@127.0.0.1:$port/postgres" >"$dir/url"
      cat "$dir/url"
      return 0
    fi
  done
  echo "pg-cluster: could not start PostgreSQL" >&2
  cat "$dir/run/postgres.log" "$dir/start.log" >&2 || true
  exit 1
}

cmd_stop() {
  local dir=$1
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_pg "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 30 -s stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

cmd_crash() {
  local dir=$1 pm children
  pm=$(head -n 1 "$dir/data/postmaster.pid")
  children=$(ps -o pid= --ppid "$pm" || true)
  # shellcheck disable=SC2086
  kill -9 "$pm" $children 2>/dev/null || true
  for _ in $(seq 1 100); do
    local alive=0
    for p in $pm $children; do [ -d "/proc/$p" ] && alive=1; done
    [ "$alive" -eq 0 ] && return 0
    sleep 0.05
  done
  echo "pg-cluster: PostgreSQL processes survived kill -9" >&2
  exit 1
}

cluster_pids() {
  local pm
  pm=$(head -n 1 "$1/data/postmaster.pid")
  echo "$pm" $(ps -o pid= --ppid "$pm" || true)
}

cmd_freeze() {
  # shellcheck disable=SC2046
  kill -STOP $(cluster_pids "$1")
}

cmd_thaw() {
  # shellcheck disable=SC2046
  kill -CONT $(cluster_pids "$1")
}

cmd_restart() {
  # pg_ctl notes the stale lock file of the crashed postmaster; that is expected.
  pg_start "$1" "$(cat "$1/port")" 2>>"$1/start.log"
}

cmd_run() {
  [ "${1:-}" = "--" ] && shift
  run_dir=$(mktemp -d "${TMPDIR:-/tmp}/earwise-pg.XXXXXX")
  trap 'cmd_stop "$run_dir"' EXIT
  EARWISE_TEST_DB_URL=$(cmd_start "$run_dir")
  export EARWISE_TEST_DB_URL
  export EARWISE_TEST_PG_DIR=$run_dir EARWISE_TEST_PG_SCRIPT=$script
  local rc=0
  "$@" || rc=$?
  return "$rc"
}

case "${1:-}" in
  start) cmd_start "$2" ;;
  stop) cmd_stop "$2" ;;
  crash) cmd_crash "$2" ;;
  restart) cmd_restart "$2" ;;
  freeze) cmd_freeze "$2" ;;
  thaw) cmd_thaw "$2" ;;
  run) shift; cmd_run "$@" ;;
  *) sed -n '2,22p' "$0" >&2; exit 2 ;;
esac
