#!/usr/bin/env bash
# Load benchmark of earwise-sync on loopback (not part of the test suite).
# Starts a throwaway PostgreSQL (production durability: fsync and
# synchronous_commit on), the local test provider and the server, signs in
# BENCH_USERS users, then runs wrk twice and prints the figures:
#   1. lesson-end writes (PUT of one progress node of a random user)
#   2. sign-in reads (GET of one of the four nodes of a random user)
#   3. sign-in exchanges (POST /v1/signin with a valid ID token)
# PostgreSQL, the server and wrk are all pinned to BENCH_CPUS (default two
# cores, "0,1"), so the figures are what a 2-core machine gives.
#
#   bench.sh [BUILD_DIR]
# BUILD_DIR must hold server/earwise-sync and server/tests/earwise-sync-testprovider;
# without it a Release build is made in build/server-bench.
# Knobs: BENCH_CPUS, BENCH_DURATION (10s), BENCH_CONNECTIONS (32),
# BENCH_USERS (200), BENCH_THREADS (server threads, 64), BENCH_POOL (16).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/server-bench}
cpus=${BENCH_CPUS:-0,1}
duration=${BENCH_DURATION:-10s}
connections=${BENCH_CONNECTIONS:-32}
users=${BENCH_USERS:-200}

if [ ! -x "$build/server/earwise-sync" ] || [ ! -x "$build/server/tests/earwise-sync-testprovider" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEARWISE_SAMPLES=OFF >/dev/null
  cmake --build "$build" --target earwise-sync earwise-sync-testprovider
fi
for tool in wrk curl taskset; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/earwise-bench.XXXXXX")
chmod 755 "$work"
provider_pid="" server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$provider_pid" ] && kill "$provider_pid" 2>/dev/null && wait "$provider_pid" 2>/dev/null || true
  bash "$here/pg-cluster.sh" stop "$work/pg" || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "bench: starting PostgreSQL on cores $cpus"
db_url=$(taskset -c "$cpus" bash "$here/pg-cluster.sh" start "$work/pg")

taskset -c "$cpus" "$build/server/tests/earwise-sync-testprovider" >"$work/provider.url" &
provider_pid=$!
for _ in $(seq 1 100); do [ -s "$work/provider.url" ] && break; sleep 0.05; done
provider=$(head -n 1 "$work/provider.url")

EARWISE_SYNC_DB_URL=$db_url \
EARWISE_SYNC_LISTEN=127.0.0.1 \
EARWISE_SYNC_PORT=0 \
EARWISE_SYNC_PORT_FILE=$work/server.port \
EARWISE_SYNC_THREADS=${BENCH_THREADS:-64} \
EARWISE_SYNC_DB_POOL=${BENCH_POOL:-16} \
EARWISE_SYNC_GOOGLE_CLIENT_IDS=earwise-test-client \
EARWISE_SYNC_GOOGLE_ISSUERS=https://issuer.test \
EARWISE_SYNC_GOOGLE_JWKS_URL=$provider/jwks.json \
  taskset -c "$cpus" "$build/server/earwise-sync" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 200); do [ -s "$work/server.port" ] && break; sleep 0.05; done
[ -s "$work/server.port" ] || { cat "$work/server.log" >&2; exit 1; }
base=http://127.0.0.1:$(cat "$work/server.port")

echo "bench: signing in $users users"
{
  echo "users = {"
  for i in $(seq 1 "$users"); do
    token=$(curl -sf "$provider/issue?sub=bench-$i&name=Bench%20$i")
    echo "$token" >>"$work/tokens"
    answer=$(curl -sf -X POST -H 'Content-Type: application/json' \
      -d "{\"provider\":\"google\",\"token\":\"$token\"}" "$base/v1/signin")
    uid=$(sed -E 's/.*"user_id":"([^"]+)".*/\1/' <<<"$answer")
    session=$(sed -E 's/.*"session_token":"([^"]+)".*/\1/' <<<"$answer")
    echo "  { \"$uid\", \"$session\" },"
  done
  echo "}"
  echo "tokens = {"
  sed -E 's/.*/  "&",/' "$work/tokens"
  echo "}"
} >"$work/users.lua"

export BENCH_USERS_LUA=$work/users.lua BENCH_REPORT_LUA=$here/bench-report.lua
run_wrk() {  # script label
  taskset -c "$cpus" wrk -t2 -c"$connections" -d"$duration" --timeout 5s -s "$here/$1" "$base" \
    >"$work/$2.out" 2>&1 || { cat "$work/$2.out" >&2; exit 1; }
  grep '^RESULT' "$work/$2.out"
}

echo "bench: lesson-end writes, $connections connections, $duration"
writes=$(run_wrk bench-write.lua writes)
echo "bench: sign-in reads, $connections connections, $duration"
reads=$(run_wrk bench-read.lua reads)
echo "bench: sign-in exchanges, $connections connections, $duration"
signins=$(run_wrk bench-signin.lua signins)

field() { sed -E "s/.* $2=([^ ]+).*/\1/" <<<"$1"; }
echo
echo "earwise-sync on loopback, cores $cpus ($(nproc --all) on the machine), $connections connections, $duration each"
printf '%-16s %10s %9s %9s %9s %9s %8s\n' "" "per second" "p50 ms" "p90 ms" "p99 ms" "max ms" "errors"
for row in "writes:$writes" "sign-in reads:$reads" "sign-ins:$signins"; do
  label=${row%%:*} r=${row#*:}
  printf '%-16s %10s %9s %9s %9s %9s %8s\n' "$label" "$(field "$r" per_second)" "$(field "$r" p50_ms)" \
    "$(field "$r" p90_ms)" "$(field "$r" p99_ms)" "$(field "$r" max_ms)" \
    "$(( $(field "$r" non_2xx) + $(field "$r" socket_errors) ))"
done
