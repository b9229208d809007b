#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tulix-srif against a request list of update words: 100 lines of "* +T"
# (distinct times, all in the future, so nothing is sent and nothing stops
# the search) on an index of 20,000 real files, against one such line. Lines
# of one pattern share one search, and each file is opened once per answer
# (goal: the 100 lines cost at most 1.5 times the one line). Both answers
# must send nothing and end normally.
# Usage: bench/update_bench.sh <build dir>
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
srif="$build/srif/tulix-srif"
index="$build/index/tulix-index"
if [ ! -x "$srif" ] || [ ! -x "$index" ]; then echo "no $srif or $index: build first" >&2; exit 1; fi
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/update-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
files=${FILES:-20000}
rounds=${ROUNDS:-15}
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"

echo "writing an area of $files files ..."
python3 - "$work/area" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    directory = os.path.join(root, "d%02d" % (i % 20))
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "f%06d.zip" % i), "w") as out:
        out.write("x")
PY
mkdir -p "$work/idx" "$work/mail"
printf 'SetMode PathAliases BinarySearch\nFileArea %s Depth 1\nIndex %s\n' \
  "$work/area" "$work/idx/all" >"$work/index.cfg"
"$index" -c "$work/index.cfg" >/dev/null
printf 'Address 2:5020/1\nIndex %s\nMailDir %s\nSetMode BinarySearch\nLimit * Files 100\n' \
  "$work/idx/all" "$work/mail" >"$work/srif.cfg"
future=$(($(date +%s) + 86400))
for lines in 1 100; do
  for ((i = 0; i < lines; i++)); do echo "* +$((future + i))"; done >"$work/$lines.req"
  printf 'Sysop Bench\nAKA 2:5020/2\nRequestList %s\nResponseList %s\n' \
    "$work/$lines.req" "$work/$lines.rsp" >"$work/$lines.srif"
done

# The fastest microseconds of each list, taken in turn round by round, so
# that a load that comes and goes weighs on both alike.
declare -A fastest=([1]=0 [100]=0)
for ((r = 0; r < rounds; r++)); do
  for lines in 1 100; do
    start=$(date +%s%N)
    "$srif" -c "$work/srif.cfg" -s "$work/$lines.srif" >"$work/$lines.out" ||
      { echo "$lines lines: tulix-srif failed" >&2; cat "$work/$lines.out" >&2; exit 1; }
    took=$((($(date +%s%N) - start) / 1000))
    if [ "${fastest[$lines]}" -eq 0 ] || [ "$took" -lt "${fastest[$lines]}" ]; then
      fastest[$lines]=$took
    fi
    if [ -s "$work/$lines.rsp" ]; then echo "$lines lines: files sent" >&2; exit 1; fi
  done
done
ratio=$(awk -v a="${fastest[100]}" -v b="${fastest[1]}" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')
printf '"* +T" on %d files: one line %d ms, 100 lines %d ms\n' \
  "$files" $((fastest[1] / 1000)) $((fastest[100] / 1000))
goal - "100 lines of \"* +T\" / one line" "$ratio" 1.5
