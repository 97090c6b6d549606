#!/usr/bin/env bash
# Records day 0 of the note lessons, played so that notes pile up, on each
# instrument through SDL's disk audio driver, and converts the recordings to
# WAV files for listening. Prints what sox makes of each.
#   scripts/sound-check.sh [BUILD] [OUT]     (defaults: build/release, build/sound-check)
# The recordings are the mix exactly as the device gets it: 32-bit float
# stereo at 44100 Hz. The headless run keeps pace with the recording, so the
# notes sit where the script plays them; SDL_DISKAUDIODELAY (milliseconds per
# mixed buffer, 5 by default) sets how fast that goes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build/release}" out="${2:-build/sound-check}"
app="$build/app/earwise"
[ -x "$app" ] || { echo "no $app: build it first" >&2; exit 1; }
mkdir -p "$out"
for instrument in piano guitar bass; do
  profile="$out/profile-$instrument"
  rm -rf "$profile" && mkdir -p "$profile"
  SDL_AUDIODRIVER=dummy "$app" --headless --data-dir "$profile" \
    --script "$here/sound-check/$instrument.script" > /dev/null
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/$instrument.raw" "$app" --headless \
    --data-dir "$profile" --script "$here/sound-check/lesson.script" > /dev/null
  if command -v sox > /dev/null; then
    # The mix is mono: every sample is.
    sox -t f32 -r 44100 -c 1 "$out/$instrument.raw" "$out/$instrument.wav"
    echo "== $instrument: $out/$instrument.wav"
    sox --i "$out/$instrument.wav" | grep -E "Duration|Sample Rate|Channels"
    sox "$out/$instrument.wav" -n stat 2>&1 | grep -E "Maximum amplitude|Minimum amplitude|RMS +amplitude"
  fi
done
