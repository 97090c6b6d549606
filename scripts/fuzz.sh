#!/usr/bin/env bash
# Builds one libFuzzer target with clang (ASan + UBSan) and runs it for
# SECONDS on its seeds and the inputs it has grown, then prints how many
# inputs it ran. An input that crashes it is written to
# fuzz/regressions/TARGET/, where the replay test of the normal build keeps
# running it: commit it with the fix.
#
#   scripts/fuzz.sh records|catalogs|templates|jwt|request|picture|signin SECONDS [libFuzzer options]
#
# EARWISE_JOBS limits the build's parallel jobs (4 by default);
# EARWISE_FUZZ_WORKERS runs that many fuzzing processes side by side (1 by
# default), each for SECONDS, and adds up what they ran.
set -euo pipefail
usage="usage: scripts/fuzz.sh records|catalogs|templates|jwt|request|picture|signin SECONDS [libFuzzer options]"
target=${1:?$usage}
seconds=${2:?$usage}
shift 2
case "$target" in records|catalogs|templates|jwt|request|picture|signin) ;; *) echo "$usage" >&2; exit 2 ;; esac
case "$seconds" in ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number, not \"$seconds\"" >&2; exit 2 ;; esac

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/fuzz"
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing; run scripts/setup.sh" >&2; exit 1; }
# Release: clang 14 cannot emit debug info for some coroutines ("Cannot
# represent a difference across sections"); the reports still name functions.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release -DEARWISE_FUZZ=ON -DEARWISE_SAMPLES=OFF \
  -DEARWISE_SKIP="tools" >/dev/null
cmake --build "$build" --target "fuzz_$target" -j "${EARWISE_JOBS:-4}"

grown="$build/grown/$target"  # what the runs add to the seeds; not committed
found="$here/fuzz/regressions/$target"
mkdir -p "$grown" "$found"
workers=${EARWISE_FUZZ_WORKERS:-1}
extra=()
# The templates target keeps the trees it built until its scene is renewed
# and its loader's parsed templates for good; libFuzzer's check for leaks
# after each input would take that for a leak and scan the heap every time.
[ "$target" = templates ] && extra+=(-detect_leaks=0)
# The picture path is run with the memory it may take: no allocation of
# more than 128 MiB, no more than 512 MiB in all.
memory=2048
[ "$target" = picture ] && { memory=512; extra+=(-malloc_limit_mb=128); }
logs="$build/logs/$target"
rm -rf "$logs"
mkdir -p "$logs"
set +e
if [ "$workers" -gt 1 ]; then
  # Each worker writes fuzz-N.log in the folder it starts in.
  (cd "$logs" && "$build/fuzz/fuzz_$target" -jobs="$workers" -workers="$workers" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb="$memory" -print_final_stats=1 -artifact_prefix="$found/" "${extra[@]}" "$@" \
    "$grown" "$here/fuzz/corpus/$target" >"$logs/main.log" 2>&1)
else
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$memory" -print_final_stats=1 \
    -artifact_prefix="$found/" "${extra[@]}" "$@" "$grown" "$here/fuzz/corpus/$target" >"$logs/fuzz-0.log" 2>&1
fi
status=$?
set -e
grep -h -E "^#[0-9]+ *(INITED|DONE)|ERROR|SUMMARY" "$logs"/*.log || true
runs=$(awk '/stat::number_of_executed_units/ {sum += $2} END {print sum + 0}' "$logs"/fuzz-*.log)
echo "fuzz $target: $runs inputs run by $workers worker(s) in ${seconds} s, exit status $status"
if [ "$status" -ne 0 ] || grep -q -h "ERROR: libFuzzer\|ERROR: AddressSanitizer\|runtime error" "$logs"/*.log; then
  echo "fuzz $target: a finding; its input is in $found (logs: $logs)" >&2
  exit 1
fi
