#!/usr/bin/env bash
# Load benchmark of earwise-sync on loopback (not part of the test suite),
# side by side with pgbench running the server's own statements on the same
# cluster in the same run, so the server's cost is seen apart from the
# database's. Starts a throwaway PostgreSQL (production durability: fsync
# and synchronous_commit on), the local test provider and the server, signs
# in BENCH_USERS users, then measures in turn:
#   1. lesson-end writes (PUT of one progress node of a random user), then
#      pgbench's session-gated upsert of the same records
#   2. sign-in reads (GET of one of the four nodes of a random user), then
#      pgbench's read statement
#   3. the same reads from BENCH_MANY (2,000) keep-alive clients at once,
#      where what counts is the tail: p99 against p50, that is whether some
#      connections wait while others are served
#   4. pgbench's read statement again, eight at a time in one pipeline on
#      2 connections (bench-read-pipeline.sql): what one backend gives when
#      the statements come to it without a round trip each, as the server's
#      read pipeline sends them
#   5. sign-in exchanges (POST /v1/signin with a valid ID token)
# PostgreSQL, the server, wrk and pgbench are all pinned to BENCH_CPUS
# (default two cores, "0,1"), so the figures are what a 2-core machine gives.
# Beside each figure: the machine's load average and how busy its cores and
# the pinned cores were during that run (other work on them skews it).
#
#   bench.sh [BUILD_DIR]
# BUILD_DIR must hold server/earwise-sync and server/tests/earwise-sync-testprovider;
# without it a Release build is made in build/server-bench.
# Knobs: BENCH_CPUS, BENCH_DURATION (10, seconds), BENCH_CONNECTIONS (32,
# for wrk and pgbench alike), BENCH_MANY (2000, the clients of the tail run),
# BENCH_USERS (200), BENCH_THREADS (server event loops, 2), BENCH_POOL
# (database connections of the server, 32).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/server-bench}
cpus=${BENCH_CPUS:-0,1}
duration=${BENCH_DURATION:-10}
connections=${BENCH_CONNECTIONS:-32}
many=${BENCH_MANY:-2000}
users=${BENCH_USERS:-200}

if [ ! -x "$build/server/earwise-sync" ] || [ ! -x "$build/server/tests/earwise-sync-testprovider" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEARWISE_SAMPLES=OFF >/dev/null
  cmake --build "$build" --target earwise-sync earwise-sync-testprovider
fi
pg_bindir=${PG_BINDIR:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
pgbench=$pg_bindir/pgbench
[ -x "$pgbench" ] || { echo "bench: pgbench is missing" >&2; exit 1; }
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
EARWISE_SYNC_THREADS=${BENCH_THREADS:-2} \
EARWISE_SYNC_DB_POOL=${BENCH_POOL:-32} \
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

bash "$here/bench-bodies.sh" "$work/bodies"
# pgbench finds the same sessions by number.
psql=$pg_bindir/psql
"$psql" -q -X -d "$db_url" -v ON_ERROR_STOP=1 -c \
  "CREATE TABLE bench_sessions AS SELECT row_number() OVER (ORDER BY token_hash)::int AS i, token_hash, user_id
     FROM earwise_sessions; ALTER TABLE bench_sessions ADD PRIMARY KEY (i); ANALYZE;"
pg_users=$("$psql" -X -At -d "$db_url" -c "SELECT count(*) FROM bench_sessions")

export BENCH_USERS_LUA=$work/users.lua BENCH_REPORT_LUA=$here/bench-report.lua BENCH_BODIES_DIR=$work/bodies
# CPU time of all cores and of the pinned ones, from /proc/stat: "busy total" pairs.
cpu_times() {
  awk -v cpus=",$cpus," '
    /^cpu[0-9]+ / {
      n = substr($1, 4); t = 0; for (i = 2; i <= 9; i++) t += $i; idle = $5 + $6
      all_t += t; all_b += t - idle
      if (index(cpus, "," n ",")) { pin_t += t; pin_b += t - idle }
    }
    END { printf "%d %d %d %d\n", all_b, all_t, pin_b, pin_t }' /proc/stat
}
# Runs a measurement and appends the machine's load during it to its RESULT
# line: load=<1-minute load average at its end> busy=<% of all cores>
# pinned=<% of the pinned cores, ours included>.
with_load() {
  local before after line
  before=$(cpu_times)
  line=$("$@") || return 1
  after=$(cpu_times)
  awk -v b="$before" -v a="$after" -v line="$line" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
    split(b, x); split(a, y)
    printf "%s load=%s busy=%.0f pinned=%.0f\n", line, load, 100 * (y[1] - x[1]) / (y[2] - x[2]),
      100 * (y[3] - x[3]) / (y[4] - x[4])
  }'
}
run_wrk() {  # script label [connections]
  local c=${3:-$connections}
  taskset -c "$cpus" wrk -t2 -c"$c" -d"${duration}s" --timeout 5s -s "$here/$1" "$base" \
    >"$work/$2.out" 2>&1 || { cat "$work/$2.out" >&2; exit 1; }
  grep '^RESULT' "$work/$2.out"
}
run_pgbench() {  # script label [connections [statements per transaction]]: prints a RESULT line like bench-report.lua's
  local c=${3:-$connections} per=${4:-1}
  mkdir -p "$work/$2"
  (cd "$work/$2" && taskset -c "$cpus" "$pgbench" -n -M prepared -c "$c" -j 2 -T "$duration" \
    -D users="$pg_users" -D b0="$(cat "$work/bodies/scoredata")" -D b1="$(cat "$work/bodies/profiledata")" \
    -D b2="$(cat "$work/bodies/scorechorddata")" -D b3="$(cat "$work/bodies/profilechorddata")" \
    -f "$here/$1" -l --log-prefix=tx "$db_url" >"$work/$2.out" 2>&1) || { cat "$work/$2.out" >&2; exit 1; }
  local tps failed
  tps=$(sed -nE 's/^tps = ([0-9.]+).*/\1/p' "$work/$2.out" | head -n 1)
  failed=$(sed -nE 's/^number of failed transactions: ([0-9]+).*/\1/p' "$work/$2.out")
  # Per-transaction log: the third column is the latency in microseconds.
  cat "$work/$2"/tx.* | awk '{print $3}' | sort -n >"$work/$2.lat"
  awk -v tps="$tps" -v per="$per" -v failed="${failed:-0}" '
    { v[NR] = $1 }
    function pct(p) { i = int((p * NR + 99) / 100); if (i < 1) i = 1; return v[i] / 1000 }
    END {
      printf "RESULT requests=%d per_second=%.0f p50_ms=%.2f p90_ms=%.2f p99_ms=%.2f max_ms=%.2f non_2xx=%d socket_errors=0\n",
        NR * per, tps * per, pct(50), pct(90), pct(99), v[NR] / 1000, failed
    }' "$work/$2.lat"
}

checkpoint() { "$psql" -q -X -d "$db_url" -c CHECKPOINT; }
# Every node exists before anything is measured, and each write run starts
# right after a checkpoint, so both pay the same full-page writes.
echo "bench: warming up (writes, 3s)"
taskset -c "$cpus" wrk -t2 -c"$connections" -d3s --timeout 5s -s "$here/bench-write.lua" "$base" >/dev/null 2>&1
checkpoint
echo "bench: lesson-end writes, $connections connections, ${duration}s"
writes=$(with_load run_wrk bench-write.lua writes)
checkpoint
echo "bench: pgbench writes, $connections connections, ${duration}s"
pg_writes=$(with_load run_pgbench bench-write.sql pgwrites)
echo "bench: sign-in reads, $connections connections, ${duration}s"
reads=$(with_load run_wrk bench-read.lua reads)
echo "bench: pgbench reads, $connections connections, ${duration}s"
pg_reads=$(with_load run_pgbench bench-read.sql pgreads)
echo "bench: sign-in reads, $many keep-alive clients, ${duration}s"
many_reads=$(with_load run_wrk bench-read.lua manyreads "$many")
echo "bench: pgbench reads, 2 connections, 8 in a pipeline, ${duration}s"
pipe_reads=$(with_load run_pgbench bench-read-pipeline.sql pgpipereads 2 8)
echo "bench: sign-in exchanges, $connections connections, ${duration}s"
signins=$(with_load run_wrk bench-signin.lua signins)

field() { sed -E "s/.* $2=([^ ]+).*/\1/" <<<"$1"; }
echo
echo "earwise-sync on loopback, cores $cpus ($(nproc --all) on the machine), ${duration}s each"
printf '%-30s %10s %8s %8s %8s %8s %7s %6s %7s %7s\n' "" "per second" "p50 ms" "p90 ms" "p99 ms" "max ms" \
  "errors" "load" "busy %" "pinned"
for row in "writes, $connections conn.:$writes" "pgbench writes, $connections conn.:$pg_writes" \
  "reads, $connections conn.:$reads" "pgbench reads, $connections conn.:$pg_reads" \
  "reads, $many conn.:$many_reads" "pgbench reads, 2 conn. x 8 deep:$pipe_reads" \
  "sign-ins, $connections conn.:$signins"; do
  label=${row%%:*} r=${row#*:}
  printf '%-30s %10s %8s %8s %8s %8s %7s %6s %7s %7s\n' "$label" "$(field "$r" per_second)" "$(field "$r" p50_ms)" \
    "$(field "$r" p90_ms)" "$(field "$r" p99_ms)" "$(field "$r" max_ms)" \
    "$(( $(field "$r" non_2xx) + $(field "$r" socket_errors) ))" "$(field "$r" load)" "$(field "$r" busy)" \
    "$(field "$r" pinned)"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
printf 'server / pgbench: writes %s of the rate, p99 %sx; reads %s of the rate, p99 %sx\n' \
  "$(ratio "$(field "$writes" per_second)" "$(field "$pg_writes" per_second)")" \
  "$(ratio "$(field "$writes" p99_ms)" "$(field "$pg_writes" p99_ms)")" \
  "$(ratio "$(field "$reads" per_second)" "$(field "$pg_reads" per_second)")" \
  "$(ratio "$(field "$reads" p99_ms)" "$(field "$pg_reads" p99_ms)")"
printf 'reads against pgbench pipelined (2 connections, 8 deep): %s of the rate (%s conn.), %s (%s conn.)\n' \
  "$(ratio "$(field "$reads" per_second)" "$(field "$pipe_reads" per_second)")" "$connections" \
  "$(ratio "$(field "$many_reads" per_second)" "$(field "$pipe_reads" per_second)")" "$many"
printf '%s keep-alive clients: p50 %s ms, p99 %s ms: p99 = %s x p50 (goal <= 10)\n' "$many" \
  "$(field "$many_reads" p50_ms)" "$(field "$many_reads" p99_ms)" \
  "$(ratio "$(field "$many_reads" p99_ms)" "$(field "$many_reads" p50_ms)")"
