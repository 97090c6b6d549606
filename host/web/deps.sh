#!/usr/bin/env bash
# Builds the libraries of the web app for WebAssembly from Debian's own source
# packages, the same versions as the desktop's -dev packages: SDL2, FreeType,
# HarfBuzz, SDL2_ttf, SDL2_image (PNG and SVG through the decoders it carries),
# SDL2_mixer (WAV and Ogg Vorbis through stb_vorbis) and the SQLite
# amalgamation. Nothing comes from anywhere but the machine's own Debian
# archive, and the system's apt lists are left as they are: the deb-src lines
# and the lists they fetch live in the cache folder.
#
#   host/web/deps.sh CACHE_DIR     prints the install prefix on its last line
#
# The prefix is CACHE_DIR/<key>, the key made of the package versions, the
# Emscripten version and this script's own contents, so a build runs once per
# set of versions and later calls only print the folder. EARWISE_JOBS limits
# the parallel jobs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${1:?usage: deps.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
jobs=${EARWISE_JOBS:-$(nproc)}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emcc's JavaScript tools find Debian's acorn there

# The source packages, by the binary package whose version they must match.
declare -A sources=(
  [libsdl2]=libsdl2-dev [freetype]=libfreetype-dev [harfbuzz]=libharfbuzz-dev [libsdl2-ttf]=libsdl2-ttf-dev
  [libsdl2-image]=libsdl2-image-dev [libsdl2-mixer]=libsdl2-mixer-dev [sqlite3]=libsqlite3-dev
)
order=(libsdl2 freetype harfbuzz libsdl2-ttf libsdl2-image libsdl2-mixer sqlite3)
versions=()
for src in "${order[@]}"; do
  v=$(dpkg-query -W -f='${Version}' "${sources[$src]}" 2>/dev/null || true)
  [ -n "$v" ] || { echo "deps: ${sources[$src]} is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
  versions+=("$src=$v")
done
emcc_version=$(emcc --version 2>/dev/null | head -1)
json=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
key=$(printf '%s\n' "${versions[@]}" "$json" "$emcc_version" | cat - "$0" | sha256sum | cut -c1-16)
prefix="$cache/$key"
if [ -f "$prefix/.done" ]; then
  echo "deps: cached in $prefix"
  echo "$prefix"
  exit 0
fi

started=$(date +%s)
work="$cache/work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/parts" "$work/src" "$prefix"

# deb-src lines for the archives the machine's binary packages come from,
# read from its own sources (one-line and deb822 forms).
{
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && uris != "")
          for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
            printf "deb-src %s%s %s %s\n", (signed != "" ? "[signed-by=" signed "] " : ""), u[i], s[j], comps
        types = uris = signed = comps = ""; nu = ns = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { types = $0; sub(/^Types:[[:space:]]*/, "", types) }
      /^URIs:/ { uris = $0; sub(/^URIs:[[:space:]]*/, "", uris); nu = split(uris, u, /[[:space:]]+/) }
      /^Suites:/ { x = $0; sub(/^Suites:[[:space:]]*/, "", x); ns = split(x, s, /[[:space:]]+/) }
      /^Components:/ { comps = $0; sub(/^Components:[[:space:]]*/, "", comps) }
      /^Signed-By:/ { signed = $0; sub(/^Signed-By:[[:space:]]*/, "", signed) }
      END { flush() }' "$f"
  done
} | sort -u >"$work/apt/sources.list"
[ -s "$work/apt/sources.list" ] || { echo "deps: no Debian archive in the apt sources" >&2; exit 1; }
apt_opts=(-o "Dir::Etc::sourcelist=$work/apt/sources.list" -o "Dir::Etc::sourceparts=$work/apt/parts"
  -o "Dir::State::Lists=$work/apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o APT::Sandbox::User=root)
echo "deps: fetching the sources of ${versions[*]}"
apt-get -q "${apt_opts[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
(cd "$work/src" && apt-get -q "${apt_opts[@]}" source "${versions[@]}" >>"$work/apt.log" 2>&1) ||
  { cat "$work/apt.log" >&2; exit 1; }
srcdir() { find "$work/src" -maxdepth 1 -type d -name "$1-[0-9]*" | head -1; }

flags="-O2"
cmake_common=(-G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=$flags -DNDEBUG"
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix"
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
step() {
  local name=$1 dir=$2
  shift 2
  local t0=$(date +%s)
  emcmake cmake -S "$dir" -B "$work/build-$name" "${cmake_common[@]}" "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 &&
    cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 ||
    { tail -40 "$work/$name.log" >&2; echo "deps: $name failed (log: $work/$name.log)" >&2; exit 1; }
  echo "deps: $name built in $(($(date +%s) - t0)) s"
}

# Only what the app uses: video and events for the canvas, audio, the
# software renderer; no GL, joysticks or other subsystems.
step sdl2 "$(srcdir libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
  -DSDL2_DISABLE_UNINSTALL=ON -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
  -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_DISKAUDIO=OFF -DSDL_OFFSCREEN=OFF -DSDL_CCACHE=OFF
step freetype "$(srcdir freetype)" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
# HarfBuzz shapes the labels' text, as Debian's SDL2_ttf does on the
# desktop: without it the kerning of the web's labels differs. Its smallest
# configuration (HB_TINY) keeps the OpenType shaping that needs.
step harfbuzz "$(srcdir harfbuzz)" "-DCMAKE_CXX_FLAGS_RELEASE=-Os -DNDEBUG -DHB_TINY" -DHB_HAVE_FREETYPE=ON \
  -DHB_BUILD_SUBSET=OFF
step sdl2-ttf "$(srcdir libsdl2-ttf)" -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=ON
step sdl2-image "$(srcdir libsdl2-image)" -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
  -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_SVG=ON -DSDL2IMAGE_PNG_SAVE=ON -DSDL2IMAGE_JPG_SAVE=OFF \
  -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF \
  -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF
step sdl2-mixer "$(srcdir libsdl2-mixer)" -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
  -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF \
  -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_WAVE=ON

# Their CMake builds install no pkg-config files, which the app's build reads.
for lib in "SDL2_ttf:freetype2 harfbuzz" SDL2_image: SDL2_mixer:; do
  name=${lib%%:*} requires="sdl2 ${lib#*:}"
  cat >"$prefix/lib/pkgconfig/$name.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: $name
Description: $name for WebAssembly
Version: 0
Requires: $requires
Libs: -L\${libdir} -l$name
Cflags: -I\${includedir}/SDL2
PC
done

# SQLite: the amalgamation made from the source tree (its tool needs tclsh),
# compiled into a static library with the desktop's usual options.
t0=$(date +%s)
sq=$(srcdir sqlite3)
mkdir -p "$work/build-sqlite" "$prefix/include" "$prefix/lib"
(cd "$work/build-sqlite" && "$sq/configure" --disable-tcl >"$work/sqlite.log" 2>&1 &&
  make sqlite3.c >>"$work/sqlite.log" 2>&1) || { tail -30 "$work/sqlite.log" >&2; exit 1; }
# One thread, no extensions, and no WAL: the browser's file system has no
# shared memory for its index, and the store falls back to a rollback
# journal. Small rather than fast (the store writes a few records a lesson),
# and without the parts a phone downloads for nothing (JSON, UTF-16, EXPLAIN).
emcc -Os -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=0 -DSQLITE_DEFAULT_MEMSTATUS=0 \
  -DSQLITE_OMIT_DEPRECATED -DSQLITE_DQS=0 -DSQLITE_OMIT_WAL -DSQLITE_OMIT_JSON -DSQLITE_OMIT_SHARED_CACHE \
  -DSQLITE_OMIT_PROGRESS_CALLBACK -DSQLITE_OMIT_UTF16 -DSQLITE_OMIT_COMPLETE -DSQLITE_OMIT_DECLTYPE \
  -DSQLITE_OMIT_TCL_VARIABLE -DSQLITE_OMIT_GET_TABLE -DSQLITE_OMIT_AUTHORIZATION -DSQLITE_OMIT_EXPLAIN \
  -DSQLITE_OMIT_TRACE -c "$work/build-sqlite/sqlite3.c" -o "$work/build-sqlite/sqlite3.o"
emar rcs "$prefix/lib/libsqlite3.a" "$work/build-sqlite/sqlite3.o"
cp "$work/build-sqlite/sqlite3.h" "$sq/src/sqlite3ext.h" "$prefix/include/" 2>/dev/null ||
  cp "$work/build-sqlite/sqlite3.h" "$prefix/include/"
echo "deps: sqlite built in $(($(date +%s) - t0)) s"

# nlohmann/json is headers only: Debian's, copied beside the others so the
# WebAssembly build never looks into the system's include folder.
cp -r /usr/include/nlohmann "$prefix/include/"

printf '%s\n' "${versions[@]}" "nlohmann-json3-dev=$json" "$emcc_version" >"$prefix/VERSIONS"
rm -rf "$work"
touch "$prefix/.done"
echo "deps: built in $(($(date +%s) - started)) s into $prefix"
echo "$prefix"
