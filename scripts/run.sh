#!/usr/bin/env bash
# Sets up the machine, builds Earwise (the app and its instrument samples)
# and starts it in a window. Arguments go to the app (e.g. --data-dir DIR).
#
# The configure and build output (and the samples' level table) go to
# build/release/run-build.log; the screen shows one line per step, and the
# end of the log when a step fails. EARWISE_VERBOSE=1 shows it all.
#
# Without a display ($DISPLAY and $WAYLAND_DISPLAY empty) there is no window
# to open: the app then runs three seconds off screen on a scratch profile and
# writes what it showed to build/release/earwise-preview.png.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
mkdir -p "$build"
log="$build/run-build.log"
: >"$log"

# Runs a step with its output in the log (or on the screen when verbose).
quietly() {
  local what=$1
  shift
  if [ "${EARWISE_VERBOSE:-0}" = 1 ]; then
    "$@"
    return
  fi
  echo "run: $what"
  if ! "$@" >>"$log" 2>&1; then
    echo "run: $what failed; the end of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
}

quietly "checking the packages Earwise needs" bash "$here/scripts/setup.sh"
quietly "configuring the build in $build" cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
targets=(earwise)
# The target list read whole: grep -q stopping early would break cmake's
# pipe, which pipefail counts as no samples.
if grep -q '^earwise_samples' <<<"$(cmake --build "$build" --target help)"; then targets+=(earwise_samples); fi
quietly "building Earwise and its samples (a few minutes the first time)" \
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  preview="$build/earwise-preview.png"
  echo "run: no display here, so no window; running Earwise off screen for 3 s instead."
  echo "run: on a desktop session this opens the app in a window."
  "$build/app/earwise" --headless --data-dir "$build/preview-profile" --seconds 3 --screenshot "$preview" "$@"
  echo "run: the app's first screen is in $preview"
  exit 0
fi
echo "run: starting Earwise"
exec "$build/app/earwise" "$@"
