#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The start-up of tulix-srif with the C++ runtime linked statically (as it is
# built and packaged) against the same program linked dynamically
# (tulix-srif-shared): the mailer starts it once per file request, inside
# the session. Each figure is the median, over 9 rounds of 200 starts of
# `tulix-srif -V` by each program in turn, of the time per start.
# Usage: bench/startup_bench.sh <build dir>
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
static=$build/srif/tulix-srif
shared=$build/srif/tulix-srif-shared
for program in "$static" "$shared"; do
  [ -x "$program" ] || { echo "no $program: build it first (make bench)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/startup-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"
start_static() { "$static" -V; }
start_shared() { "$shared" -V; }
read -r _ s d <<<"$(median_pair 9 200 start_static start_shared)"
printf 'start-up of tulix-srif -V: static C++ runtime %d us, dynamic %d us, saved %d us per start\n' \
  "$s" "$d" $((d - s))
