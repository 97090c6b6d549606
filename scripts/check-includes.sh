#!/usr/bin/env bash
# Fails when a file includes a header its layer may not use: SDL, SQLite or
# curl anywhere outside host/, or one of our layers from a layer below it.
# The layers, each with what it may include besides itself and the standard
# and chosen libraries:
#   platform                        (nothing of ours)
#   core, music, ui                 platform
#   keyboard                        platform music ui
#   cloud                           platform core
#   screens                         platform core music keyboard ui cloud
#   host                            platform (and SDL, SQLite, curl)
#   app                             everything (it picks a host)
# Tests, benchmarks, fuzz targets, build tools and the server are outside
# the app and not checked.
#   check-includes.sh [ROOT]        ROOT: the source tree (this repository by default)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

declare -A may=(
  [platform]="platform"
  [core]="platform core"
  [music]="platform music"
  [ui]="platform ui"
  [keyboard]="platform music ui keyboard"
  [cloud]="platform core cloud"
  [screens]="platform core music keyboard ui cloud screens"
  [host]="platform host"
  [app]="platform core music keyboard ui cloud screens host app"
)
ours=" platform core music keyboard ui cloud screens host app "
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]+)[">]'

dirs=()
for layer in "${!may[@]}"; do
  [ -d "$root/$layer" ] && dirs+=("$root/$layer")
done
[ ${#dirs[@]} -gt 0 ] || { echo "check-includes: no layer folders under $root" >&2; exit 2; }

found=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  [[ $text =~ $include_re ]] || continue
  header=${BASH_REMATCH[1]}
  relative=${file#"$root"/}
  layer=${relative%%/*}
  problem=""
  if [[ $layer != host ]] && [[ $header =~ ^(SDL[^/]*\.h|SDL2/|sqlite3|curl/) ]]; then
    problem="$layer may not include $header: SDL, SQLite and curl belong to host/"
  else
    top=${header%%/*}
    if [[ $header == */* && $ours == *" $top "* && " ${may[$layer]} " != *" $top "* ]]; then
      below=""
      for other in ${may[$layer]}; do [ "$other" = "$layer" ] || below+="${below:+ }$other"; done
      problem="$layer may not include $header: $layer builds on ${below:-nothing of ours}${below:+ only}"
    fi
  fi
  if [ -n "$problem" ]; then
    echo "$relative:$line: $problem" >&2
    found=$((found + 1))
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' --include='*.h' --include='*.hpp' --include='*.cpp' \
  --include='*.cc' "${dirs[@]}")

if [ "$found" -gt 0 ]; then
  echo "check-includes: $found include(s) break the layering" >&2
  exit 1
fi
echo "check-includes: every include keeps to its layer"
