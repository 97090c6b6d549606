#!/usr/bin/env bash
# Builds one libFuzzer target with clang (ASan + UBSan) and runs it for
# SECONDS on its seeds and the inputs it has grown, then prints how many
# inputs it ran. An input that crashes it is written to
# fuzz/regressions/TARGET/, where the replay test of the normal build keeps
# running it: commit it with the fix.
#
#   scripts/fuzz.sh records|catalogs|templates SECONDS [libFuzzer options]
#
# EARWISE_JOBS limits the build's parallel jobs (4 by default).
set -euo pipefail
usage="usage: scripts/fuzz.sh records|catalogs|templates SECONDS [libFuzzer options]"
target=${1:?$usage}
seconds=${2:?$usage}
shift 2
case "$target" in records|catalogs|templates) ;; *) echo "$usage" >&2; exit 2 ;; esac
case "$seconds" in ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number, not \"$seconds\"" >&2; exit 2 ;; esac

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/fuzz"
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing; run scripts/setup.sh" >&2; exit 1; }
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEARWISE_FUZZ=ON -DEARWISE_SAMPLES=OFF \
  -DEARWISE_SKIP="server;tools" >/dev/null
cmake --build "$build" --target "fuzz_$target" -j "${EARWISE_JOBS:-4}"

grown="$build/grown/$target"  # what the runs add to the seeds; not committed
found="$here/fuzz/regressions/$target"
mkdir -p "$grown" "$found"
log="$build/fuzz_$target.log"
set +e
"$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$found/" "$@" "$grown" "$here/fuzz/corpus/$target" 2>&1 | tee "$log" | grep -E "^#[0-9]+ *(INITED|DONE)|ERROR|SUMMARY" || true
status=${PIPESTATUS[0]}
set -e
runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -n1)
echo "fuzz $target: ${runs:-0} inputs run in ${seconds} s, exit status $status"
if [ "$status" -ne 0 ]; then
  echo "fuzz $target: a finding; its input is in $found (full log: $log)" >&2
fi
exit "$status"
