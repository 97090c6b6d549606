#!/usr/bin/env bash
# Sets up the machine, builds Earwise (the app and its instrument samples)
# and starts it in a window. Arguments go to the app (e.g. --data-dir DIR).
#
# Without a display ($DISPLAY and $WAYLAND_DISPLAY empty) there is no window
# to open: the app then runs three seconds off screen on a scratch profile and
# writes what it showed to build/release/earwise-preview.png.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
targets=(earwise)
if cmake --build "$build" --target help | grep -q '^earwise_samples'; then targets+=(earwise_samples); fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  preview="$build/earwise-preview.png"
  echo "run: no display here, so no window; running Earwise off screen for 3 s instead."
  echo "run: on a desktop session this opens the app in a window."
  "$build/app/earwise" --headless --data-dir "$build/preview-profile" --seconds 3 --screenshot "$preview" "$@"
  echo "run: the app's first screen is in $preview"
  exit 0
fi
exec "$build/app/earwise" "$@"
