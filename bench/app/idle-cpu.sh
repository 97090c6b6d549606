#!/usr/bin/env bash
# CPU time and resident memory of the `earwise` window resting on the home
# screen: a profile that has seen the intro, the app started on it, left to
# settle, then sampled for a number of seconds (every thread counts, the
# mixer's too). Run it where the app gets a display, e.g. under Xvfb:
#   bench/app/idle-cpu.sh EARWISE_BINARY [SECONDS] [SETTLE_SECONDS]
# SDL_RENDER_DRIVER picks the renderer (software unless set).
set -euo pipefail
app="$1"
seconds="${2:-10}"
settle="${3:-5}"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
printf 'tap StartButton\nwait 2\nexpect-state MainManager ShowLessonNoteMenu\n' >"$profile/intro.script"
SDL_AUDIODRIVER=dummy "$app" --headless --data-dir "$profile" --script "$profile/intro.script" >/dev/null
export SDL_RENDER_DRIVER="${SDL_RENDER_DRIVER:-software}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
"$app" --data-dir "$profile" >/dev/null 2>&1 &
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
hz=$(getconf CLK_TCK)
awk -v b="$before" -v a="$after" -v s="$start" -v e="$end" -v hz="$hz" -v rss="$rss" -v r="$SDL_RENDER_DRIVER" \
  'BEGIN { printf "idle on the home screen (%s renderer): CPU %.2f %% of a core over %.1f s; resident memory %.1f MiB\n", r, 100 * (a - b) / hz / (e - s), e - s, rss / 1024 }'
