#!/usr/bin/env bash
# Runs every script of a folder, in order, on one fresh profile, and checks
# that each PNG a script names was written and is not empty.
#   run_scripts.sh EARWISE SCRIPT_DIR OUT_DIR
set -euo pipefail
app="$1" scripts="$2" out="$3"
rm -rf "$out" && mkdir -p "$out/profile"
cd "$out"
for script in "$scripts"/*.script; do
  echo "== $(basename "$script")"
  "$app" --headless --data-dir "$out/profile" --script "$script"
  for png in $(awk '$1 == "shot" {print $2}' "$script"); do
    [ -s "$png" ] || { echo "missing or empty: $png"; exit 1; }
  done
done
echo "all scripts passed; PNGs in $out"
