#!/usr/bin/env bash
# Formats the C++ sources the way .clang-format says (clang-format, Debian
# package clang-format). With --check it changes nothing and lists the files
# that are not formatted, failing when there are any.
#   format.sh [--check] [FILE...]      (every tracked .cpp/.h/.hpp by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
command -v clang-format >/dev/null || { echo "format: clang-format is missing (apt-get install clang-format)" >&2; exit 2; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  # The planted includes of the include check are fixtures, kept as written.
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp' | grep -v '^tests/rules/stray/')
fi
if [ "$check" = 1 ]; then
  unformatted=0
  for file in "${files[@]}"; do
    if ! clang-format --style=file "$file" | cmp -s "$file" -; then
      echo "$file"
      unformatted=$((unformatted + 1))
    fi
  done
  [ "$unformatted" = 0 ] || { echo "format: $unformatted file(s) differ from .clang-format" >&2; exit 1; }
  echo "format: ${#files[@]} files match .clang-format"
else
  clang-format --style=file -i "${files[@]}"
  echo "format: formatted ${#files[@]} files"
fi
