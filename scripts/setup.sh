#!/usr/bin/env bash
# Installs every Debian package Earwise needs to build, run and test.
# Safe to run again: packages already present are skipped.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  # app libraries
  nlohmann-json3-dev libsqlite3-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev
  # keeps apt from removing the JACK runtime when the SDL2 dev packages come in
  libjack-jackd2-dev
  libfontconfig-dev fonts-dejavu-core librsvg2-common
  libcurl4-openssl-dev
  # keeps the sign-in refresh token in the desktop secret service
  libsecret-1-dev
  # decodes the player's picture (PNG and JPEG only)
  libpng-dev libjpeg-dev
  # MIDI input (the ALSA sequencer through RtMidi); the tests also play
  # MIDI through a JACK server of their own, which needs no sound hardware
  librtmidi-dev jackd2
  # sample rendering
  libfluidsynth-dev fluid-soundfont-gm sox
  # loudness of the samples (ITU-R BS.1770)
  libebur128-dev
  # sync server
  libpqxx-dev postgresql libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  libboost1.81-dev libpq-dev
  wrk
  # the sync server's replicated topology (server/scripts/ha-cluster.sh):
  # PostgreSQL run by Patroni on etcd, HAProxy in front of the servers
  patroni etcd-server etcd-client haproxy
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # headless window for start-up measurements and screenshots
  xvfb xauth
  # the code's style (scripts/format.sh)
  clang-format
  # the packages checked as a distribution checks them
  lintian appstream desktop-file-utils
  # the web app (scripts/web.sh): Emscripten, the source packages of its
  # libraries (dpkg-dev unpacks them, tcl makes SQLite's amalgamation),
  # the HarfBuzz the desktop's SDL2_ttf shapes with, the faces cut down
  # (fonttools), the gzip copies (zopfli), Node.js and Chromium for its
  # browser tests
  emscripten dpkg-dev tcl libharfbuzz-dev fonttools zopfli nodejs chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# npm comes with some Node.js builds and as a package of its own with
# Debian's; only a machine without it gets Debian's.
if ! command -v npm >/dev/null; then missing+=(npm); fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages already installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo_cmd=()
else
  sudo_cmd=(sudo)
fi
# sudo resets the environment; env carries the setting through so no package (jackd2 asks about
# realtime priority) stops to ask a question on a machine nobody watches
sudo_cmd+=(env DEBIAN_FRONTEND=noninteractive)
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done"
