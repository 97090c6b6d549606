#!/usr/bin/env bash
# The include check on a small tree with includes planted where their layer
# may not have them: it must fail and name each one, and only those.
#   check_stray.sh CHECK_SCRIPT FIXTURE_ROOT
set -uo pipefail
check=$1 fixture=$2
out=$(python3 "$check" "$fixture" 2>&1)
status=$?
fail=0
[ "$status" = 1 ] || { echo "WRONG: the check exited with $status, not 1" >&2; fail=1; }
expected=(
  "screens/home/stray.cpp:2: screens may not include SDL.h"
  "screens/home/stray.cpp:3: screens may not include app/start_scene.h"
  "screens/home/stray.cpp:4: screens may not include host/store/sqlite_store.h"
  "core/src/stray.cpp:1: core may not include sqlite3.h"
  "core/src/stray.cpp:3: core may not include screens/lesson/lesson_manager.h"
  "platform/src/stray.h:1: platform may not include curl/curl.h"
  "platform/src/stray.h:2: platform may not include ui/color_helper.h: platform builds on nothing of ours"
  "core/src/climb.cpp:2: core may not include ../../screens/home/main_manager.h"
  "host/desktop/src/up.cpp:2: host may not include demo_piece.h: host builds on platform only"
  "check-includes: 9 include(s) break the layering"
)
for line in "${expected[@]}"; do
  grep -qF "$line" <<<"$out" || { echo "WRONG: not reported: $line" >&2; fail=1; }
done
if grep -qE 'fine\.cpp|climb\.cpp:4' <<<"$out"; then echo "WRONG: a permitted include was reported" >&2; fail=1; fi
[ "$fail" = 0 ] && echo "ok: every planted include was named, and nothing else"
[ "$fail" = 0 ] || echo "$out" >&2
exit "$fail"
