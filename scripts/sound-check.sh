#!/usr/bin/env bash
# Records lessons as a learner hears them, through SDL's disk audio driver,
# converts the recordings to WAV files for listening, and prints how loud
# each one is mixed and what the mix's limiter did to it:
#   - day 0 of the note lessons on each instrument, played so that notes
#     pile up (an answer on top of its question);
#   - chord day 0 (its demonstration, chords tapped, a test and the summary);
#   - day 0's demonstration on the piano after a chord training run left
#     through the statistics screen, which must be as loud as the others.
# For each: the loudness of the whole mix (BS.1770 integrated, as mono), its
# true peak and sample peak, the same for the demonstration and for the
# summary's jingle, the limiter's largest gain reduction and how long it
# reduced, and sox's statistics (peak, RMS, flat factor: a clipped mix would
# show flat runs).
#   scripts/sound-check.sh [BUILD] [OUT]     (defaults: build/release, build/sound-check)
# The recordings are the mix exactly as the device gets it: 32-bit float
# mono at 44100 Hz. The headless run keeps pace with the recording, so the
# notes sit where the script plays them; SDL_DISKAUDIODELAY (milliseconds per
# mixed buffer, 5 by default) sets how fast that goes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build/release}" out="${2:-build/sound-check}"
app="$build/app/earwise" meter="$build/tools/earwise-loudness"
[ -x "$app" ] || { echo "no $app: build it first" >&2; exit 1; }
[ -x "$meter" ] || { echo "no $meter: build it first" >&2; exit 1; }
scripts="$here/sound-check"
mkdir -p "$out"

# Seconds into a script at its "# @NAME" line: the waits before it.
mark() {
  awk -v mark="# @$2" '$0 == mark { found = 1; exit } $1 == "wait" { t += $2 } END { if (!found) exit 1; print t }' "$1"
}

# A fresh profile, set up by a script run without sound.
profile() {  # name setup-script
  local dir="$out/profile-$1"
  rm -rf "$dir" && mkdir -p "$dir"
  SDL_AUDIODRIVER=dummy "$app" --headless --data-dir "$dir" --script "$scripts/$2" > /dev/null
  echo "$dir"
}

# Records a script on a profile and reports on it.
record() {  # name title profile-dir script
  local name=$1 title=$2 dir=$3 script="$scripts/$4" raw="$out/$1.raw"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" "$app" --headless --data-dir "$dir" --script "$script" \
    > /dev/null 2> "$out/$name.log"
  echo "== $title: $out/$name.wav"
  echo "   mix:           $("$meter" "$raw")"
  local at
  # The demonstration and the jingle, from their marks to the next three seconds.
  if at=$(mark "$script" demonstration); then
    echo "   demonstration: $("$meter" --from "$at" --to "$(echo "$at + 3" | bc)" "$raw")"
  fi
  if at=$(mark "$script" jingle); then
    echo "   jingle:        $("$meter" --from "$at" "$raw")"
  fi
  echo "   $(grep -o 'limiter: .*' "$out/$name.log" || echo "limiter: no report (not the disk driver?)")"
  if command -v sox > /dev/null; then
    sox -t f32 -r 44100 -c 1 "$raw" "$out/$name.wav"
    sox "$out/$name.wav" -n stats 2>&1 | grep -E "^(Pk lev dB|RMS lev dB|RMS Pk dB|Crest factor|Flat factor|Pk count)" |
      sed 's/^/   sox /'
  fi
}

for instrument in piano guitar bass; do
  dir=$(profile "$instrument" "$instrument.script")
  record "$instrument" "$instrument, day 0" "$dir" lesson.script
done
dir="$out/profile-chords"
rm -rf "$dir" && mkdir -p "$dir"
record chords "chord day 0 (piano)" "$dir" chord.script
dir=$(profile after-training piano.script)
record after-training "piano, day 0's demonstration after a chord training run left through statistics" "$dir" \
  after-training.script
