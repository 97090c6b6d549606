#!/usr/bin/env bash
# Prints the desktop app's figures from a Release build, each beside its
# goal: start to the first frame under Xvfb with SDL's software renderer
# (median of 11 starts), frame times of every measured scene (the home
# screen gliding and scrolling on a new profile and on a full map, the first
# lesson's intro, test and summary), CPU and memory while the app rests on
# the home screen, and loading an instrument's 36 clips.
#   scripts/measure-app.sh [BUILD_DIR]
# On a machine shared with other work, pin it to a core or two
# (taskset -c 2,3 scripts/measure-app.sh) and run it more than once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/release}")"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEARWISE_SKIP=server
fi
targets=(earwise app_startup_bench app_frames_bench audio_bench)
if cmake --build "$build" --target help | grep -q '^earwise_samples'; then targets+=(earwise_samples); fi
cmake --build "$build" --target "${targets[@]}"
command -v xvfb-run >/dev/null || { echo "measure-app: xvfb-run is missing (bash scripts/setup.sh installs it)"; exit 1; }
xvfb=(xvfb-run -a -s "-screen 0 1920x1200x24")
echo "== start to first frame (Xvfb, software renderer; goal: median <= 80 ms)"
SDL_RENDER_DRIVER=software "${xvfb[@]}" "$build/bench/app/app_startup_bench" 11
echo "== frames (Xvfb, software renderer; goal: p99 <= 4 ms in every scene)"
SDL_RENDER_DRIVER=software "${xvfb[@]}" "$build/bench/app/app_frames_bench" 10
echo "== frames (Xvfb, SDL's default renderer: OpenGL on Mesa)"
"${xvfb[@]}" "$build/bench/app/app_frames_bench" 4
echo "== at rest on the home screen (goal: CPU <= 1 % of a core, resident memory <= 45 MiB)"
SDL_RENDER_DRIVER=software "${xvfb[@]}" "$root/bench/app/idle-cpu.sh" "$build/app/earwise" 10
SDL_RENDER_DRIVER=opengl "${xvfb[@]}" "$root/bench/app/idle-cpu.sh" "$build/app/earwise" 10
echo "== an instrument's 36 clips until decoded (goal: <= 10 ms)"
"$build/bench/music/audio_bench" --benchmark_filter='LoadBank' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'LoadBank.*(median|mean)'
