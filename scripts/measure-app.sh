#!/usr/bin/env bash
# Prints the desktop app's figures from a Release build, each beside its
# goal: start to the first frame under Xvfb with SDL's software renderer
# (median of 11 starts, beside a bare SDL2 window started in turn with
# them), frame times of every measured scene (the home screen gliding and
# scrolling on a new profile and on a full map, the first lesson's intro,
# test and summary), CPU and memory of the app in a real window at rest on
# the home screen, during a lesson test and during a map scroll, on the
# software renderer and on OpenGL, and loading an instrument's 36 clips.
#   scripts/measure-app.sh [BUILD_DIR]
# On a machine shared with other work, pin it to a core or two
# (taskset -c 2,3 scripts/measure-app.sh) and run it more than once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/release}")"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEARWISE_SKIP=server
fi
targets=(earwise app_startup_bench app_bare_window app_frames_bench audio_bench)
if cmake --build "$build" --target help | grep -q '^earwise_samples'; then targets+=(earwise_samples); fi
cmake --build "$build" --target "${targets[@]}"
command -v xvfb-run >/dev/null || { echo "measure-app: xvfb-run is missing (bash scripts/setup.sh installs it)"; exit 1; }
xvfb=(xvfb-run -a -s "-screen 0 1920x1200x24")
echo "== start to first frame (Xvfb, software renderer; goal: median <= 40 ms and <= 1.5 x the bare SDL2 window)"
SDL_RENDER_DRIVER=software "${xvfb[@]}" "$build/bench/app/app_startup_bench" 11
echo "== frames (Xvfb, software renderer; goal: p99 <= 4 ms in every scene)"
SDL_RENDER_DRIVER=software "${xvfb[@]}" "$build/bench/app/app_frames_bench" 10
# Under Xvfb OpenGL is Mesa's llvmpipe, which the app would not choose by
# itself there: SDL_RENDER_DRIVER asks for it.
echo "== frames (Xvfb, OpenGL on Mesa's llvmpipe)"
SDL_RENDER_DRIVER=opengl "${xvfb[@]}" "$build/bench/app/app_frames_bench" 4
echo "== CPU in a real window (goals: at rest <= 1 % of a core and resident memory <= 45 MiB;"
echo "   during a lesson test and a map scroll <= 3 % on the software renderer, <= 10 % on llvmpipe)"
for scene in rest lesson scroll; do
  for renderer in software opengl; do
    SDL_RENDER_DRIVER=$renderer "${xvfb[@]}" "$root/bench/app/app-cpu.sh" "$build/app/earwise" "$scene" 10
  done
done
echo "== an instrument's 36 clips until decoded (goal: <= 10 ms)"
"$build/bench/music/audio_bench" --benchmark_filter='LoadBank' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'LoadBank.*(median|mean)'
echo "== an instrument's clips decoded, in memory"
"$build/bench/music/audio_bench" --benchmark_filter='BankMemory' 2>/dev/null | grep 'decoded'
