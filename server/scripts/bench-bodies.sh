#!/usr/bin/env bash
# Writes the four lesson-end records of realistic size (130-500 bytes) that
# the write benchmark stores, one file per node, into DIR. Both wrk (through
# bench-write.lua) and pgbench send exactly these texts.
#   bench-bodies.sh DIR
set -euo pipefail
dir=$1
list() {  # N V: a JSON list of N small numbers
  local out="" i
  for ((i = 1; i <= $1; i++)); do out+="${out:+,}$(((i * 7 + $2) % 4))"; done
  printf '[%s]' "$out"
}
mkdir -p "$dir"
printf '{"starAmount":57,"currentUnlock":21,"score":%s}' "$(list 43 1)" >"$dir/scoredata"
printf '{"allPlayed":%s,"rightPlayed":%s}' "$(list 12 2)" "$(list 12 3)" >"$dir/profiledata"
printf '{"starAmount":30,"unlockList":[0,1,2,3,4,5,6,7,8,9,10,11],"score":%s}' "$(list 42 4)" >"$dir/scorechorddata"
printf '{"allPlayed":%s,"rightPlayed":%s}' "$(list 60 5)" "$(list 60 6)" >"$dir/profilechorddata"
