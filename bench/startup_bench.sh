#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The start-up of tulix-srif with the C++ runtime linked statically (as it is
# built and packaged) against the same program linked dynamically
# (tulix-srif-shared): the mailer starts it once per file request, inside
# the session. Each figure is the fastest of 5 rounds of 500 starts of
# `tulix-srif -V`, per start.
# Usage: bench/startup_bench.sh <build dir>
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
static=$build/srif/tulix-srif
shared=$build/srif/tulix-srif-shared
for program in "$static" "$shared"; do
  [ -x "$program" ] || { echo "no $program: build it first (make bench)" >&2; exit 1; }
done
now() { date +%s%N; }
per_start() {  # per_start PROGRAM: microseconds per start, fastest round
  local best="" i start took
  for _ in 1 2 3 4 5; do
    start=$(now)
    for ((i = 0; i < 500; ++i)); do "$1" -V >/dev/null; done
    took=$((($(now) - start) / 500 / 1000))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
  done
  echo "$best"
}
s=$(per_start "$static")
d=$(per_start "$shared")
printf 'start-up of tulix-srif -V: static C++ runtime %d us, dynamic %d us, saved %d us per start\n' \
  "$s" "$d" $((d - s))
