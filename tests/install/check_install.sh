#!/usr/bin/env bash
# Installs the app into a scratch root the way a user or a package would and
# runs it from there headless, then from a moved copy of the installed tree,
# so that nothing of the build (its path, its resources, its links into the
# source) is needed once installed.
#   check_install.sh install BUILD_DIR VERSION   DESTDIR=scratch cmake --install
#   check_install.sh package BUILD_DIR VERSION   the .deb from CPack, unpacked
set -uo pipefail
mode=$1 build=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
fail=0
expect() {  # description, condition...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "WRONG: $what" >&2; fail=1; fi
}
fatal() { echo "FAILED: $*" >&2; exit 1; }

case $mode in
  install)
    DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
      fatal "cmake --install: $(tail -5 "$scratch/install.log")"
    ;;
  package)
    cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
      fatal "cpack: $(tail -20 "$scratch/cpack.log")"
    deb=$(ls "$scratch"/package/earwise_*.deb 2>/dev/null | head -1)
    [ -n "$deb" ] || fatal "cpack made no .deb: $(tail -5 "$scratch/cpack.log")"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for needed in libsdl2-2.0-0 libsdl2-ttf-2.0-0 libsdl2-image-2.0-0 libsdl2-mixer-2.0-0 libsqlite3-0 \
      libfontconfig1 fonts-dejavu-core; do
      expect "the package depends on $needed" grep -q "\b$needed\b" <<<"$depends"
    done
    expect "the package is version $version" [ "$(dpkg-deb -f "$deb" Version)" = "$version" ]
    dpkg-deb -x "$deb" "$root" || fatal "dpkg-deb -x $deb"
    ;;
  *) fatal "mode install or package, not $mode" ;;
esac

prefix=$root/usr
for file in bin/earwise share/earwise/lessonData.json share/earwise/Prefabs/LessonPanel.json \
  share/earwise/Vevorer/0.svg share/earwise/AppIcon.svg share/applications/invalid.earwise.Earwise.desktop \
  share/metainfo/invalid.earwise.Earwise.metainfo.xml share/icons/hicolor/scalable/apps/earwise.svg \
  share/icons/hicolor/48x48/apps/earwise.png share/icons/hicolor/256x256/apps/earwise.png \
  share/doc/earwise/LICENSE share/doc/earwise/NOTICE lib/earwise/modules/earwise-net.so; do
  expect "installed $file" [ -s "$prefix/$file" ]
done
if [ -d "$build/resources/Audio" ]; then
  expect "installed the piano's C of octave 3" [ -s "$prefix/share/earwise/Audio/piano/3/C.wav" ]
fi
# The package strips its binary, so what is left in it is what the code
# itself holds: no path of the build. (A sanitized build keeps the source
# file names of its checks, and the screens' headers are reached through
# the build tree, so there it would name the build.)
if [ "$mode" = package ] && ! readelf -d "$prefix/bin/earwise" | grep -q 'libasan'; then
  expect "the packaged binary holds no path of the build ($build)" \
    bash -c '! grep -qaF "$1" "$2"' _ "$(cd "$build" && pwd -P)" "$prefix/bin/earwise"
fi
links=$(find "$root" -type l | head -3)
expect "the installed tree holds files, not links (${links:-none})" [ -z "$links" ]

# Every run happens away from the build, with nothing pointing back at it.
run_app() {  # label, binary
  local label=$1 binary=$2
  mkdir -p "$scratch/$label"
  # A sync server set up (one that is not there): the sign-in module loads
  # from the tree the app was installed or moved with.
  (cd "$scratch/$label" && env -u EARWISE_RESOURCES SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    EARWISE_SYNC_URL=http://127.0.0.1:9 "$binary" --headless --data-dir "$scratch/$label/profile" --script "$here/installed.script" \
    >"$scratch/$label/out" 2>"$scratch/$label/err")
  local status=$?
  expect "the $label app runs day 0 headless (status $status: $(tail -3 "$scratch/$label/err"))" [ $status = 0 ]
  expect "the $label app wrote its frame" [ -s "$scratch/$label/lesson.png" ]
  expect "the $label app found its sign-in module ($(grep 'sign-in' "$scratch/$label/err"))" \
    bash -c '! grep -q "sign-in is off" "$1"' _ "$scratch/$label/err"
}
run_app installed "$prefix/bin/earwise"
expect "the installed app tells its version" [ "$("$prefix/bin/earwise" --version)" = "earwise $version" ]

mkdir -p "$scratch/elsewhere"
mv "$prefix" "$scratch/elsewhere/opt-earwise"
run_app moved "$scratch/elsewhere/opt-earwise/bin/earwise"

# The binary on its own names the folder it looked for, and fails.
mkdir -p "$scratch/alone/bin"
cp "$scratch/elsewhere/opt-earwise/bin/earwise" "$scratch/alone/bin/"
env -u EARWISE_RESOURCES "$scratch/alone/bin/earwise" --headless --data-dir "$scratch/alone/profile" \
  >"$scratch/alone/out" 2>"$scratch/alone/err"
status=$?
expect "a binary without resources fails with 1 (status $status)" [ $status = 1 ]
expect "and names where it looked ($(cat "$scratch/alone/err"))" \
  grep -qF "no resources folder at $scratch/alone/share/earwise" "$scratch/alone/err"
expect "and made no profile" [ ! -e "$scratch/alone/profile/store.sqlite" ]
exit "$fail"
