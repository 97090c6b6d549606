#!/usr/bin/env bash
# Renders the demo and the render check templates to PNGs without a display.
#   app/render-pngs.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/desktop-dev}"
out="${2:-$build/pngs}"
mkdir -p "$out"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
for template in HelloDemo RenderCheck; do
  "$build/app/earwise-render" --resources "$root/resources" \
    --template "Prefabs/$template" --out "$out/$template.png" --seconds 1
done
