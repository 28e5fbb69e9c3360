#!/usr/bin/env bash
# Writes tests/golden/golden.out anew from a build's fruitring-run, for a change of behaviour that
# is meant: review the diff before committing it.
set -euo pipefail
run=${1:?usage: regenerate.sh PATH/TO/fruitring-run}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
{
  "$run" --check-books --state-dir "$dir" "$here/golden_first.scn"
  "$run" --check-books --state-dir "$dir" "$here/golden_restart.scn"
} 2>/dev/null >"$here/golden.out"
