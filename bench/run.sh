#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark of the project against the build folder given (default
# build; `make bench` gives a Release build of its own) and prints their
# reports one after the other, then a summary: each row of the table of speed goals
# with its figure, its goal and "ok" or "MISSED", then the benchmarks' other
# goals. How each figure is measured is said at the head of its script
# (row 1: index_bench.sh; rows 2 to 4: srif_bench.sh; rows 5 and 6:
# history_bench.sh; rows 7 and 8: list_bench.sh) and in lib.sh.
# The status is 1 when a benchmark failed (an answer check, a missing tool)
# or a goal was missed.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
TULIX_BENCH_ROWS=$(mktemp "${TMPDIR:-/tmp}/tulix-bench-rows.XXXXXX")
export TULIX_BENCH_ROWS
trap 'rm -f "$TULIX_BENCH_ROWS"' EXIT
status=0
failed=()
for bench in "$here"/*_bench.sh; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench" .sh)"
  if ! "$bench" "$build"; then
    status=1
    failed+=("$(basename "$bench" .sh)")
  fi
  echo
done

# The rows of the table of speed goals, in its order.
table=(
  "tulix-index 200,000 files in 2,000 dirs / find -type f | sort"
  "10 exact names in 999,999 entries / one look of one name"
  "*.TXT naming 8,932 real files of 999,999 / grep -c"
  "system calls per file named by that *.TXT answer"
  "instructions, 10 names without History (callgrind, M)"
  "instructions, 10 names with History (callgrind, M)"
  "tulix-list memory per file at 200,000 (B, RSS growth from 20,000)"
  "tulix-list 200,000 files / 20,000 (time)"
)
echo "== summary: the table of speed goals"
for i in "${!table[@]}"; do
  row=$((i + 1))
  if line=$(awk -F'\t' -v r="$row" '$1 == r { print; found = 1; exit } END { exit !found }' "$TULIX_BENCH_ROWS"); then
    IFS=$'\t' read -r _ _ figure goal verdict <<<"$line"
    printf '%d  %-66s %8s  %-12s %s\n' "$row" "${table[$i]}" "$figure" "$goal" "$verdict"
  else
    printf '%d  %-66s %8s  %-12s %s\n' "$row" "${table[$i]}" "-" "-" "not measured (its benchmark failed)"
    status=1
  fi
done
echo "== summary: the benchmarks' other goals"
awk -F'\t' '$1 == "-" { printf "   %-66s %8s  %-12s %s\n", $2, $3, $4, $5 }' "$TULIX_BENCH_ROWS"
missed=$(awk -F'\t' '$5 == "MISSED"' "$TULIX_BENCH_ROWS" | wc -l)
[ "$missed" -eq 0 ] || status=1
echo "$missed goals missed${failed[*]:+; failed: ${failed[*]}}"
exit $status
