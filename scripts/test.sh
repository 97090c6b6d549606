#!/usr/bin/env bash
# Sets up the machine, builds the test configuration (sanitizers on, warnings
# as errors) and runs the whole suite through CTest. EARWISE_JOBS limits the
# parallel jobs (all cores by default).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build="$here/build/test"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DEARWISE_SANITIZE=ON -DEARWISE_WERROR=ON
jobs=${EARWISE_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
