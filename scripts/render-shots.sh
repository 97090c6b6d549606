#!/usr/bin/env bash
# Renders the intro pages, the loading view, the home screen (note map and
# chord map) and the side menu to PNGs, without a display: each script in
# scripts/shots/ runs in order on a fresh profile, as a first and a later start.
#   scripts/render-shots.sh [BUILD_DIR] [OUT_DIR] [SCRIPT_DIR]
# SCRIPT_DIR defaults to scripts/shots; scripts/lesson-shots plays day 0 from
# a fresh start through a perfect test to the summary and a restart;
# scripts/training-shots opens free training and plays a whole run;
# scripts/look-shots shows a failed day 0 with the tutorial, and the maps at
# days 20 and 42 in both spellings with two octave days.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/release}")"
out="${2:-$build/shots}"
scripts="$(realpath -m "${3:-$root/scripts/shots}")"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEARWISE_SKIP=server
fi
targets=(earwise)
# The samples are rendered unless this tree was configured without them.
# The target list read whole: grep -q stopping early would break cmake's
# pipe, which pipefail counts as no samples.
if grep -q '^earwise_samples' <<<"$(cmake --build "$build" --target help)"; then targets+=(earwise_samples); fi
cmake --build "$build" --target "${targets[@]}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
for script in "$scripts"/*.script; do
  echo "render-shots: $(basename "$script")"
  # The scripts name their PNGs relative to the output folder.
  (cd "$out" && "$build/app/earwise" --headless --data-dir "$profile" --script "$script" >/dev/null)
done
echo "render-shots: PNGs in $out"
ls "$out"
