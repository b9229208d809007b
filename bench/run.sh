#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark of the project against the build folder given (default
# build) and prints their reports one after the other.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
status=0
for bench in "$here"/*_bench.sh; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench" .sh)"
  "$bench" "$build" || status=1
  echo
done
exit $status
