#!/usr/bin/env bash
# A key press to its sound, this tree's mixer beside another commit's (main
# unless told), measured by the same benchmark code in turns within one run:
#   bench/music/press-to-sound.sh [BASE] [ROUNDS]
# Builds audio_bench (Release) of this tree in build/bench-now, and of BASE's
# sources with this tree's bench/music/audio_bench.cpp in build/bench-base,
# then runs the PressToSound benchmark of each in turn, ROUNDS times (3 by
# default): a running mixer on SDL's disk driver and a resting one on the
# dummy driver. Prints every round and the medians over the rounds, with
# the machine's load before and after. EARWISE_JOBS limits the build (4).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
base=${1:-main}
rounds=${2:-3}
jobs=${EARWISE_JOBS:-4}
work="$here/build/bench-base"
rm -rf "$work/src"
mkdir -p "$work/src"
git -C "$here" archive "$base" | tar -x -C "$work/src"
cp "$here/bench/music/audio_bench.cpp" "$work/src/bench/music/audio_bench.cpp"
build() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEARWISE_SAMPLES=OFF -DEARWISE_SKIP=server >/dev/null
  cmake --build "$2" -j "$jobs" --target audio_bench >/dev/null
}
build "$work/src" "$work/build"
build "$here" "$here/build/bench-now"
before_bin="$work/build/bench/music/audio_bench"
after_bin="$here/build/bench-now/bench/music/audio_bench"
label_before="$base ($(git -C "$here" rev-parse --short "$base"))"
label_after="this tree ($(git -C "$here" rev-parse --short HEAD)$(git -C "$here" diff --quiet HEAD || echo +))"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for round in $(seq 1 "$rounds"); do
  for side in before after; do
    bin=$before_bin
    label=$label_before
    if [ "$side" = after ]; then
      bin=$after_bin
      label=$label_after
    fi
    "$bin" --benchmark_filter=PressToSound 2>/dev/null | grep '^press to sound' | sed "s|^|$round	$side	|" >>"$out"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" "$label_before" "$label_after" <<'EOF'
import re, statistics, sys
rows = [line.rstrip("\n").split("\t", 2) for line in open(sys.argv[1])]
labels = {"before": sys.argv[2], "after": sys.argv[3]}
pattern = re.compile(r"press to sound( from a resting mixer)?: p50 (\d+) frames / ([\d.]+) ms, p95 (\d+) frames / ([\d.]+) ms"
                     r".*the Play\(\) call p50 ([\d.]+) us, p99 ([\d.]+) us, max ([\d.]+) us")
figures = {}
for round_, side, text in rows:
    m = pattern.search(text)
    if not m:
        continue
    mixer = "resting" if m.group(1) else "running"
    values = [float(v) for v in m.groups()[1:]]
    figures.setdefault((mixer, side), []).append(values)
    print(f"round {round_}  {mixer:7}  {labels[side]:28}  p50 {values[1]:5.2f} ms ({values[0]:3.0f} frames)  "
          f"p95 {values[3]:5.2f} ms ({values[2]:3.0f} frames)  Play() p50 {values[4]:6.1f} us  p99 {values[5]:7.1f} us  "
          f"max {values[6]:7.1f} us")
print()
print(f"medians over the rounds          {'p50 ms':>8} {'p95 ms':>8} {'Play() p50 us':>14} {'p99 us':>8} {'max us':>8}")
for mixer in ("running", "resting"):
    for side in ("before", "after"):
        runs = figures.get((mixer, side))
        if not runs:
            continue
        med = [statistics.median(r[i] for r in runs) for i in range(7)]
        print(f"{mixer:7} {labels[side]:24} {med[1]:8.2f} {med[3]:8.2f} {med[4]:14.1f} {med[5]:8.1f} {med[6]:8.1f}")
EOF
