#!/usr/bin/env bash
# Failover under load (tests/ha_test.cpp): starts the replicated topology of
# ha-cluster.sh, streams lesson-end writes through HAProxy while the primary
# is killed, switched over and one earwise-sync killed, checks that no
# acknowledged write was lost and prints the figures. Skips, saying why,
# where etcd, Patroni or HAProxy cannot start; ends within HA_TEST_TIMEOUT
# seconds (300) whatever happens, and always removes the topology.
#   ha-test.sh [BUILD_DIR]   (build/release by default, built if need be;
#                             EARWISE_JOBS limits the jobs, 4)
# Knobs (environment): EARWISE_HA_USERS (150000), EARWISE_HA_WRITERS (16),
# EARWISE_HA_STEADY_SECONDS (5), HA_SERVERS (2).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
binary=$build/server/tests/earwise_sync_ha_test
server=$build/server/earwise-sync
if [ ! -x "$binary" ] || [ ! -x "$server" ]; then
  [ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEARWISE_SAMPLES=OFF >/dev/null
  cmake --build "$build" -j "${EARWISE_JOBS:-4}" --target earwise-sync earwise_sync_ha_test
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/earwise-ha.XXXXXX")
trap 'bash "$here/ha-cluster.sh" stop "$dir"' EXIT
export EARWISE_TEST_HA_DIR=$dir EARWISE_TEST_HA_SCRIPT=$here/ha-cluster.sh EARWISE_SYNC_BINARY=$server
# The killed server leaves no leak report in a sanitizer build.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
rc=0
timeout --kill-after=10 "${HA_TEST_TIMEOUT:-300}" "$binary" || rc=$?
[ "$rc" -eq 124 ] && echo "ha-test: gave up after ${HA_TEST_TIMEOUT:-300} s" >&2
exit "$rc"
