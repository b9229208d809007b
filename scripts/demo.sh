#!/usr/bin/env bash
# The demo: runs the programs on the bundled example node, in a scratch copy
# inside the build folder, and shows what a sysop would look at.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$build" && pwd)
for program in srif index list; do
  "$bin/$program/tulix-$program" -h
  echo
done
