#!/usr/bin/env bash
# CPU time and resident memory of the `earwise` window in one scene: a
# profile that has seen the intro, the app started on it in a real window,
# then sampled for a number of seconds (every thread counts, the mixer's
# too). Run it where the app gets a display, e.g. under Xvfb:
#   bench/app/app-cpu.sh EARWISE_BINARY SCENE [SECONDS]
# SCENE is one of
#   rest    the home screen, left alone (after 5 s to settle)
#   lesson  day 0's test, every question answered as it comes: countdowns,
#           the ring running down, the answers' pulses (sampled from the
#           first question on)
#   scroll  a finger pulling the note map up and down, 10 px a frame
# SDL_RENDER_DRIVER picks the renderer (software unless set).
set -euo pipefail
app="$1"
scene="$2"
seconds="${3:-10}"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
printf 'tap StartButton\nwait 2\nexpect-state MainManager ShowLessonNoteMenu\n' >"$profile/intro.script"
SDL_AUDIODRIVER=dummy "$app" --headless --data-dir "$profile" --script "$profile/intro.script" >/dev/null
script=()
case "$scene" in
  rest)
    settle=5
    ;;
  lesson)
    # Day 0 asks G and C by turns with this seed; each answer is tapped as
    # its note has played (as in scripts/lesson-shots).
    {
      printf 'wait 3\nexpect-state MainManager ShowLessonNoteMenu\ntap selectedPanel0\nwait 4.5\ntap ReadyButton\nwait 3.2\n'
      for i in 0 1 2 3 4 5 6 7 8 9; do
        if ((i % 2 == 0)); then printf 'tap KeyboardTest/Key-G\n'; else printf 'tap KeyboardTest/Key-C\n'; fi
        printf 'wait 3.2\n'
      done
      printf 'wait 5\n'
    } >"$profile/scene.script"
    settle=11.5  # the first question's countdown; the test runs some 30 s
    seconds=$(awk -v s="$seconds" 'BEGIN { print (s > 25 ? 25 : s) }')
    script=(--seed 1 --script "$profile/scene.script")
    ;;
  scroll)
    # One drag a frame, each a finger's move of 10 px: half a second up,
    # half a second down, over and over.
    frames=$(awk -v s="$seconds" 'BEGIN { print int((s + 4) * 60) }')
    {
      printf 'wait 3\nexpect-state MainManager ShowLessonNoteMenu\n'
      for ((i = 0; i < frames; i++)); do
        if (((i / 30) % 2 == 0)); then dy=10; else dy=-10; fi
        printf 'drag maincanvas-content-mid-center 0 %d\nwait 0.0166\n' "$dy"
      done
    } >"$profile/scene.script"
    settle=4
    script=(--script "$profile/scene.script")
    ;;
  *)
    echo "app-cpu: no scene $scene (rest, lesson or scroll)" >&2
    exit 2
    ;;
esac
export SDL_RENDER_DRIVER="${SDL_RENDER_DRIVER:-software}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
"$app" --data-dir "$profile" "${script[@]}" >"$profile/out.txt" 2>&1 &
pid=$!
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
sleep "$settle"
before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks)
end=$(date +%s.%N)
rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
kill "$pid"
wait "$pid" 2>/dev/null || true
if grep -q "line [0-9]*:" "$profile/out.txt"; then
  echo "app-cpu: the $scene script failed:" >&2
  cat "$profile/out.txt" >&2
  exit 1
fi
hz=$(getconf CLK_TCK)
case "$scene" in
  rest) what="at rest on the home screen" ;;
  lesson) what="during a lesson test" ;;
  scroll) what="during a map scroll" ;;
esac
awk -v b="$before" -v a="$after" -v s="$start" -v e="$end" -v hz="$hz" -v rss="$rss" -v r="$SDL_RENDER_DRIVER" -v w="$what" \
  'BEGIN { printf "CPU %s (%s renderer): %.2f %% of a core over %.1f s; resident memory %.1f MiB\n", w, r, 100 * (a - b) / hz / (e - s), e - s, rss / 1024 }'
