#!/usr/bin/env bash
# CI's Release build: warnings as errors with the hardening flags on, then
# only what a Release build adds to the sanitizer suite of scripts/test.sh
# (the tests labelled "release"): every binary's --help and --version, the
# installed tree and the .deb run headless from a scratch root and from a
# moved copy, and the hardening of the app and the server.
#   release-check.sh [BUILD_DIR]   (build/release by default; EARWISE_JOBS limits the jobs)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build=${1:-$here/build/release}
jobs=${EARWISE_JOBS:-$(nproc)}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEARWISE_WERROR=ON -DEARWISE_SANITIZE=OFF
cmake --build "$build" -j "$jobs"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir "$build" -L release --output-on-failure -j "$jobs"
