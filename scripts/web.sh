#!/usr/bin/env bash
# Earwise on a phone: the web app, built with Debian's Emscripten.
#
#   scripts/web.sh build [--cloud FILE] [SITE_DIR]
#                                          builds the site (build/web/site by default);
#                                          --cloud: its sign-in settings, the desktop's
#                                          cloud.conf lines (EARWISE_WEB_CLOUD_CONFIG too)
#   scripts/web.sh serve [--lan] [--port N] [SITE_DIR]
#                                          serves it on 127.0.0.1:8080 (--lan: on every
#                                          address of this computer, for a phone on the
#                                          same network)
#   scripts/web.sh test                    builds it and runs the browser tests in
#                                          headless Chromium
#   scripts/web.sh bench                   builds it and prints its figures beside the goals
#
# The libraries are built once from Debian's source packages into
# build/web-deps (EARWISE_WEB_DEPS moves the cache); the samples are rendered
# by the desktop build in build/release (EARWISE_NATIVE_BUILD) and shipped as
# Ogg Vorbis (encoded and checked there too). EARWISE_JOBS limits the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web="$root/build/web"
native=${EARWISE_NATIVE_BUILD:-$root/build/release}
deps_cache=${EARWISE_WEB_DEPS:-$root/build/web-deps}
jobs=${EARWISE_JOBS:-$(nproc)}
native_extra=()  # more desktop targets: the tests' sync server and provider
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emcc's tools find Debian's acorn there

timed() {  # timed NAME COMMAND...: runs it and says how long it took
  local name=$1 t0 ms
  shift
  t0=$(date +%s%N)
  "$@"
  ms=$((($(date +%s%N) - t0) / 1000000))
  printf 'web: %s took %d.%d s\n' "$name" $((ms / 1000)) $((ms % 1000 / 100))
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "web: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
}

native_build() {
  # The desktop build renders the samples (and takes the desktop's shots).
  if [ ! -f "$native/build.ninja" ]; then
    cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$native" -j "$jobs" --target earwise earwise-icon earwise_samples earwise_web_clips "$@"
}

module_build() {
  local prefix
  prefix=$(bash "$root/host/web/deps.sh" "$deps_cache" | tail -1)
  # The libraries of other versions are not used again.
  find "$deps_cache" -mindepth 1 -maxdepth 1 -type d ! -path "$prefix" ! -name 'work-*' -exec rm -rf {} +
  # Other libraries, another tree: CMake keeps what it found of the old ones.
  if [ "$(cat "$web/module/.deps" 2>/dev/null)" != "$prefix" ]; then rm -rf "$web/module"; fi
  if [ ! -f "$web/module/build.ninja" ]; then
    emcmake cmake -S "$root" -B "$web/module" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DEARWISE_HARDEN=OFF \
      -DEARWISE_WEB_DEPS="$prefix" >/dev/null
    echo "$prefix" >"$web/module/.deps"
  else
    cmake -S "$root" -B "$web/module" -DEARWISE_WEB_DEPS="$prefix" >/dev/null
  fi
  cmake --build "$web/module" -j "$jobs" --target earwise
}

# The characters the app can show: everything in its resources and the
# texts of its code, plus printable ASCII and Latin-1. The faces are cut down
# to them, hinting and kerning kept, so they draw exactly as the desktop's.
font_text() {
  python3 - "$root" <<'PY'
import pathlib, sys
root = pathlib.Path(sys.argv[1])
chars = {chr(c) for c in range(0x20, 0x7f)} | {chr(c) for c in range(0xa0, 0x100)}
chars |= set("\u2026\u2013\u2014\u2018\u2019\u201c\u201d\u2022\u266d\u266e\u266f\u00d7")
for folder in ["resources", "core", "music", "keyboard", "ui", "screens", "cloud", "app", "platform"]:
    for f in (root / folder).rglob("*"):
        if f.suffix in {".json", ".cpp", ".h", ".svg"}:
            chars |= set(f.read_text(encoding="utf-8", errors="ignore"))
print("".join(sorted(c for c in chars if c.isprintable() and c not in "\r\n")))
PY
}

# The icons a phone asks for, from the app's icon: as it is (192 and 512,
# and 180 for an iPhone's home screen), and maskable, where the bear keeps
# inside the circle that a launcher may cut the icon to and the background
# fills the square.
icons() {
  local out=$1 work="$web/icons"
  rm -rf "$work" && mkdir -p "$work" "$out"
  python3 - "$root/resources/AppIcon.svg" "$work/maskable.svg" <<'PY'
import re, sys
svg = open(sys.argv[1], encoding="utf-8").read()
body = svg[svg.index(">", svg.index("<svg")) + 1:svg.rindex("</svg>")]
card = re.search(r"<rect[^>]*/>", body)
colour = re.search(r'fill="([^"]+)"', card.group(0)).group(1)
inner = body[card.end():]
open(sys.argv[2], "w", encoding="utf-8").write(
    '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n'
    f'<rect width="256" height="256" fill="{colour}"/>\n'
    '<g transform="translate(128 128) scale(0.8) translate(-128 -128)">' + inner + '</g>\n</svg>\n')
PY
  "$native/host/desktop/window/earwise-icon" "$root/resources/AppIcon.svg" "$work/any" 180 192 512
  "$native/host/desktop/window/earwise-icon" "$work/maskable.svg" "$work/maskable" 192 512
  cp "$work/any/180x180.png" "$out/apple-touch-icon.png"
  cp "$work/any/192x192.png" "$out/icon-192.png"
  cp "$work/any/512x512.png" "$out/icon-512.png"
  cp "$work/maskable/192x192.png" "$out/maskable-192.png"
  cp "$work/maskable/512x512.png" "$out/maskable-512.png"
}

# The site's sign-in settings: the desktop's cloud.conf lines, or a file that
# says there are none. A page can keep nothing secret from whoever loads it,
# so a client secret is refused.
cloud_conf() {
  local out=$1 from=${cloud_config:-${EARWISE_WEB_CLOUD_CONFIG:-}}
  if [ -z "$from" ]; then
    echo "# No sync server is set up for this site (scripts/web.sh build --cloud FILE sets one)." >"$out"
    return
  fi
  [ -f "$from" ] || { echo "web: no sign-in settings at $from" >&2; exit 1; }
  if grep -Eq '^[[:space:]]*EARWISE_GOOGLE_CLIENT_SECRET[[:space:]]*=' "$from"; then
    echo "web: $from has EARWISE_GOOGLE_CLIENT_SECRET, which a web page cannot keep secret" >&2
    exit 1
  fi
  cp "$from" "$out"
}

# The service worker, with every file of the site and a version that is the
# hash of all of them: a new build is a new version.
service_worker() {
  local site=$1
  python3 - "$site" "$root/host/web/page/sw.js" <<'PY'
import hashlib, json, pathlib, sys
site, template = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_text(encoding="utf-8")
files = sorted(p.relative_to(site).as_posix() for p in site.rglob("*")
               if p.is_file() and p.suffix != ".gz" and p.name != "sw.js")
digest = hashlib.sha256()
for name in files:
    digest.update(name.encode() + b"\0" + (site / name).read_bytes() + b"\0")
listed = ["./"] + [f for f in files if f != "index.html"]
worker = template.replace("@VERSION@", digest.hexdigest()[:16]).replace('["@FILES@"]', json.dumps(listed))
(site / "sw.js").write_text(worker, encoding="utf-8")
PY
}

site_build() {
  local site=$1 stage="$web/stage"
  rm -rf "$stage" && mkdir -p "$stage/resources/Audio" "$stage/resources/fonts" "$site/audio"
  # Catalogs, templates and pictures as they are; the build's own folders left out.
  (cd "$root/resources" && find . -type f ! -name CMakeLists.txt ! -path './Audio/*' -print0 |
    xargs -0 cp --parents -t "$stage/resources")
  # The faces, cut down to what the app shows.
  local text
  text=$(font_text)
  for face in DejaVuSans DejaVuSans-Bold; do
    pyftsubset "/usr/share/fonts/truetype/dejavu/$face.ttf" --text="$text" --layout-features='*' --legacy-kern --hinting-tables='*' \
      --output-file="$stage/resources/fonts/$face.ttf"
  done
  # The samples as Ogg Vorbis (encoded, and checked as the WAVs are, by the
  # desktop build), one pack per instrument; the two effect sounds with the
  # resources, for the first answer of a test.
  local audio="$native/web-audio/Audio" list="$stage/resources/Audio/packs.txt"
  : >"$list"
  cp "$audio/positive.ogg" "$audio/negative.ogg" "$stage/resources/Audio/"
  for instrument in piano guitar bass; do
    local pack="$site/audio/$instrument.pack"
    : >"$pack"
    while IFS= read -r ogg; do
      cat "$ogg" >>"$pack"
      echo "$instrument Audio/${ogg#"$audio"/} $(stat -c %s "$ogg")" >>"$list"
    done < <(find "$audio/$instrument" -name '*.ogg' | LC_ALL=C sort)
  done
  # From the site, so that the loader names its package without this
  # machine's folders.
  (cd "$site" && python3 "$(em-config EMSCRIPTEN_ROOT)/tools/file_packager.py" earwise.data \
    --preload "$stage/resources@/resources" --js-output=earwise-data.js >/dev/null)
  cp "$web/module/app/earwise.js" "$web/module/app/earwise.wasm" "$site/"
  cp "$root/host/web/page/index.html" "$root/host/web/page/earwise-page.js" "$root/host/web/page/signin.html" \
    "$root/host/web/page/signin.js" "$root/host/web/page/manifest.webmanifest" "$site/"
  cp "$root/resources/AppIcon.svg" "$site/icon.svg"
  icons "$site/icons"
  cloud_conf "$site/cloud.conf"
  rm -f "$site/sw.js" "$site"/*.gz "$site"/icons/*.gz
  service_worker "$site"
  # Served compressed where the browser takes it: made once here, by
  # zopfli, whose gzip any browser reads and which is some 4 % smaller than
  # gzip -9's (56 kB of the module, which the first frame waits for).
  find "$site" -type f ! -name '*.gz' ! -name '*.pack' ! -name '*.png' -print0 |
    xargs -0 -P "$jobs" -n 1 zopfli --gzip --i5
}

build() {
  need emcc emcmake pyftsubset zopfli node
  cloud_config=
  if [ "${1:-}" = "--cloud" ]; then
    cloud_config=$(realpath "${2:?--cloud needs a file}")
    shift 2
  fi
  local site=${1:-$web/site}
  mkdir -p "$web" "$site"
  site=$(cd "$site" && pwd)
  timed "the desktop build (samples)" native_build "${native_extra[@]}"
  timed "the WebAssembly module" module_build
  timed "the site" site_build "$site"
  echo "web: the site is in $site"
}

node_modules() {
  # puppeteer-core drives Debian's Chromium (it downloads no browser);
  # pngjs reads the shots. Versions are pinned by the lock file.
  local tests="$root/host/web/tests"
  if [ ! -d "$web/node/node_modules/puppeteer-core" ] || ! cmp -s "$tests/package-lock.json" "$web/node/package-lock.json"; then
    mkdir -p "$web/node"
    cp "$tests/package.json" "$tests/package-lock.json" "$web/node/"
    (cd "$web/node" && npm ci --no-audit --no-fund --loglevel=error)
  fi
  # Run from beside their packages: Node finds an ES module's imports
  # there, not through NODE_PATH.
  mkdir -p "$web/node/tests"
  cp "$root/host/web/serve.mjs" "$web/node/"
  cp "$tests"/*.mjs "$web/node/tests/"
}

case "${1:-}" in
  build)
    shift
    build "$@"
    ;;
  serve)
    shift
    need node
    exec node "$root/host/web/serve.mjs" --default-site "$web/site" "$@"
    ;;
  test)
    shift
    native_extra=(earwise-sync earwise-sync-testprovider)
    build
    need chromium
    timed "npm packages" node_modules
    # Each test has a bound of its own; this one is for the whole run.
    timed "the browser tests" timeout 1800 node "$web/node/tests/browser_test.mjs" --site "$web/site" \
      --desktop "$native/app/earwise" --root "$root" --out "$web/test-out" "$@"
    ;;
  bench)
    shift
    native_extra=(earwise-sync earwise-sync-testprovider)
    build
    need chromium
    node_modules
    node "$web/node/tests/bench.mjs" --site "$web/site" --root "$root" "$@"
    ;;
  *)
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]
    ;;
esac
