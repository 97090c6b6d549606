#!/usr/bin/env bash
# Builds the sync server and its tests with ThreadSanitizer and runs them
# (the unit tests, the API tests and the kill test, each against a throwaway
# PostgreSQL). Any data race fails the run.
#   tsan.sh [BUILD_DIR]     (default build/server-tsan; EARWISE_JOBS limits the jobs, 4)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/server-tsan}
jobs=${EARWISE_JOBS:-4}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEARWISE_SAMPLES=OFF \
  -DEARWISE_SANITIZE=OFF -DEARWISE_SYNC_TSAN=ON -DEARWISE_WERROR=ON \
  -DEARWISE_SKIP="core;music;keyboard;ui;screens;cloud;app;tools" >/dev/null
cmake --build "$build" -j "$jobs" --target earwise-sync earwise-sync-testprovider earwise_sync_unit_test \
  earwise_sync_api_test earwise_sync_kill_test
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# ThreadSanitizer needs the classic address space layout; newer kernels
# randomise more than this compiler's runtime can map around.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R); fi
"${run[@]}" ctest --test-dir "$build" -R 'Sync|earwise_sync' --output-on-failure -j "$jobs"
