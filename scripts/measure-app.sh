#!/usr/bin/env bash
# Prints the desktop app's figures from a Release build: start to first
# frame under Xvfb with SDL's software renderer (median of 11 starts), frame
# times of the home screen while gliding and scrolling, and resident memory.
#   scripts/measure-app.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/release}")"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEARWISE_SKIP=server
fi
targets=(earwise app_startup_bench app_frames_bench)
if cmake --build "$build" --target help | grep -q '^earwise_samples'; then targets+=(earwise_samples); fi
cmake --build "$build" --target "${targets[@]}"
command -v xvfb-run >/dev/null || { echo "measure-app: xvfb-run is missing (bash scripts/setup.sh installs it)"; exit 1; }
xvfb=(xvfb-run -a -s "-screen 0 1920x1200x24")
echo "== start to first frame (Xvfb, software renderer)"
SDL_RENDER_DRIVER=software "${xvfb[@]}" "$build/bench/app/app_startup_bench" 11
echo "== home screen frames (Xvfb, software renderer)"
SDL_RENDER_DRIVER=software "${xvfb[@]}" "$build/bench/app/app_frames_bench" 10
echo "== home screen frames (Xvfb, SDL's default renderer: OpenGL on Mesa)"
"${xvfb[@]}" "$build/bench/app/app_frames_bench" 10
