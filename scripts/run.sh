#!/usr/bin/env bash
# Sets up the machine, builds Earwise and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target earwise-demo
exec "$build/app/earwise-demo" "$@"
