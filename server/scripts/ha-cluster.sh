#!/usr/bin/env bash
# The replicated topology on one machine, for tests and demos: three etcd
# members, three PostgreSQL members run by Patroni (a primary and two
# standbys, one of them synchronous), earwise-sync processes following the
# primary, and HAProxy in front of them. Every port is picked free at start;
# everything listens on loopback only. PostgreSQL refuses to run as root, so
# when we are root etcd, Patroni (and with it PostgreSQL) and HAProxy run as
# the postgres account; the servers run as the caller.
#
#   ha-cluster.sh start DIR         start it all in DIR (a new directory); prints
#                                   HAProxy's URL, also kept in DIR/url, and keeps
#                                   the servers' database URL in DIR/db-url
#   ha-cluster.sh stop DIR          stop everything and delete DIR
#   ha-cluster.sh status DIR        the members, their roles and lag (patronictl list)
#   ha-cluster.sh failover DIR      clean switchover to the synchronous standby; waits
#                                   until the new primary takes writes
#   ha-cluster.sh kill-primary DIR  kill -9 the primary's Patroni and PostgreSQL (its
#                                   machine dies); prints the member's name
#   ha-cluster.sh kill-server DIR [N]  kill -9 earwise-sync number N (1)
#   ha-cluster.sh revive DIR        start the killed members again; they rejoin as standbys
#
# ha-test.sh runs the failover test on it.
#
# EARWISE_SYNC_BINARY names the server (default: build/release, then
# build/test); the servers get the caller's other EARWISE_SYNC_* settings
# (the sign-in providers, say). HA_SERVERS (2) servers, HA_SERVER_THREADS (2)
# event loops and HA_SERVER_POOL (8) database connections each.
#
# Exit status 77: etcd, Patroni or HAProxy is missing or could not start on
# this machine (callers skip); 1: anything else failed.
set -euo pipefail

script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
here=$(dirname "$script")
root=$(cd "$here/../.." && pwd)
deploy=$root/server/deploy
bindir=${PG_BINDIR:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
python=/usr/bin/python3
[ -x "$python" ] || python=python3
nodes=3
etcd_members=3

say() { echo "ha-cluster: $*" >&2; }
unavailable() { say "cannot start: $*"; exit 77; }
die() { say "$*"; exit 1; }

run_as_pg() { [ "$(id -u)" -eq 0 ]; }
as_pg() {
  if run_as_pg; then runuser -u postgres -- "$@"; else "$@"; fi
}
# Starts a long-running process in the background, as the postgres account
# when we are root, with a clean environment plus the given NAME=value
# words; prints its process ID (setpriv and env exec, so it is the process
# itself).
as_pg_bg() {  # LOG NAME=value... -- CMD...
  local log=$1 vars=()
  shift
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  local cmd=(env -i "PATH=$bindir:/usr/bin:/bin:/usr/sbin:/sbin" LANG=C.UTF-8 "${vars[@]}" "$@")
  if run_as_pg; then
    setpriv --reuid=postgres --regid=postgres --init-groups -- "${cmd[@]}" >>"$log" 2>&1 </dev/null &
  else
    "${cmd[@]}" >>"$log" 2>&1 </dev/null &
  fi
  echo $!
  # Killed on purpose at the end; no job notice about it.
  disown
}
pg_owned_dir() {
  mkdir -p "$1"
  if run_as_pg; then chown postgres: "$1"; fi
  chmod "${2:-700}" "$1"
}
pg_owned_file() {  # PATH MODE, contents on stdin
  cat >"$1"
  if run_as_pg; then chown postgres: "$1"; fi
  chmod "$2" "$1"
}

secret() { head -c 18 /dev/urandom | base64 | tr '+/' '-_'; }

# Ports the kernel hands out as free, all held at once so none repeats.
free_ports() {
  "$python" - "$1" <<'PY'
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
PY
}

# A process that has ended but not yet been reaped (its parent is gone and
# init takes its time) counts as ended.
alive() {
  local state
  [ -n "${1:-}" ] && state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) && [ "${state%% *}" != Z ]
}
pid_of() { [ -f "$1" ] && cat "$1" || true; }

# The status code of GET PATH on a loopback port, or nothing.
http_status() {  # PORT PATH
  (
    exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 0
    printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$2" >&3
    line=""
    read -r -t 5 line <&3 || true
    set -- $line
    echo "${2:-}"
  ) 2>/dev/null
}

wait_for() {  # SECONDS COMMAND...: true once COMMAND succeeds
  local limit=$(($(date +%s) + $1))
  shift
  while [ "$(date +%s)" -lt "$limit" ]; do
    "$@" && return 0
    sleep 0.2
  done
  "$@"
}

tail_logs() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || continue
    echo "--- $f" >&2
    tail -n 25 -- "$f" >&2
  done
}

load() {
  [ -f "$1/ha.env" ] || die "$1 holds no cluster"
  # shellcheck disable=SC1091
  . "$1/ha.env"
}

patronictl_() {  # DIR ARGS...
  local dir=$1
  shift
  as_pg env -i "PATH=/usr/bin:/bin" LANG=C.UTF-8 HOME="$dir" patronictl -c "$dir/n1/patroni.yml" "$@"
}

# "name role state" for each member, as the cluster's store sees it.
members() {
  patronictl_ "$1" list -f json 2>/dev/null | "$python" -c '
import json, sys
for m in json.load(sys.stdin):
    print(m.get("Member"), m.get("Role", "").replace(" ", "_"), m.get("State", ""))
' 2>/dev/null || true
}
leader() { members "$1" | awk '$2 == "Leader" && $3 == "running" { print $1 }'; }
sync_standby() { members "$1" | awk '$2 == "Sync_Standby" && ($3 == "running" || $3 == "streaming") { print $1 }'; }

# The leader takes writes through the servers' own URL.
primary_writable() {
  local dir=$1 n
  n=$(leader "$dir")
  [ -n "$n" ] || return 1
  [ "$(http_status "$(cat "$dir/$n/rest.port")" /primary)" = 200 ]
}
cluster_ready() {
  [ -n "$(leader "$1")" ] && [ -n "$(sync_standby "$1")" ]
}
all_servers_healthy() {
  local dir=$1 i
  for i in $(seq 1 "$SERVERS"); do
    [ "$(http_status "$(cat "$dir/s$i/port")" /healthz)" = 200 ] || return 1
  done
}

start_etcd() {  # DIR
  local dir=$1 i initial=""
  for i in $(seq 1 $etcd_members); do
    initial+="${initial:+,}e$i=http://127.0.0.1:${etcd_peer[$i]}"
  done
  for i in $(seq 1 $etcd_members); do
    pg_owned_dir "$dir/e$i"
    sed -e "s|@NAME@|e$i|" -e "s|@DATA_DIR@|$dir/e$i/data|" -e "s|@CLIENT_PORT@|${etcd_client[$i]}|g" \
      -e "s|@PEER_PORT@|${etcd_peer[$i]}|g" -e "s|@INITIAL_CLUSTER@|$initial|" \
      -e "s|@CLUSTER_TOKEN@|$(basename "$dir")|" "$deploy/etcd.yml" | pg_owned_file "$dir/e$i/etcd.yml" 600
    as_pg_bg "$dir/e$i/etcd.log" HOME="$dir/e$i" -- etcd --config-file "$dir/e$i/etcd.yml" >"$dir/e$i/pid"
  done
  if ! wait_for 30 etcd_healthy; then
    tail_logs "$dir"/e*/etcd.log
    return 1
  fi
  # Only Patroni (and root, to manage it) may touch the store.
  local root_pw patroni_pw
  root_pw=$(secret)
  patroni_pw=$(secret)
  echo "$root_pw" | pg_owned_file "$dir/secrets/etcd-root" 600
  echo "$patroni_pw" | pg_owned_file "$dir/secrets/etcd-patroni" 600
  {
    etcdctl_ "$dir" user add root --new-user-password="$root_pw" &&
      etcdctl_ "$dir" role add root &&
      etcdctl_ "$dir" user grant-role root root &&
      etcdctl_ "$dir" user add patroni --new-user-password="$patroni_pw" &&
      etcdctl_ "$dir" role add patroni &&
      etcdctl_ "$dir" role grant-permission patroni --prefix=true readwrite /service/ &&
      etcdctl_ "$dir" user grant-role patroni patroni &&
      etcdctl_ "$dir" auth enable
  } >"$dir/etcd-auth.log" 2>&1 || { tail_logs "$dir/etcd-auth.log"; return 1; }
}
etcd_endpoints() {
  local i out=""
  for i in $(seq 1 $etcd_members); do out+="${out:+,}127.0.0.1:${etcd_client[$i]}"; done
  echo "$out"
}
etcd_healthy() {
  ETCDCTL_API=3 etcdctl --endpoints="$(etcd_endpoints)" --dial-timeout=1s --command-timeout=2s \
    endpoint health >/dev/null 2>&1
}
etcdctl_() {  # DIR ARGS... (as root once auth is on)
  local dir=$1 user=()
  shift
  [ -f "$dir/etcd-auth-on" ] && user=(--user "root:$(cat "$dir/secrets/etcd-root")")
  ETCDCTL_API=3 etcdctl --endpoints="$(etcd_endpoints)" --dial-timeout=2s --command-timeout=5s "${user[@]}" "$@"
}

patroni_config() {  # DIR MEMBER
  local dir=$1 i=$2 n=n$2 hosts=""
  for j in $(seq 1 $etcd_members); do hosts+="${hosts:+,}127.0.0.1:${etcd_client[$j]}"; done
  pg_owned_dir "$dir/$n"
  pg_owned_dir "$dir/$n/run"
  sed -e "s|@SCOPE@|earwise|" -e "s|@NAME@|$n|" -e "s|@REST_PORT@|${rest_port[$i]}|g" \
    -e "s|@REST_PASSWORD@|$(cat "$dir/secrets/rest")|" -e "s|@ETCD_HOSTS@|$hosts|" \
    -e "s|@ETCD_PASSWORD@|$(cat "$dir/secrets/etcd-patroni")|" -e "s|@POST_BOOTSTRAP@|$dir/post-bootstrap.sh|" \
    -e "s|@PG_PORT@|${pg_port[$i]}|g" -e "s|@DATA_DIR@|$dir/$n/data|" -e "s|@BIN_DIR@|$bindir|" \
    -e "s|@NODE_DIR@|$dir/$n|" -e "s|@SUPERUSER_PASSWORD@|$(cat "$dir/secrets/superuser")|" \
    -e "s|@REPLICATION_PASSWORD@|$(cat "$dir/secrets/replication")|" -e "s|@SOCKET_DIR@|$dir/$n/run|" \
    "$deploy/patroni.yml" | pg_owned_file "$dir/$n/patroni.yml" 600
  echo "${rest_port[$i]}" >"$dir/$n/rest.port"
  echo "${pg_port[$i]}" >"$dir/$n/pg.port"
}
start_patroni() {  # DIR MEMBER
  local dir=$1 n=n$2
  rm -f "$dir/$n/killed"
  as_pg_bg "$dir/$n/patroni.log" HOME="$dir/$n" EARWISE_HA_APP_PASSWORD_FILE="$dir/secrets/app" -- \
    patroni "$dir/$n/patroni.yml" >"$dir/$n/pid"
}

start_servers() {  # DIR
  local dir=$1 i hosts="" binary=${EARWISE_SYNC_BINARY:-}
  if [ -z "$binary" ]; then
    for b in "$root/build/release/server/earwise-sync" "$root/build/test/server/earwise-sync"; do
      [ -x "$b" ] && { binary=$b; break; }
    done
  fi
  [ -n "$binary" ] && [ -x "$binary" ] || die "no earwise-sync binary (set EARWISE_SYNC_BINARY)"
  for i in $(seq 1 $nodes); do hosts+="${hosts:+,}127.0.0.1:${pg_port[$i]}"; done
  # The servers follow the primary: libpq tries each member in turn and
  # keeps the one that takes writes. The password is in a file of the
  # servers' own account, never in the URL.
  echo "127.0.0.1:*:earwise:earwise_sync:$(cat "$dir/secrets/app")" >"$dir/sync.pgpass"
  chmod 600 "$dir/sync.pgpass"
  local url="postgresql://earwise_sync@$hosts/earwise?target_session_attrs=read-write&connect_timeout=2&passfile=$dir/sync.pgpass"
  echo "$url" >"$dir/db-url"
  for i in $(seq 1 "$SERVERS"); do
    mkdir -p "$dir/s$i"
    echo "${server_port[$i]}" >"$dir/s$i/port"
    EARWISE_SYNC_DB_URL=$url EARWISE_SYNC_LISTEN=127.0.0.1 EARWISE_SYNC_PORT=${server_port[$i]} \
      EARWISE_SYNC_PORT_FILE="" EARWISE_SYNC_THREADS=${HA_SERVER_THREADS:-2} \
      EARWISE_SYNC_DB_POOL=${HA_SERVER_POOL:-8} \
      "$binary" >"$dir/s$i/server.log" 2>&1 </dev/null &
    echo $! >"$dir/s$i/pid"
  done
  if ! wait_for 30 all_servers_healthy "$dir"; then
    tail_logs "$dir"/s*/server.log
    die "the servers did not come up"
  fi
}

start_haproxy() {  # DIR
  local dir=$1 i
  pg_owned_dir "$dir/haproxy"
  {
    sed -e "s|@FRONT_PORT@|$front_port|" "$deploy/haproxy.cfg"
    for i in $(seq 1 "$SERVERS"); do echo "  server s$i 127.0.0.1:${server_port[$i]}"; done
  } | pg_owned_file "$dir/haproxy/haproxy.cfg" 644
  haproxy -c -q -f "$dir/haproxy/haproxy.cfg" >"$dir/haproxy/check.log" 2>&1 ||
    { tail_logs "$dir/haproxy/check.log"; die "HAProxy refuses its configuration"; }
  as_pg_bg "$dir/haproxy/haproxy.log" -- haproxy -db -f "$dir/haproxy/haproxy.cfg" >"$dir/haproxy/pid"
  if ! wait_for 15 eval '[ "$(http_status '"$front_port"' /healthz)" = 200 ]'; then
    tail_logs "$dir/haproxy/haproxy.log"
    return 1
  fi
}

start_once() {  # DIR
  local dir=$1 ports i
  read -r -a ports <<<"$(free_ports $((2 * etcd_members + 2 * nodes + SERVERS + 1)))"
  etcd_client=() etcd_peer=() pg_port=() rest_port=() server_port=()
  for i in $(seq 1 $etcd_members); do
    etcd_client[$i]=${ports[0]} etcd_peer[$i]=${ports[1]}
    ports=("${ports[@]:2}")
  done
  for i in $(seq 1 $nodes); do
    pg_port[$i]=${ports[0]} rest_port[$i]=${ports[1]}
    ports=("${ports[@]:2}")
  done
  for i in $(seq 1 "$SERVERS"); do
    server_port[$i]=${ports[0]}
    ports=("${ports[@]:1}")
  done
  front_port=${ports[0]}
  {
    echo "SERVERS=$SERVERS"
    echo "front_port=$front_port"
  } >"$dir/ha.env"

  start_etcd "$dir" || { say "etcd did not start"; return 2; }
  touch "$dir/etcd-auth-on"
  for i in $(seq 1 $nodes); do patroni_config "$dir" "$i"; done
  for i in $(seq 1 $nodes); do start_patroni "$dir" "$i"; done
  if ! wait_for 90 cluster_ready "$dir"; then
    tail_logs "$dir"/n*/patroni.log
    say "Patroni did not make a primary with a synchronous standby"
    return 2
  fi
  start_servers "$dir"
  start_haproxy "$dir" || { say "HAProxy did not start"; return 2; }
  echo "http://127.0.0.1:$front_port" >"$dir/url"
}

cmd_start() {
  local dir=$1 tool
  for tool in etcd etcdctl patroni patronictl haproxy; do
    command -v "$tool" >/dev/null || unavailable "$tool is not installed (scripts/setup.sh installs it)"
  done
  [ -x "$bindir/pg_ctl" ] || unavailable "no PostgreSQL found (set PG_BINDIR)"
  SERVERS=${HA_SERVERS:-2}
  mkdir -p "$dir"
  chmod 755 "$dir"
  # A port picked free may be taken by someone else before we bind it:
  # then the stack is started again on new ports.
  local attempt rc=0
  for attempt in 1 2; do
    pg_owned_dir "$dir/secrets"
    for s in superuser replication rest app; do secret | pg_owned_file "$dir/secrets/$s" 600; done
    cp "$deploy/post-bootstrap.sh" "$dir/post-bootstrap.sh"
    chmod 755 "$dir/post-bootstrap.sh"
    rc=0
    start_once "$dir" || rc=$?
    [ "$rc" -eq 0 ] && { cat "$dir/url"; return 0; }
    kill_all "$dir"
    find "$dir" -mindepth 1 -delete
    [ "$attempt" -eq 1 ] && say "starting again on other ports"
  done
  [ "$rc" -eq 2 ] && unavailable "the HA stack did not come up (logs above)"
  exit "$rc"
}

# Every process we started, killed at once; no process is looked up by name.
kill_all() {  # DIR
  local dir=$1 pids=() f
  for f in "$dir"/s*/pid; do
    if [ -f "$f" ] && alive "$(cat "$f")"; then kill -TERM "$(cat "$f")" 2>/dev/null || true; fi
  done
  # The servers finish what is in flight, briefly.
  for _ in $(seq 1 50); do
    local left=0
    for f in "$dir"/s*/pid; do [ -f "$f" ] && alive "$(cat "$f")" && left=1; done
    [ "$left" -eq 0 ] && break
    sleep 0.1
  done
  for f in "$dir"/s*/pid "$dir"/haproxy/pid "$dir"/n*/pid "$dir"/e*/pid; do
    [ -f "$f" ] && pids+=("$(cat "$f")")
  done
  for f in "$dir"/n*/data/postmaster.pid; do
    [ -f "$f" ] || continue
    local pm
    pm=$(head -n 1 "$f")
    if alive "$pm"; then
      local children
      read -r -a children <<<"$(ps -o pid= --ppid "$pm" | tr '\n' ' ' || true)"
      pids+=("$pm" "${children[@]}")
    fi
  done
  [ ${#pids[@]} -gt 0 ] && { kill -9 "${pids[@]}" 2>/dev/null || true; }
  for _ in $(seq 1 100); do
    local left=0 p
    for p in "${pids[@]}"; do alive "$p" && left=1; done
    [ "$left" -eq 0 ] && return 0
    sleep 0.05
  done
  return 0
}

cmd_stop() {
  local dir=$1
  [ -d "$dir" ] || return 0
  kill_all "$dir"
  rm -rf "$dir"
}

cmd_status() {
  load "$1"
  patronictl_ "$1" list
}

member_pids() {  # DIR MEMBER: Patroni, the postmaster and its children
  local dir=$1 n=$2 pm
  pid_of "$dir/$n/pid"
  if [ -f "$dir/$n/data/postmaster.pid" ]; then
    pm=$(head -n 1 "$dir/$n/data/postmaster.pid")
    if alive "$pm"; then
      echo "$pm"
      ps -o pid= --ppid "$pm" || true
    fi
  fi
}

cmd_kill_primary() {
  local dir=$1 n pids
  load "$dir"
  n=$(leader "$dir")
  [ -n "$n" ] || die "there is no primary to kill"
  pids=$(member_pids "$dir" "$n")
  # shellcheck disable=SC2086
  kill -9 $pids 2>/dev/null || true
  touch "$dir/$n/killed"
  for _ in $(seq 1 100); do
    local left=0 p
    for p in $pids; do alive "$p" && left=1; done
    [ "$left" -eq 0 ] && { echo "$n"; return 0; }
    sleep 0.05
  done
  die "processes of $n survived kill -9"
}

cmd_failover() {
  local dir=$1 old new
  load "$dir"
  # Right after a failover the new primary picks its synchronous standby
  # within a few of Patroni's loops.
  wait_for 30 cluster_ready "$dir" || die "no primary with a synchronous standby to switch over from"
  old=$(leader "$dir")
  new=$(sync_standby "$dir")
  [ -n "$old" ] && [ -n "$new" ] || die "no primary with a synchronous standby to switch over from"
  patronictl_ "$dir" switchover --leader "$old" --candidate "$new" --force >"$dir/switchover.log" 2>&1 ||
    { tail_logs "$dir/switchover.log"; die "the switchover failed"; }
  wait_for 30 eval '[ "$(leader "$dir")" = "$new" ] && primary_writable "$dir"' ||
    die "$new did not take over"
  echo "$new"
}

cmd_kill_server() {
  local dir=$1 i=${2:-1} pid
  load "$dir"
  pid=$(pid_of "$dir/s$i/pid")
  alive "$pid" || die "earwise-sync $i is not running"
  kill -9 "$pid"
  wait_for 5 eval '! alive '"$pid" || die "earwise-sync $i survived kill -9"
}

cmd_revive() {
  local dir=$1 f n
  load "$dir"
  for f in "$dir"/n*/killed; do
    [ -f "$f" ] || continue
    n=$(basename "$(dirname "$f")")
    start_patroni "$dir" "${n#n}"
    echo "$n"
  done
}

case "${1:-}" in
  start) cmd_start "$2" ;;
  stop) cmd_stop "$2" ;;
  status) cmd_status "$2" ;;
  failover) cmd_failover "$2" ;;
  kill-primary) cmd_kill_primary "$2" ;;
  kill-server) cmd_kill_server "$2" "${3:-1}" ;;
  revive) cmd_revive "$2" ;;
  *) sed -n '2,30p' "$0" >&2; exit 2 ;;
esac
