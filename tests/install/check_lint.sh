#!/usr/bin/env bash
# The packages as a distribution checks them: lintian on each .deb and
# appstreamcli on the app's metainfo, failing on any error or warning (the
# informational tags are printed, not counted).
#   check_lint.sh BUILD_DIR
set -uo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
fatal() { echo "FAILED: $*" >&2; exit 1; }
for tool in lintian appstreamcli; do
  command -v "$tool" >/dev/null || fatal "$tool is not installed (scripts/setup.sh installs it)"
done

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  fatal "cpack: $(tail -20 "$scratch/cpack.log")"
debs=("$scratch"/package/*.deb)
[ -e "${debs[0]}" ] || fatal "cpack made no .deb"
for deb in "${debs[@]}"; do
  name=$(basename "$deb")
  # lintian refuses to run as root without this; it reads the package only.
  out=$(lintian --allow-root --display-info --fail-on error,warning "$deb" 2>&1)
  status=$?
  echo "$out" | sed "s|^|$name: |"
  if [ "$status" -ne 0 ]; then
    echo "WRONG: lintian finds errors or warnings in $name" >&2
    fail=1
  else
    echo "ok: lintian passes $name"
  fi
done

dpkg-deb -x "$scratch"/package/earwise_*.deb "$scratch/root" || fatal "dpkg-deb -x"
metainfo=("$scratch"/root/usr/share/metainfo/*.metainfo.xml)
[ -e "${metainfo[0]}" ] || fatal "the app's package holds no metainfo"
for file in "${metainfo[@]}"; do
  if appstreamcli validate --no-net --pedantic "$file"; then
    echo "ok: appstreamcli validates $(basename "$file")"
  else
    echo "WRONG: appstreamcli finds problems in $(basename "$file")" >&2
    fail=1
  fi
done
if command -v desktop-file-validate >/dev/null; then
  for file in "$scratch"/root/usr/share/applications/*.desktop; do
    if desktop-file-validate "$file"; then echo "ok: $(basename "$file") is a valid desktop entry"
    else echo "WRONG: desktop-file-validate finds problems in $(basename "$file")" >&2; fail=1; fi
  done
fi
exit "$fail"
