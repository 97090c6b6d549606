#!/usr/bin/env bash
# What every binary answers before it does any work: --help is the usage on
# the output with status 0, --version is "NAME VERSION" on the output with
# status 0, and a wrong option is the usage on the errors with status 2.
#   check_cli.sh BINARY NAME VERSION
set -uo pipefail
binary=$1 name=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
expect() {  # description, condition...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "WRONG: $what" >&2; fail=1; fi
}
run() {  # label, arguments...
  local label=$1
  shift
  "$binary" "$@" >"$scratch/$label.out" 2>"$scratch/$label.err" </dev/null
  echo $? >"$scratch/$label.status"
}
status() { cat "$scratch/$1.status"; }

for ask in --help -h; do
  run help "$ask"
  expect "$ask exits with 0 (got $(status help))" [ "$(status help)" = 0 ]
  expect "$ask prints the usage on the output" grep -q "usage: $name" "$scratch/help.out"
  expect "$ask leaves the errors empty" [ ! -s "$scratch/help.err" ]
done

run version --version
expect "--version exits with 0 (got $(status version))" [ "$(status version)" = 0 ]
expect "--version prints \"$name $version\" (got \"$(cat "$scratch/version.out")\")" \
  [ "$(cat "$scratch/version.out")" = "$name $version" ]
expect "--version leaves the errors empty" [ ! -s "$scratch/version.err" ]

run wrong --no-such-option
expect "a wrong option exits with 2 (got $(status wrong))" [ "$(status wrong)" = 2 ]
expect "a wrong option prints the usage on the errors" grep -q "usage: $name" "$scratch/wrong.err"
expect "a wrong option leaves the output empty" [ ! -s "$scratch/wrong.out" ]
exit "$fail"
