#!/usr/bin/env bash
# Builds the app's threaded parts with clang, ThreadSanitizer and the
# thread-safety analysis (warnings as errors, so a field read without the
# lock that guards it fails the build), and runs the suites marked THREADS
# (label "threads": the store's lock, the template parser's thread, the
# mixer and the clip decoders, MIDI input, the sign-in clients). Any data
# race fails the run. The sync server has its own (server/scripts/tsan.sh).
#   tsan.sh [BUILD_DIR]     (default build/tsan; EARWISE_JOBS limits the jobs, 4)
set -euo pipefail
started=$SECONDS
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build=${1:-$here/build/tsan}
jobs=${EARWISE_JOBS:-4}
command -v clang++ >/dev/null || { echo "tsan: clang++ is missing; run scripts/setup.sh" >&2; exit 1; }
# Release with line tables: clang 14 cannot emit full debug info for some
# coroutines ("Cannot represent a difference across sections"); the reports
# still name functions and lines; -O1 builds quicker than -O3 and keeps the
# reports' stacks closer to the code. Clang, unlike gcc, also warns about the
# signed comparison inside the kernel's NLMSG_OK macro (the loopback
# listener's): said, but not an error here.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS="-gline-tables-only -Wno-error=sign-compare" -DEARWISE_SAMPLES=OFF \
  -DEARWISE_SANITIZE=OFF -DEARWISE_TSAN=ON -DEARWISE_WERROR=ON -DEARWISE_SKIP="server" >/dev/null
targets=$(cmake --build "$build" --target help | sed -n 's/^\([a-z_]*_tests\): .*/\1/p' | sort -u)
wanted=()
for t in platform_tests earwise_host_store_tests desktop_audio_tests clip_loading_tests midi_tests net_tests; do
  grep -qx "$t" <<<"$targets" && wanted+=("$t")
done
cmake --build "$build" -j "$jobs" --target "${wanted[@]}"
built=$SECONDS
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# ThreadSanitizer needs the classic address space layout; newer kernels
# randomise more than this compiler's runtime can map around.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R); fi
# Not the suites that play through a real JACK server or ALSA sequencer:
# their threads and lock-free ring buffers live in libjack and the kernel,
# which ThreadSanitizer cannot see into, so it reports the copies into those
# buffers as races. The MIDI bookkeeping of our own runs here on a stand-in.
"${run[@]}" ctest --test-dir "$build" -L threads -E '^Midi(Jack|Alsa)\.' --output-on-failure -j "$jobs"
echo "tsan: built in $((built - started)) s, ran in $((SECONDS - built)) s ($jobs jobs)"
