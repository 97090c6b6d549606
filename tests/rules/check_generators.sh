#!/usr/bin/env bash
# Each template generator, run into a scratch folder, must write exactly the
# JSON that is committed: a generator that drifted from its template would
# overwrite hand-made changes the next time somebody runs it.
#   check_generators.sh ROOT
set -uo pipefail
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
for generator in "$root"/scripts/make_*.py; do
  name=$(basename "$generator")
  out="$scratch/$name"
  mkdir -p "$out"
  if ! python3 "$generator" "$out" >"$scratch/$name.log" 2>&1; then
    echo "WRONG: $name failed:" >&2
    cat "$scratch/$name.log" >&2
    fail=1
    continue
  fi
  written=("$out"/*.json)
  if [ ! -e "${written[0]}" ]; then
    echo "WRONG: $name wrote nothing into the folder it was given" >&2
    fail=1
    continue
  fi
  for file in "${written[@]}"; do
    committed="$root/resources/Prefabs/$(basename "$file")"
    if [ ! -f "$committed" ]; then
      echo "WRONG: $name writes $(basename "$file"), which is not committed" >&2
      fail=1
    elif ! cmp -s "$file" "$committed"; then
      echo "WRONG: $name writes a $(basename "$file") that differs from the committed one:" >&2
      diff -u "$committed" "$file" | head -20 >&2
      fail=1
    fi
  done
done
[ "$fail" = 0 ] && echo "ok: every generator writes the committed templates"
exit "$fail"
