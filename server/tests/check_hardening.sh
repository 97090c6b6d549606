#!/usr/bin/env bash
# Checks that the server binary carries the usual hardening of a network
# service: position independent (ASLR), all relocations resolved at start and
# then read-only (BIND_NOW + RELRO), stack protector, and with "fortify" the
# checked variants of the C library's string and print functions.
#   check_hardening.sh BINARY [fortify]
set -euo pipefail
binary=$1
fail=0
check() {  # description, command...
  local what=$1
  shift
  if "$@" >/dev/null; then echo "ok: $what"; else echo "MISSING: $what" >&2; fail=1; fi
}
check "position independent executable" grep -q 'Type:[[:space:]]*DYN' <(readelf -h "$binary")
check "BIND_NOW" grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <(readelf -d "$binary")
check "RELRO" grep -q 'GNU_RELRO' <(readelf -l "$binary")
check "stack protector" grep -q '__stack_chk_fail' <(readelf --dyn-syms -W "$binary")
if [ "${2:-}" = fortify ]; then
  check "FORTIFY_SOURCE" grep -Eq '__[a-z0-9_]+_chk(@|$| )' <(readelf --dyn-syms -W "$binary")
fi
exit "$fail"
